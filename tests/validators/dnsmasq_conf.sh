#!/bin/bash
# The DNS server's configuration files of the unit tests (tests/unit/services/golden, which the
# unit tests keep equal to what start_dnsmasq writes) pass the real dnsmasq --test. The files
# include the router's /etc/rfc6761.conf; the check reads the project's copy of it instead.
# Two controls prove the check can fail: the glued listen list of the old comma fault, and a
# directive dnsmasq does not know. The lease script the files name (/etc/lease_update.sh of the
# image) passes busybox sh -n and, when installed, shellcheck.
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
script=$SOURCE_DIR/services/files/lease_update.sh
busybox sh -n "$script" || fail "busybox sh -n refused lease_update.sh"
passed=$((passed + 1))
if command -v shellcheck >/dev/null; then
	shellcheck -s sh "$script" || fail "shellcheck found faults in lease_update.sh"
	passed=$((passed + 1))
fi
echo "dnsmasq_conf: $((passed + 2)) passed, 0 failed"
