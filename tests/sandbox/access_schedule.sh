#!/bin/bash
# The access restrictions load for real: the FORWARD block with lan2wan and the group chains of
# a MAC/address rule and a service rule are in the filter table; `filter del 1` takes rule 1's
# jump out of lan2wan and `filter add 1` puts it back in front of rule 2's, and /tmp/.rule
# follows; filtersync judges the schedules without touching the group chains.
source "$(dirname "$0")/sandbox_common.bash"

out=$(sb '
	ip link add br0 type bridge && ip link set br0 up && ip addr add 192.168.1.1/24 dev br0
	ip link set ixp1 up && ip addr add 10.99.0.2/24 dev ixp1
	for kv in wk_mode=gateway lan_ifname=br0 lan_ipaddr=192.168.1.1 lan_netmask=255.255.255.0 \
		wan_proto=static wan_ifname=ixp1 wan_ipaddr=10.99.0.2 filter=on log_level=0 \
		"filter_rule1=\$STAT:1\$NAME:kids\$\$" "filter_tod1=0:0 23:59 0-6" \
		"filter_mac_grp1=00:11:22:33:44:55" "filter_ip_grp1=20-22" \
		"filter_rule2=\$STAT:2\$NAME:games\$\$" "filter_ip_grp2=30" \
		"filter_port_grp2=custom<&nbsp;>" \
		"filter_services=\$NAME:006:custom\$PROT:004:both\$PORT:009:5000:5010<&nbsp;>" \
		"filter_web_url2=casino<&nbsp;>"; do nvram set "$kv"; done
	service firewall start; echo "status $?"
	echo "jumps $(iptables -S lan2wan | grep -c -- "-j grp_")"
	echo "first $(iptables -S lan2wan | sed -n 2p)"
	echo "mac $(iptables -S grp_1 | grep -c -- "--mac-source 00:11:22:33:44:55")"
	echo "range $(iptables -S grp_1 | grep -c -- "-s 192.168.1.20/31 -j DROP")"
	echo "ports $(iptables -S advgrp_2 | grep -c -- "--dport 5000:5010 -j DROP")"
	echo "url $(iptables -S advgrp_2 | grep -c -- "--string \"casino\"")"
	echo "rule $(cat /tmp/.rule)"
	service filter main del 1; echo "del $?"
	echo "after-del $(iptables -S lan2wan | grep -- "-j grp_" | tr "\n" " ")"
	echo "rule-del $(cat /tmp/.rule)"
	service filter main add 1
	echo "after-add $(iptables -S lan2wan | grep -- "-j grp_" | tr "\n" " ")"
	echo "rule-add $(cat /tmp/.rule)"
	flock -n /tmp/.fw_lock true && echo lock-free
	service filtersync main
	echo "after-sync $(iptables -S lan2wan | grep -- "-j grp_" | tr "\n" " ")"
	echo "chains-kept $(iptables -S grp_1 | grep -c -- "-j DROP")"
')
echo "$out"
expect 'status 0'
expect 'jumps 2'
expect 'first -A lan2wan -j grp_1'
# --mac-destination is a board-only option: left out here.
expect 'mac 1'
expect 'range 1'
expect 'ports 2'
expect 'url 1'
expect 'rule 1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,'
expect 'del 0'
expect 'after-del -A lan2wan -j grp_2 '
expect 'rule-del 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,'
expect 'after-add -A lan2wan -j grp_1 -A lan2wan -j grp_2 '
expect 'rule-add 1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,'
expect lock-free
# Rule 1 is always in force, rule 2 has no schedule: filtersync keeps only rule 1.
expect 'after-sync -A lan2wan -j grp_1 '
expect 'chains-kept 5'
echo PASS
