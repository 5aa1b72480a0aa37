#!/bin/bash
# The router's board ports reach the two sides, the ISP hands out DHCP leases, the three sets of
# namespaces do not see each other, and the host's global tunables are out of reach.
source "$(dirname "$0")/sandbox_common.bash"

# The router writes the opposite of the host's value: it must see it, the host must not.
host_forward=$(cat /proc/sys/net/ipv4/ip_forward)
want=$((1 - host_forward))
out=$(sb '
	# Only the board ports and lo, down and without addresses, as the controller finds them.
	echo "links $(ls /sys/class/net | tr "\n" " ")"
	ip -o -4 addr show dev ixp0; ip -o -4 addr show dev ixp1
	ip -o link show ixp0 | grep -q "state DOWN" && echo ixp0-down

	ip link set ixp1 up && ip addr add 10.99.0.2/24 dev ixp1
	ip link set ixp0 up && ip addr add 192.168.77.1/24 dev ixp0
	sandbox-lan "ip addr add 192.168.77.2/24 dev eth0"
	ping -c1 -W3 10.99.0.1 >/dev/null && echo isp-reached
	ping -c1 -W3 192.168.77.2 >/dev/null && echo lan-reached
	sandbox-lan ping -c1 -W3 192.168.77.1 >/dev/null && echo router-reached-from-lan

	ip addr flush dev ixp1
	busybox udhcpc -i ixp1 -n -q -f -s /bin/true 2>&1 | grep -o "lease of [0-9.]*"
	sandbox-isp cat /var/lib/misc/dnsmasq.leases | cut -d" " -f3 | sed "s/^/isp-leased /"

	# The ISP runs dnsmasq, but it is not the router'"'"'s to see or kill.
	sandbox-isp pidof dnsmasq >/dev/null && echo isp-has-dnsmasq
	pidof dnsmasq || echo router-sees-no-dnsmasq
	echo "isp-hostname $(sandbox-isp hostname)"

	echo '"$want"' >/proc/sys/net/ipv4/ip_forward && echo "forward $(cat /proc/sys/net/ipv4/ip_forward)"
	{ echo 1 >/proc/sys/vm/overcommit_memory; } 2>/dev/null || echo vm-readonly
	{ echo x >/sys/kernel/uevent_helper; } 2>/dev/null || echo sys-readonly
	sandbox-lan "exit 7"; echo "lan-status $?"
')
expect 'links ixp0 ixp1 lo '
expect ixp0-down
expect isp-reached
expect lan-reached
expect router-reached-from-lan
lease=$(sed -n 's/^lease of //p' <<<"$out")
[[ $lease =~ ^10\.99\.0\.(1[0-4][0-9]|150)$ ]] || fail "lease '$lease' outside the ISP's range"
expect "isp-leased $lease"
expect isp-has-dnsmasq
expect router-sees-no-dnsmasq
expect 'isp-hostname isp'
expect "forward $want"
[[ $(cat /proc/sys/net/ipv4/ip_forward) == "$host_forward" ]] || fail "the host's ip_forward changed"
expect vm-readonly
expect sys-readonly
expect 'lan-status 7'
! grep -q 'inet ' <<<"$(sed -n '/^links/,/ixp0-down/p' <<<"$out")" || fail "a board port had an address"
echo PASS
