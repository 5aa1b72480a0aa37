#!/bin/bash
# Dual link, bonding and the multicast proxy on the real kernel. A dual-link master fills
# tables 100 and 200 (subnet routes on the network address) and sends br0's traffic through
# table 200 by the mangle mark; bonding, which this kernel lacks, fails the way it does on a
# board without the driver: the module load is recorded, the enslaving is logged as failed,
# the rest runs; the multicast proxy starts once on its file.
source "$(dirname "$0")/sandbox_common.bash"

read -r -d '' ROUTER <<'EOF2' || true
ip link add wlan0 type veth peer name wlan1
ip link set wlan0 up; ip link set wlan1 up
ip addr add 10.0.0.7/24 dev wlan0; ip addr add 10.1.2.3/16 dev wlan1
for kv in duallink=master wlan0_ipaddr=10.0.0.7 wlan0_netmask=255.255.255.0 wlan0_duallink_parent=10.0.0.1 \
	wlan1_ipaddr=10.1.2.3 wlan1_netmask=255.255.0.0 wlan1_duallink_parent=10.1.0.1; do nvram set "$kv"; done
service duallink start
ip route show table 100 | sed 's/^/t100: /'
ip route show table 200 | sed 's/^/t200: /'
ip rule | grep fwmark | sed 's/^[0-9]*:\s*/rule: /'
iptables-save -t mangle | grep -- '-A PREROUTING' | sed 's/^/mangle: /'

nvram set bondings='bond0>ixp0'
service bonding start; echo "bonding rc=$?"
grep -c '^insmod bonding miimon=100 downdelay=200 updelay=200 mode=balance-rr max_bonds=1$' /tmp/.sandbox/recorded | sed 's/^/insmod=/'
grep -c 'ifenslave bond0 ixp0' /tmp/.sandbox/log | sed 's/^/enslave_logged=/'

for kv in wan_proto=dhcp wan_ifname=ixp1 lan_ifname=br0 block_multicast=0; do nvram set "$kv"; done
service igmprt start; service igmprt start
grep -c '^igmprt /tmp/igmpproxy.conf$' /tmp/.sandbox/standins.log | sed 's/^/igmprt_starts=/'
head -3 /tmp/igmpproxy.conf | sed 's/^/conf: /'
service igmprt stop; pidof igmprt >/dev/null && echo "igmprt runs" || echo "igmprt stopped"
EOF2

out=$(sb "$ROUTER")
expect 't100: 10.0.0.0/24 dev wlan0 scope link src 10.0.0.7 '
expect 't100: default via 10.0.0.1 dev wlan0 '
expect 't200: 10.1.0.0/16 dev wlan1 scope link src 10.1.2.3 '
expect 't200: default via 10.1.0.1 dev wlan1 '
expect 'rule: from all fwmark 0x1 lookup 200'
expect 'mangle: -A PREROUTING -i br0 -j MARK --set-xmark 0x1/0xffffffff'
expect 'bonding rc=0'
expect 'insmod=1'
expect 'enslave_logged=1'
expect 'igmprt_starts=1'
expect 'conf: quickleave'
expect 'conf: phyint ixp1 upstream  ratelimit 0  threshold 1'
expect 'conf: phyint br0 downstream  ratelimit 0  threshold 1'
expect 'igmprt stopped'
echo "lan_links: 1 passed, 0 failed"
