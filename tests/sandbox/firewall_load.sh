#!/bin/bash
# `service firewall start` loads the generated rules for real: iptables-save shows them, a second
# start replaces them without duplicates, a lock file left by an ended run holds
# nothing (the start does not wait for it), a forward entry holding a newline and "-I INPUT -j ACCEPT" creates no rule,
# a refused load is reported as a failure with the files kept, router mode's direct raw rule
# does not pile up, and a stop empties the tables.
source "$(dirname "$0")/sandbox_common.bash"

out=$(sb '
	# The LAN bridge and the WAN address the rules name (the LAN and WAN services are not needed).
	ip link add br0 type bridge && ip link set br0 up && ip addr add 192.168.1.1/24 dev br0
	ip link set ixp1 up && ip addr add 10.99.0.2/24 dev ixp1
	for kv in wk_mode=gateway lan_ifname=br0 lan_ipaddr=192.168.1.1 lan_netmask=255.255.255.0 \
		wan_proto=static wan_ifname=ixp1 wan_ipaddr=10.99.0.2 filter=on block_wan=1 log_level=0 \
		"forward_spec=web:on:tcp:8080>192.168.1.10:80"; do nvram set "$kv"; done
	nvram set "forward_port=$(printf "x:on:tcp:81:82:192.168.1.11\n-I INPUT -j ACCEPT")"
	saved() { iptables-save | grep -v "^#" | sed "s/\[[0-9]*:[0-9]*\]//"; }

	service firewall start; echo "status $?"
	saved > /tmp/save1
	echo "dnat $(saved | grep -c -- "--dport 8080 -j DNAT --to-destination 192.168.1.10:80")"
	echo "input-drop $(saved | grep -cx -- "-A INPUT -j DROP")"
	echo "injected $(saved | grep -c -- "-A INPUT -j ACCEPT\|dport 81")"
	grep -q "forward_port: left out" /tmp/.sandbox/log && echo injection-logged

	service firewall start
	saved > /tmp/save2
	cmp -s /tmp/save1 /tmp/save2 && echo second-start-same

	echo L > /tmp/.fw_lock
	timeout 8 service firewall start; echo "stale-lock status $?"
	flock -n /tmp/.fw_lock true && echo lock-free

	# iptables cannot find its plugins: the first rule of mangle that needs one is refused.
	XTABLES_LIBDIR=/nonexistent service firewall start
	grep -o "refused the [a-z]* table at line [0-9]*" /tmp/.sandbox/log | tail -1
	cmp -s /tmp/.ipt /tmp/.ipt.failed && echo failed-kept
	[ -s /tmp/.ipt.last ] && echo last-kept
	saved | grep -c -- "--dport 8080 -j DNAT" | sed "s/^/still-loaded /"

	# Router mode adds its raw-table rule directly: once, however often the firewall starts.
	nvram set wk_mode=router; nvram set sfe=0
	service firewall start; service firewall start
	echo "notrack $(iptables-save -t raw | grep -c NOTRACK)"
	service firewall stop
	echo "after-stop $(iptables-save | grep -c "^-A") $(iptables-save -t raw | grep -c NOTRACK)"
')
echo "$out"
expect 'status 0'
expect 'dnat 1'
expect 'input-drop 1'
expect 'injected 0'
expect injection-logged
expect second-start-same
expect 'stale-lock status 0'
expect lock-free
expect 'refused the mangle table at line 4'
expect failed-kept
expect last-kept
expect 'still-loaded 1'
expect 'notrack 1'
expect 'after-stop 0 0'
echo PASS
