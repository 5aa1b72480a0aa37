#!/bin/bash
# The 6in4 tunnel on the full kernel, which has sit devices: `service wan_boot start` with
# ipv6_typ=ipv6in4 builds ip6tun to the tunnel end on the ISP side, with the router's tunnel
# address, the LAN prefix on the bridge and all global unicast space through the tunnel; the
# IPv4 filter takes protocol 41 in; radvd announces the prefix, the LAN client configures an
# address by SLAAC and pings the ISP's end of the tunnel through it.
source "$(dirname "$0")/../sandbox/sandbox_common.bash"

out=$(sb --kernel '
	sandbox-isp sh -c "ip tunnel add tun6 mode sit local 10.99.0.1 remote 10.99.0.2 ttl 64 &&
		ip link set tun6 up && ip -6 addr add 2001:db8:ff::1/64 dev tun6 &&
		ip -6 route add 2001:db8:1:2::/64 dev tun6"
	for kv in wan_proto=static wan_ifname=ixp1 wan_ipaddr=10.99.0.2 wan_netmask=255.255.255.0 \
		wan_gateway=10.99.0.1 lan_ifname=br0 lan_ifnames=ixp0 lan_ipaddr=192.168.7.1 \
		lan_netmask=255.255.255.0 ipv6_enable=1 ipv6_typ=ipv6in4 ipv6_tun_end_ipv4=10.99.0.1 \
		ipv6_tun_client_addr=2001:db8:ff::2 ipv6_tun_client_addr_pref=64 \
		ipv6_prefix=2001:db8:1:2:: ipv6_pf_len=64 radvd_enable=1 wan_mtu=1500 mtu_enable=0; do
		nvram set "$kv"
	done
	service lan start >/dev/null 2>&1
	service wan_boot start >/dev/null 2>&1
	ip link show ip6tun | grep -o "link/sit [0-9.]* peer [0-9.]*" | sed "s/^/tunnel: /"
	ip link show ip6tun | grep -o "mtu [0-9]*" | sed "s/^/tunnel: /"
	ip -6 -o addr show dev ip6tun scope global | awk "{print \"tunnel address:\", \$4}"
	ip -6 route show 2000::/3 | sed "s/^/route: /"
	iptables -S INPUT | grep -xE -- "-A INPUT -p (ipv6|41) -j ACCEPT" | sed "s/^/ipv4: /"
	ping -6 -c 2 -W 3 2001:db8:ff::1 >/dev/null 2>&1 && echo "ping router->tunnel end: ok"
	for i in $(seq 150); do
		a=$(sandbox-lan ip -6 -o addr show dev eth0 scope global | awk "{print \$4}")
		case "$a" in 2001:db8:1:2:*) break ;; esac
		sleep 0.2
	done
	case "$a" in 2001:db8:1:2:*) echo "lan client: SLAAC address in the prefix" ;; esac
	sandbox-lan ping -6 -c 3 -W 3 2001:db8:ff::1 2>&1 | grep -q " [1-9][0-9]* received" && echo "ping lan->tunnel end: ok"
' 2>&1) || fail "the guest or the sandbox failed (status $?)"
[ -n "${KERNEL_VERBOSE:-}" ] && echo "$out"
expect "tunnel: link/sit 10.99.0.2 peer 10.99.0.1"
expect 'tunnel: mtu 1480'
expect 'tunnel address: 2001:db8:ff::2/64'
expect 'route: 2000::/3 dev ip6tun .*'
expect "ipv4: -A INPUT -p (ipv6|41) -j ACCEPT"
expect 'ping router->tunnel end: ok'
expect 'lan client: SLAAC address in the prefix'
expect 'ping lan->tunnel end: ok'
echo "ipv6_6in4: 8 passed, 0 failed"
