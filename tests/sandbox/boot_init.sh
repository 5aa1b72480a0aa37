#!/bin/bash
# The three initialisation services on an empty store: afterwards the store holds the factory
# defaults at the newest format, the login prompt and user files are written, and everything that
# would reach the host (modules, mounts, device nodes, clock, flash) was recorded instead of done.
source "$(dirname "$0")/sandbox_common.bash"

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
out=$(sb "$ROUTER")
host_after=$(host_state)
revision=$(sed -n 's/^#define FIRMWARE_REVISION "\(.*\)"$/\1/p' "$build/generated/build_config.h")
expected="router_name=velmar
lan_ipaddr=192.168.1.1
nvram_ver=9
VELMAR v3.0-r$revision std (
3
nobody:x:99:
600
recorded: insmod ixp400_eth
recorded: hwclock -s -u
recorded: mtd
recorded: /dev/null
recorded: /proc/sys/kernel/hotplug
recorded: tar -xzf /dev/mtdblock/4
velmar"
same "boot initialisation" "$expected" "$out"
same "the host's hostname, hotplug helper, /dev/null mode and modules" "$host_before" "$host_after"
echo "boot_init: 2 passed, 0 failed"
