#!/bin/bash
# The bash completion of service and nvram, called as bash calls it: service names and each
# service's own methods from the program's listing, nvram's commands, and the keys of the store.
set -uo pipefail
src=${SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
build=${1:-$src/build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PATH=$build:$PATH NVRAM_DIR=$work/store NVRAM_IMAGE=$work/image
source "$src/completion/service.bash"
failed=0

# complete WORD... : the words offered for the last WORD, sorted, on one line.
complete_words()
{
	COMP_WORDS=("$@")
	COMP_CWORD=$(($# - 1))
	COMPREPLY=()
	"_$1"
	printf '%s\n' "${COMPREPLY[@]}" | sort | xargs
}

check()
{
	local expected=$1
	shift
	local got
	got=$(complete_words "$@")
	if [[ $got != "$expected" ]]; then
		echo "FAIL: '$*' offered [$got], expected [$expected]"
		failed=1
	fi
}

# has WORD CMD...: WORD is among the words offered.
has()
{
	local want=$1
	shift
	if ! [[ " $(complete_words "$@") " == *" $want "* ]]; then
		echo "FAIL: '$*' does not offer $want"
		failed=1
	fi
}

has cron service ''
has dnsmasq service ''
has ipfmt service ''           # a row with only a main routine
check "cron" service cro
check "" service nosuchservice
check "stop" service ntpc ''   # only a stop: no start, no restart
check "restart start stop" service dnsmasq ''
check "restart start stop" service cron ''
check "main" service ipfmt ''
check "start stop" service syslog st
check "-f" service syslog start ''
check "" service syslog stop ''

nvram set wan_proto=dhcp && nvram set wan_ipaddr=10.0.0.2 && nvram set lan_ipaddr=192.168.1.1 &&
	nvram set 'note=two
lines' || failed=1
check "changed commit export export-text get import import-text keys set show unset" nvram ''
check "export export-text" nvram exp
check "wan_ipaddr wan_proto" nvram get wan_
check "lan_ipaddr note wan_ipaddr wan_proto" nvram unset ''
check "wan_ipaddr wan_proto" nvram show wan
check "wan_proto=" nvram set wan_pr
check "" nvram get nothing_
touch "$work/settings.txt"
check "$work/settings.txt" nvram import-text "$work/sett"

[ $failed -eq 0 ] && echo "completion: all cases passed"
exit $failed
