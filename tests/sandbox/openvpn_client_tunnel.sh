#!/bin/bash
# The router's OpenVPN client, for real, against a server the ISP runs from the router's own
# server files (written by `service openvpnserver start` in record mode, then copied over),
# which also pushes a DNS server and a hostile "DNS server". Policy routing lists one LAN
# source (192.168.1.100) with the kill switch: its traffic to the Internet (203.0.113.1 behind
# the ISP) goes through the tunnel, the LAN's other address (192.168.1.101) goes out through
# the WAN. The route-up hook, run by openvpn with nothing but its own variables, takes over the
# pushed address alone (resolver list, openvpn_get_dns) and runs nothing of the hostile one;
# its firewall script is clean. When the tunnel goes (the daemon ends), the listed source has
# no way out through the WAN while the other still has, and the resolver list is restored.
source "$(dirname "$0")/sandbox_common.bash"

ROUTER="$(cat "$src/tests/sandbox/openvpn_keys.bash")"
read -r -d '' STEPS <<'EOF2' || true
ip link set ixp1 up && ip addr add 10.99.0.2/24 dev ixp1 && ip route add default via 10.99.0.1
ip link set ixp0 up && ip addr add 192.168.1.1/24 dev ixp0
echo 1 > /proc/sys/net/ipv4/ip_forward
# The firewall's translation towards the WAN, for the sources that do not use the tunnel.
iptables -t nat -A POSTROUTING -o ixp1 -j MASQUERADE
sandbox-lan sh -c 'ip addr add 192.168.1.100/24 dev eth0 && ip addr add 192.168.1.101/24 dev eth0 &&
	ip route add default via 192.168.1.1'
sandbox-isp sh -c 'ip addr add 203.0.113.1/32 dev lo'
echo 'nameserver 10.99.0.1' > /tmp/resolv.dnsmasq
nvram set openvpn_config='push "dhcp-option DNS 10.9.0.1"
push "dhcp-option DNS 1.2.3.4;touch$IFS/tmp/pwned"' >/dev/null
for kv in openvpn_enable=1 openvpn_net=10.9.0.0 openvpncl_enable=1 openvpncl_remoteip=10.99.0.1 \
	openvpncl_route=192.168.1.100 openvpncl_spbr=1 openvpncl_killswitch=1 openvpncl_nat=1 \
	openvpncl_splitdns=0; do nvram set "$kv" >/dev/null; done
record_start openvpnserver
tar -C /tmp -c openvpn | sandbox-isp sh -c 'tar -C /tmp -x &&
	sed -i "/^syslog\$/d" /tmp/openvpn/openvpn.conf &&
	openvpn --config /tmp/openvpn/openvpn.conf --daemon --log /tmp/server.log'
service openvpn start
for i in $(seq 100); do
	mgmt 16 state | grep -q CONNECTED,SUCCESS && [ -x /tmp/openvpncl_fw.sh ] && break
	sleep 0.2
done
sleep 1
echo "client: $(ps -eo comm= | grep -x openvpn)"
mgmt 16 "log all" | grep -o "Initialization Sequence Completed" | sed 's/^/client: /'
sandbox-isp grep -o "Initialization Sequence Completed" /tmp/server.log | sed 's/^/server: /'
mgmt 16 "log all" | grep -q 'PUSH: Received control message: .*dhcp-option DNS 1.2.3.4;touch' && echo "hostile value pushed"
rx() { sandbox-isp cat /sys/class/net/tun2/statistics/rx_packets; }
through() {
	before=$(rx)
	if sandbox-lan ping -c1 -W3 -I "$1" 203.0.113.1 >/dev/null 2>&1; then
		[ "$(rx)" -gt "$before" ] && echo "$2: $1 out through the tunnel" || echo "$2: $1 out through the wan"
	else
		echo "$2: $1 has no way out"
	fi
}
through 192.168.1.100 up
through 192.168.1.101 up
sed 's/^/resolv: /' /tmp/resolv.dnsmasq
echo "openvpn_get_dns=$(nvram get openvpn_get_dns)"
[ -e /tmp/pwned ] && echo "pushed text ran" || echo "pushed text ran nothing"
shellcheck -s sh -S warning /tmp/openvpncl_fw.sh && echo "fw script clean"
kill "$(pidof openvpn)"
for i in $(seq 50); do pidof openvpn >/dev/null || break; sleep 0.1; done
through 192.168.1.100 down
through 192.168.1.101 down
sed 's/^/resolv after: /' /tmp/resolv.dnsmasq
nvram get openvpn_get_dns >/dev/null || echo "openvpn_get_dns unset"
EOF2

out=$(sb "$ROUTER
$STEPS" 2>&1)
[[ -z ${SHOW:-} ]] || echo "$out"
expect 'client: openvpn'
expect 'client: Initialization Sequence Completed'
expect 'server: Initialization Sequence Completed'
expect 'up: 192.168.1.100 out through the tunnel'
expect 'up: 192.168.1.101 out through the wan'
expect 'hostile value pushed'
expect 'resolv: nameserver 10.9.0.1'
grep -q '1\.2\.3\.4' <<<"$out" && fail "the hostile pushed value was taken"
expect 'openvpn_get_dns=10.9.0.1 ?'
expect 'pushed text ran nothing'
expect 'fw script clean'
expect 'down: 192.168.1.100 has no way out'
expect 'down: 192.168.1.101 out through the wan'
expect 'resolv after: nameserver 10.99.0.1'
expect 'openvpn_get_dns unset'
echo "openvpn_client_tunnel: 1 passed, 0 failed"
