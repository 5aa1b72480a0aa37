#!/bin/bash
# 802.1Q devices and bonds on the full kernel, each checked by traffic from the other side.
# - The user's VLAN tags: ixp0.7 carries the priority in its egress map, ixp0.9 (not bridged)
#   its own address, which the LAN client reaches over its own VLAN 9; the stop removes both.
# - The switch's VLAN devices: with the CPU port (eth0 here, the LAN port renamed) in two port
#   VLANs, setup_vlans makes vlan10 (bridged into br0) and vlan20 (addressed), and the LAN
#   client reaches br0 tagged 10 and vlan20 tagged 20; config_vlan makes vlan3 on the device
#   with et0's MAC address.
# - Bonding: the driver's bond0 (the board's module load is recorded here, so the scenario makes
#   the bond) gets the WAN port enslaved by `service bonding start`, and the ISP is reached
#   through the bond.
source "$(dirname "$0")/../sandbox/sandbox_common.bash"

read -r -d '' ROUTER <<'EOF2' || true
lan() { sandbox-lan sh -c "$1"; }
ping1() { ping -c1 -W3 "$@" >/dev/null 2>&1 && echo ok || echo failed; }
ip link set ixp0 up
for kv in "vlan_tags=ixp0>7>5 ixp0>9>3" ixp0.9_bridged=0 ixp0.9_ipaddr=10.9.0.1 ixp0.9_netmask=255.255.255.0; do
	nvram set "$kv"
done
service vlantagging start; echo "vlantagging rc=$?"
for v in 7 9; do
	ip -d link show ixp0.$v | grep -o "vlan protocol 802.1Q id $v" | sed "s/^/ixp0.$v: /"
	ip -d link show ixp0.$v | grep -o "egress-qos-map { [0-9: ]*}" | sed "s/^/ixp0.$v: /"
done
ip -4 -o addr show dev ixp0.9 | awk '{print "ixp0.9: " $4}'
lan 'ip link add link eth0 name eth0.9 type vlan id 9 && ip addr add 10.9.0.2/24 dev eth0.9 && ip link set eth0.9 up'
echo "tag 9 ping: $(lan 'ping -c1 -W3 10.9.0.1 >/dev/null 2>&1 && echo ok || echo failed')"
service vlantagging stop
echo "after stop: $(ip -o link show | grep -c 'ixp0\.')"

# The LAN port as the switch's CPU port.
lan 'ip link del eth0.9'
ip link set ixp0 down && ip link set ixp0 name eth0 && ip link set eth0 up
ip link add br0 type bridge && ip addr add 192.168.1.1/24 dev br0 && ip link set br0 up
mac=$(cat /sys/class/net/eth0/address)
for kv in vlan3hwname=et0 et0macaddr=$mac; do nvram set "$kv"; done
service config_vlan start; echo "config_vlan rc=$?"
ip -d link show vlan3 | grep -o "vlan3@eth0\|vlan protocol 802.1Q id 3" | sed 's/^/vlan3: /'
ip link del vlan3
for kv in "portvlanlist=10 20" "port5vlans=0 1 16000" "port1vlans=0" "port2vlans=1" vlan20_bridged=0 \
	vlan20_ipaddr=10.20.0.1 vlan20_netmask=255.255.255.0; do nvram set "$kv"; done
service setup_vlans start >/dev/null 2>&1; echo "setup_vlans rc=$?"
for v in 10 20; do ip -d link show vlan$v | grep -o "vlan$v@eth0\|vlan protocol 802.1Q id $v" | sed "s/^/vlan$v: /"; done
echo "vlan10 master: $(basename "$(readlink /sys/class/net/vlan10/master)")"
ip -4 -o addr show dev vlan20 | awk '{print "vlan20: " $4}'
lan 'for v in 10 20; do ip link add link eth0 name eth0.$v type vlan id $v && ip link set eth0.$v up; done
	ip addr add 192.168.1.60/24 dev eth0.10 && ip addr add 10.20.0.2/24 dev eth0.20'
echo "tag 10 ping: $(lan 'ping -c1 -W3 192.168.1.1 >/dev/null 2>&1 && echo ok || echo failed')"
echo "tag 20 ping: $(lan 'ping -c1 -W3 10.20.0.1 >/dev/null 2>&1 && echo ok || echo failed')"
echo "untagged ping: $(lan 'ip addr add 192.168.1.61/24 dev eth0; ping -c1 -W2 -I eth0 192.168.1.1 >/dev/null 2>&1 && echo ok || echo failed')"

# Bonding over the WAN port.
ip link add bond0 type bond mode balance-rr miimon 100
nvram set bondings='bond0>ixp1'
service bonding start; echo "bonding rc=$?"
echo "insmod: $(grep -c '^insmod bonding miimon=100 downdelay=200 updelay=200 mode=balance-rr max_bonds=1$' /tmp/.sandbox/recorded)"
echo "slaves: $(cat /sys/class/net/bond0/bonding/slaves)"
echo "enslave failed: $(cat /tmp/.sandbox/log 2>/dev/null | grep -c ifenslave)"
ip addr add 10.99.0.2/24 dev bond0
echo "bond ping: $(ping -c1 -W3 10.99.0.1 >/dev/null 2>&1 && echo ok || echo failed)"
EOF2

out=$(sb --kernel "$ROUTER" 2>&1) || fail "the guest or the sandbox failed (status $?)"
[ -n "${KERNEL_VERBOSE:-}" ] && echo "$out"
expect 'vlantagging rc=0'
expect 'ixp0.7: vlan protocol 802.1Q id 7'
expect 'ixp0.7: egress-qos-map \{ 0:5 1:5 2:5 3:5 4:5 5:5 6:5 7:5 \}'
expect 'ixp0.9: vlan protocol 802.1Q id 9'
expect 'ixp0.9: egress-qos-map \{ 0:3 1:3 2:3 3:3 4:3 5:3 6:3 7:3 \}'
expect 'ixp0.9: 10.9.0.1/24'
expect 'tag 9 ping: ok'
expect 'after stop: 0'
expect 'config_vlan rc=0'
expect 'vlan3: vlan3@eth0'
expect 'vlan3: vlan protocol 802.1Q id 3'
expect 'setup_vlans rc=0'
for v in 10 20; do
	expect "vlan$v: vlan$v@eth0"
	expect "vlan$v: vlan protocol 802.1Q id $v"
done
expect 'vlan10 master: br0'
expect 'vlan20: 10.20.0.1/24'
expect 'tag 10 ping: ok'
expect 'tag 20 ping: ok'
expect 'untagged ping: failed'
expect 'bonding rc=0'
expect 'insmod: 1'
expect 'slaves: ixp1'
expect 'enslave failed: 0'
expect 'bond ping: ok'
echo "vlans_bonding: 1 passed, 0 failed"
