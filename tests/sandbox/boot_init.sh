#!/bin/bash
# The three initialisation services on an empty store: afterwards the store holds the factory
# defaults at the newest format, the login prompt and user files are written, and everything that
# would reach the host (modules, mounts, device nodes, clock, flash) was recorded instead of done.
set -euo pipefail
BUILD_DIR=${1:-${BUILD_DIR:?}}
SOURCE_DIR=${SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}

read -r -d '' ROUTER <<'EOF' || true
service devinit start 2>/dev/null
service sysinit start 2>/dev/null
service post_sysinit start 2>/dev/null
echo "router_name=$(nvram get router_name)"
echo "lan_ipaddr=$(nvram get lan_ipaddr)"
echo "nvram_ver=$(nvram get nvram_ver)"
head -c 24 /tmp/loginprompt; echo
grep -c '' /tmp/etc/passwd
grep '^nobody:' /tmp/etc/group
stat -c %a /tmp/etc/passwd
rec=/tmp/.sandbox/recorded
for want in 'insmod ixp400_eth' 'hwclock -s -u' 'mtd' '/dev/null' '/proc/sys/kernel/hotplug' 'tar -xzf /dev/mtdblock/4'; do
	if grep -qF -- "$want" "$rec"; then echo "recorded: $want"; else echo "missing: $want"; fi
done
hostname
EOF

host_state() { echo "$(hostname) $(cat /proc/sys/kernel/hotplug 2>/dev/null) $(stat -c %a /dev/null) $(cat /proc/modules 2>/dev/null | wc -l)"; }
host_before=$(host_state)
out=$("$SOURCE_DIR/tools/sandbox" --build "$BUILD_DIR" "$ROUTER")
host_after=$(host_state)
expected='router_name=velmar
lan_ipaddr=192.168.1.1
nvram_ver=9
VELMAR v3.0-r50357 std (
3
nobody:x:99:
600
recorded: insmod ixp400_eth
recorded: hwclock -s -u
recorded: mtd
recorded: /dev/null
recorded: /proc/sys/kernel/hotplug
recorded: tar -xzf /dev/mtdblock/4
velmar'
fail=0
if [ "$out" != "$expected" ]; then
	echo "FAIL: boot initialisation"
	diff <(echo "$expected") <(echo "$out") || true
	fail=1
fi
if [ "$host_before" != "$host_after" ]; then
	echo "FAIL: the host changed: '$host_before' -> '$host_after'"
	fail=1
fi
if [ $fail = 0 ]; then echo "boot_init: 2 passed, 0 failed"; fi
exit $fail
