#!/bin/bash
# `service qos start` shapes on the veth WAN for real: an HTB tree with the shared and the client
# classes on ixp1, the IFB download path (ingress of ixp1 mirrored to ifb0, which carries its own
# tree), the mangle chains loaded; a second start leaves one copy of each jump; `qos stop` leaves
# no qdisc, class or mangle chain of shaping behind.
source "$(dirname "$0")/sandbox_common.bash"

out=$(sb '
	ip link set ixp1 up
	for kv in wshaper_enable=1 wshaper_dev=WAN wshaper_uplink=1000 wshaper_downlink=8000 \
		wan_proto=dhcp wan_ifname=ixp1 qos_type=1 svqos_aqd=sfq ipv6_enable=1 \
		"svqos_svcs=ftp tcp 20:21 20 | dns both 53 10 |" \
		"svqos_macs=00:11:22:33:44:55 100 200 pc 0 30 |" "svqos_ips=192.168.1.50 300 400 0 0 |" \
		"svqos_devs=ixp0 500 600 0 10 |" "svqos_pkts=ICMP ACK"; do nvram set "$kv"; done
	service qos start; echo "status $?"
	service qos start
	echo "root $(tc qdisc show dev ixp1 | grep -c "^qdisc htb 1: root")"
	echo "classes $(tc -s class show dev ixp1 | grep -c "^class htb")"
	echo "client $(tc class show dev ixp1 | grep -c "parent 1:210")"
	echo "ifb-root $(tc qdisc show dev ifb0 | grep -c "^qdisc htb 1: root")"
	echo "ifb-rate $(tc class show dev ifb0 classid 1:1 | grep -o "rate [0-9]*Mbit")"
	echo "mirror $(tc filter show dev ixp1 parent ffff: | grep -c "Redirect to device ifb0")"
	echo "jumps $(iptables -t mangle -S PREROUTING | grep -c -- "-j FILTER_IN")"
	echo "v6-jumps $(ip6tables -t mangle -S POSTROUTING | grep -c -- "-j FILTER_OUT")"
	echo "client-mark $(iptables -t mangle -S FILTER_IN | grep -c -- "--mac-source 00:11:22:33:44:55 -m mark --mark 0x0/0xfff00 -j MARK --set-xmark 0xd500/0xfff00")"
	echo "dns-rules $(iptables -t mangle -S SVQOS_SVCS | grep -c -- "port 53 ")"
	grep -c "no IMQ: download shaping on ifb0" /tmp/.sandbox/log | sed "s/^/ifb-logged /"
	service qos stop; echo "stop $?"
	echo "left-qdiscs $(tc qdisc show | grep -c "htb\|ingress\|sfq\|pfifo ")"
	echo "left-classes $(tc class show dev ixp1 | wc -l) $(tc class show dev ifb0 | wc -l)"
	echo "left-chains $( (iptables -t mangle -S; ip6tables -t mangle -S) | grep -c "FILTER_\|SVQOS")"
	echo "done $(nvram get qos_done)"
')
echo "$out"
expect 'status 0'
expect 'root 1'
expect 'classes (1[6-9]|[2-9][0-9])'
expect 'client 5'
expect 'ifb-root 1'
expect 'ifb-rate rate 8Mbit'
expect 'mirror 1'
expect 'jumps 1'
expect 'v6-jumps 1'
expect 'client-mark 1'
expect 'dns-rules 4'
expect 'ifb-logged 2'
expect 'stop 0'
expect 'left-qdiscs 0'
expect 'left-classes 0 0'
expect 'left-chains 0'
expect 'done 0'
echo PASS
