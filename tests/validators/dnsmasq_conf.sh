#!/bin/bash
# The DNS server's configuration files of the unit tests (tests/unit/services/golden, which the
# unit tests keep equal to what start_dnsmasq writes) pass the real dnsmasq --test. The files
# include the router's /etc/rfc6761.conf; the check reads the project's copy of it instead.
# Two controls prove the check can fail: the glued listen list of the old comma fault, and a
# directive dnsmasq does not know. The lease script the files name (/etc/lease_update.sh of the
# image) passes busybox sh -n and, when installed, shellcheck.
# Then a table of hostile DHCP range settings (blanks, a newline, 1,100 characters, ranges that
# leave the subnet) goes through the built nvram and service programs in a private /tmp
# (tests/isolate): each file they write passes dnsmasq --test and serves only addresses of the
# interface's subnet; a control shows dnsmasq refuses a range that runs out of its subnet.
set -euo pipefail
BUILD_DIR=${1:-${BUILD_DIR:?}}
SOURCE_DIR=${SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v dnsmasq >/dev/null || fail "dnsmasq not installed"

w=$(mktemp -d)
trap 'rm -rf "$w"' EXIT
check() {
	sed "s#^conf-file=/etc/rfc6761.conf\$#conf-file=$SOURCE_DIR/services/files/rfc6761.conf#" "$1" >"$w/test.conf"
	dnsmasq --test -C "$w/test.conf" >"$w/out" 2>&1
}

files=("$SOURCE_DIR"/tests/unit/services/golden/*.conf)
[ ${#files[@]} -ge 5 ] || fail "no configuration files to check"
passed=0
for f in "${files[@]}"; do
	grep -qx 'conf-file=/etc/rfc6761.conf' "$f" || fail "$(basename "$f") does not include /etc/rfc6761.conf"
	check "$f" || { cat "$w/out" >&2; fail "dnsmasq --test refused $(basename "$f")"; }
	passed=$((passed + 1))
done
printf 'listen-address=127.0.0.1192.168.2.1\nconf-file=/etc/rfc6761.conf\n' >"$w/glued"
! check "$w/glued" || fail "control: the glued listen list passed"
printf 'interface=br0\nconf-file=/etc/rfc6761.conf\nno-such-directive=1\n' >"$w/unknown"
! check "$w/unknown" || fail "control: an unknown directive passed"
# One case a line: a name, then setting=value words (in a value, ~ stands for a blank, \n for a
# newline and L for 1,100 characters).
read -r -d '' CASES <<'EOF2' || true
start_leading_blank dhcp_start=~192.168.1.100
start_trailing_blank dhcp_start=192.168.1.100~
start_newline dhcp_start=192.168.1.100\ndhcp-script=/tmp/x
start_long dhcp_start=L
start_near_the_end dhcp_start=192.168.1.230
start_network_address dhcp_start=192.168.1.0
start_other_subnet dhcp_start=10.0.0.5
start_below_the_subnet dhcp_start=192.168.0.250 dhcp_num=20
num_leading_blank dhcp_num=~50
num_trailing_blank dhcp_num=50~
num_newline dhcp_num=50\ndhcp-script=/tmp/x
num_long dhcp_num=L
num_huge dhcp_num=999999999
mdhcpd_start_255 mdhcpd=br1>On>255>20
mdhcpd_huge_count mdhcpd=br1>On>100>999999999
mdhcpd_trailing_blank mdhcpd=br1>On>100>20~
mdhcpd_leading_blank mdhcpd=~br1>On>100>20
mdhcpd_newline mdhcpd=br1>On>100>20\ndhcp-script=/tmp/x
mdhcpd_long mdhcpd=br1>On>100>L
EOF2
gen=$BUILD_DIR/tests/dnsmasq_ranges
rm -rf "$gen"
mkdir -p "$gen"
# Runs inside tests/isolate: a fresh store per case, actions recorded, the file copied out.
# shellcheck disable=SC2016
generate='
set -eu
long=$(printf "9%.0s" $(seq 1100))
while read -r name settings; do
	export NVRAM_DIR=/tmp/store.$name NVRAM_IMAGE=/tmp/image.$name SERVICE_RECORD=/tmp/record SERVICE_LOG=/tmp/log
	set -- lan_proto=dhcp dhcpfwd_enable=0 dnsmasq_enable=1 lan_ifname=br0 lan_ipaddr=192.168.1.1 \
		lan_netmask=255.255.255.0 dhcp_start=192.168.1.100 dhcp_num=50 dhcp_lease=1440 \
		mdhcpd_count=1 mdhcpd= br1_ipaddr=192.168.2.1 br1_netmask=255.255.255.0 $settings
	for kv in "$@"; do
		kv=$(printf "%s" "$kv" | sed "s/~/ /g; s/L/$long/g")
		"$BIN/nvram" set "$(printf "%b" "$kv")"
	done
	rm -f /tmp/dnsmasq.conf
	"$BIN/service" dnsmasq start -f >/dev/null 2>&1 || true
	cp /tmp/dnsmasq.conf "$OUT/$name.conf"
done <<< "$CASES"
'
BIN=$BUILD_DIR OUT=$gen CASES=$CASES "$SOURCE_DIR/tests/isolate" /bin/bash -c "$generate" ||
	fail "the range table could not be generated"
# Every range of br0 in 192.168.1.0/24 and of br1 in 192.168.2.0/24, host addresses only.
in_subnet() {
	awk -F'[=,]' '/^dhcp-range=/ {
		net = ($2 == "br0") ? "192.168.1." : ($2 == "br1") ? "192.168.2." : "none"
		for (i = 3; i <= 4; i++) {
			if (index($i, net) != 1) exit 1
			host = substr($i, length(net) + 1)
			if (host !~ /^[0-9]+$/ || host + 0 < 1 || host + 0 > 254) exit 1
		}
	}' "$1"
}
while read -r name _; do
	f=$gen/$name.conf
	[ -s "$f" ] || fail "$name: no configuration file written"
	check "$f" || { cat "$w/out" >&2; fail "dnsmasq --test refused the file of $name"; }
	in_subnet "$f" || { grep '^dhcp-range' "$f" >&2; fail "$name: a range leaves its subnet"; }
	passed=$((passed + 1))
done <<<"$CASES"
grep -q '^dhcp-range=br0,192.168.1.230,192.168.1.254,' "$gen/start_near_the_end.conf" ||
	fail "start_near_the_end: the range is not cut at the end of the subnet"
printf 'dhcp-range=br0,192.168.1.230,192.168.2.23,255.255.255.0,1440m\nconf-file=/etc/rfc6761.conf\n' >"$w/across"
! check "$w/across" || fail "control: a range out of its subnet passed"

script=$SOURCE_DIR/services/files/lease_update.sh
busybox sh -n "$script" || fail "busybox sh -n refused lease_update.sh"
passed=$((passed + 1))
if command -v shellcheck >/dev/null; then
	shellcheck -s sh "$script" || fail "shellcheck found faults in lease_update.sh"
	passed=$((passed + 1))
fi
echo "dnsmasq_conf: $((passed + 3)) passed, 0 failed"
