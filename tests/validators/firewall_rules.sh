#!/bin/bash
# The rule files of the firewall tests (tests/unit/firewall/golden, which the unit tests keep
# equal to what start_firewall generates) are parsed by the real iptables-restore --test of
# both back-ends, with the stand-in plugins for the board-only extensions built by the test
# suite. Two controls prove the check can fail: a file with a broken line, and a golden file
# read without the stand-ins.
set -euo pipefail
BUILD_DIR=${1:-${BUILD_DIR:?}}
SOURCE_DIR=${SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
stubs=$BUILD_DIR/tests/xtables_stubs
fail() { echo "FAIL: $*" >&2; exit 1; }

for ext in TRIGGER IMQ layer7 ndpi webstr ipp2p mac; do
	[ -f "$stubs/libxt_$ext.so" ] || fail "stand-in plugin libxt_$ext.so not built (libxtables-dev missing?)"
done
sysdir=$(pkg-config --variable=xtlibdir xtables 2>/dev/null || true)
[ -n "$sysdir" ] || sysdir=$(dirname "$(ls /usr/lib/*/xtables/libxt_tcp.so /usr/lib/xtables/libxt_tcp.so 2>/dev/null | head -1)")
[ -d "$sysdir" ] || fail "no xtables plugin directory"

# restore BACKEND FILE [stubs]: the exit status of a parse in a private network namespace.
restore() {
	local libdir=$sysdir
	[ "${3:-}" = stubs ] && libdir=$stubs:$sysdir
	XTABLES_LIBDIR=$libdir unshare -n "iptables-$1-restore" --test "$2" >/dev/null 2>&1
}

files=("$SOURCE_DIR"/tests/unit/firewall/golden/*.ipt)
[ ${#files[@]} -ge 5 ] || fail "no rule files to check"
passed=0
for be in legacy nft; do
	for f in "${files[@]}"; do
		if ! restore "$be" "$f" stubs; then
			XTABLES_LIBDIR=$stubs:$sysdir unshare -n "iptables-$be-restore" --test "$f" 2>&1 | grep -v Warning >&2 || true
			fail "iptables-$be-restore --test refused $(basename "$f")"
		fi
		passed=$((passed + 1))
	done
	broken=$(mktemp)
	printf '*filter\n:INPUT ACCEPT [0:0]\n-A INPUT -p tcp --dport  -j DROP\nCOMMIT\n' >"$broken"
	! restore "$be" "$broken" stubs || fail "control: a broken line passed iptables-$be-restore"
	rm -f "$broken"
	! restore "$be" "$SOURCE_DIR/tests/unit/firewall/golden/port_forwards.ipt" ||
		fail "control: TRIGGER rules passed iptables-$be-restore without the stand-ins"
done
echo "firewall_rules: $passed passed, 0 failed"
