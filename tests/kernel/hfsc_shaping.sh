#!/bin/bash
# `service qos start` with HFSC chosen builds an HFSC tree on the full kernel, which has it (the
# host's kernel falls back to HTB): the root and the client classes on the WAN port, the same on
# ifb0 fed from the WAN's ingress, with fq_codel leaves; traffic to the ISP passes through the
# classes; the stop leaves no shaping behind.
source "$(dirname "$0")/../sandbox/sandbox_common.bash"

out=$(sb --kernel '
	ip link set ixp1 up && ip addr add 10.99.0.2/24 dev ixp1
	for kv in wshaper_enable=1 wshaper_dev=WAN wshaper_uplink=1000 wshaper_downlink=8000 \
		wan_proto=dhcp wan_ifname=ixp1 qos_type=1 svqos_aqd=fq_codel \
		"svqos_ips=192.168.1.50 300 400 0 0 |" "svqos_svcs=dns both 53 10 |"; do nvram set "$kv"; done
	service qos start; echo "status $?"
	for d in ixp1 ifb0; do
		echo "$d root $(tc qdisc show dev $d | grep -c "^qdisc hfsc 1: root")"
		echo "$d classes $(tc class show dev $d | grep -c "^class hfsc")"
		echo "$d leaves $(tc qdisc show dev $d | grep -c "^qdisc fq_codel")"
	done
	echo "fallback logged $(grep -c "hfsc not available\|not available: pfifo" /tmp/.sandbox/log)"
	echo "mirror $(tc filter show dev ixp1 parent ffff: | grep -c "Redirect to device ifb0")"
	ping -c 20 -i 0.05 -W 2 10.99.0.1 >/dev/null && echo "ping ok"
	sent=$(tc -s class show dev ixp1 | awk "/^class hfsc/ {c=1} c && /Sent/ {s+=\$2; c=0} END {print s+0}")
	[ "$sent" -gt 1000 ] && echo "classes carried traffic"
	service qos stop; echo "stop $?"
	# (a device given back its default discipline shows it as handle 0:)
	tc qdisc show | grep -v " 0: " | grep "hfsc\|fq_codel\|ingress" | sed "s/^/left: /"
' 2>&1) || fail "the guest or the sandbox failed (status $?)"
[ -n "${KERNEL_VERBOSE:-}" ] && echo "$out"
expect 'status 0'
for d in ixp1 ifb0; do
	expect "$d root 1"
	grep -qxE "$d classes ([5-9]|[1-9][0-9]+)" <<<"$out" || fail "$d: too few HFSC classes"
	grep -qxE "$d leaves [1-9][0-9]*" <<<"$out" || fail "$d: no fq_codel leaves"
done
expect 'fallback logged 0'
expect 'mirror 1'
expect 'ping ok'
expect 'classes carried traffic'
expect 'stop 0'
grep -q '^left: ' <<<"$out" && fail 'shaping left behind'
echo "hfsc_shaping: 1 passed, 0 failed"
