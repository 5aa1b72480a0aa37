#!/bin/bash
# The user's bridges and bridge ports on the real kernel: `service bridging start` creates br1
# with spanning tree, maximum age, forward delay and priority as sysfs shows them (times in
# hundredths of a second); `service bridgesif start` puts ixp0 into br1 with its priority,
# hairpin and path cost; the stops take them out again.
source "$(dirname "$0")/sandbox_common.bash"

read -r -d '' ROUTER <<'EOF2' || true
nvram set bridges='br1>STP>4096>1400>15>20'
nvram set bridgesif='br1>ixp0>10>1>1>42'
nvram set lan_hwaddr=02:00:00:00:00:42
service bridging start
service bridgesif start
b=/sys/class/net/br1/bridge p=/sys/class/net/ixp0/brport
echo "stp=$(cat $b/stp_state) age=$(cat $b/max_age) delay=$(cat $b/forward_delay) prio=$(cat $b/priority)"
echo "mac=$(cat /sys/class/net/br1/address) mtu=$(nvram get br1_mtu) master=$(basename "$(readlink $p/bridge)")"
echo "port_prio=$(cat $p/priority) hairpin=$(cat $p/hairpin_mode) cost=$(cat $p/path_cost)"
grep -c '^mstpctl addbridge br1$' /tmp/.sandbox/recorded | sed 's/^/mstpctl=/'
service bridgesif stop
[ -e $p ] && echo "still a port" || echo "port removed"
service bridging stop
[ -e /sys/class/net/br1 ] && echo "bridge kept" || echo "bridge removed"
EOF2

out=$(sb "$ROUTER")
expect 'stp=1 age=2000 delay=1500 prio=4096'
expect 'mac=02:00:00:00:00:42 mtu=1400 master=br1'
expect 'port_prio=10 hairpin=1 cost=42'
expect 'mstpctl=1'
expect 'port removed'
expect 'bridge removed'
echo "lan_bridges: 1 passed, 0 failed"
