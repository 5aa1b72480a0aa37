#!/bin/bash
# IPv6 for real: the ISP delegates 2001:db8:100::/48 with Debian's DHCPv6 server to the router's
# DUID; `service wan_boot start` with ipv6_typ=ipv6pd runs the DHCPv6 client, which puts a /64 of
# the prefix on the LAN bridge and runs the event hook; the hook stores prefix and router
# address, and radvd announces the /64; the LAN client configures an address by SLAAC (rdisc6
# shows the announcement, with the provider's DNS server) and pings the ISP's IPv6 address through the router. The IPv6 filter
# then refuses a connection from the ISP to the LAN client and to the router's management port,
# while the same connections from the LAN side go through.
source "$(dirname "$0")/sandbox_common.bash"
command -v dhcp6c >/dev/null && command -v dhcp6s >/dev/null && command -v radvd >/dev/null &&
	command -v rdisc6 >/dev/null || fail "the DHCPv6 client and server, radvd or rdisc6 is not installed"

read -r -d '' ROUTER <<'EOF' || true
for kv in wan_proto=dhcp wan_ifname=ixp1 lan_ifname=br0 lan_ifnames=ixp0 lan_ipaddr=192.168.7.1 \
	lan_netmask=255.255.255.0 ipv6_enable=1 ipv6_typ=ipv6pd ipv6_pf_len=48 radvd_enable=1 \
	dhcp6s_enable=0 filter=on block_wan=1 et0macaddr=00:11:22:33:44:50 mtu_enable=0 wan_mtu=1500; do
	nvram set "$kv"
done
# Debian's client keeps its DUID under /var/lib/dhcpv6 and knows no -T (the DUID type): here it
# reads the DUID file the controller writes, and the option is dropped on the way in.
mkdir -p /var/lib/dhcpv6
ln -s /var/dhcp6c_duid /var/lib/dhcpv6/dhcp6c_duid
cat >/opt/standin/bin/dhcp6c <<'W'
#!/bin/bash
args=()
while [ $# -gt 0 ]; do
	if [ "$1" = -T ]; then shift 2; continue; fi
	args+=("$1"); shift
done
exec /usr/sbin/dhcp6c "${args[@]}"
W
chmod 755 /opt/standin/bin/dhcp6c
service lan start >/dev/null 2>&1
# the client's DUID is the link-layer one of the LAN side's MAC (et0macaddr here)
duid=00:03:00:01:$(nvram get et0macaddr)
sandbox-isp sh -c "ip -6 addr add 2001:db8:ffff::1/64 dev eth0 nodad; mkdir -p /var/lib/dhcpv6
	printf 'option domain-name-servers 2001:db8:ffff::53;\nhost router {\n duid $duid;\n prefix 2001:db8:100::/48 infinity;\n};\n' >/tmp/dhcp6s.conf
	dhcp6s -f -c /tmp/dhcp6s.conf eth0 </dev/null >/tmp/dhcp6s.log 2>&1 &"
service wan_boot start >/dev/null 2>&1
for i in $(seq 300); do [ -n "$(nvram get ipv6_prefix)" ] && break; sleep 0.2; done
echo "prefix: $(nvram get ipv6_prefix)"
case "$(nvram get ipv6_rtr_addr)" in 2001:db8:100:0:*) echo "router address: in the /64" ;; esac
ip -6 -o addr show dev br0 scope global | awk '{print "lan:", $4}' | sed 's|2001:db8:100:0:[0-9a-f:]*/|2001:db8:100::x/|'
for i in $(seq 50); do grep -q '^ prefix 2001:db8:100::/64 $' /tmp/radvd.conf && break; sleep 0.2; done
grep -q '^ prefix 2001:db8:100::/64 $' /tmp/radvd.conf && echo "radvd: announces the /64"
echo "dns: $(nvram get ipv6_get_dns)"
grep '^ RDNSS' /tmp/radvd.conf
# the ISP routes the delegated prefix to the router's link-local address
ll=$(ip -6 -o addr show dev ixp1 scope link | awk '{print $4}' | cut -d/ -f1)
sandbox-isp ip -6 route add 2001:db8:100::/48 via "$ll" dev eth0
sandbox-lan rdisc6 -1 -w 3000 eth0 | grep -E '^ *(Prefix|MTU) ' | sed 's/  */ /g'
for i in $(seq 100); do
	a=$(sandbox-lan ip -6 -o addr show dev eth0 scope global | awk '{print $4}')
	case "$a" in 2001:db8:100:0:*) break ;; esac
	sleep 0.2
done
case "$a" in 2001:db8:100:0:*) echo "lan client: SLAAC address in the /64" ;; *) echo "lan client: $a" ;; esac
client=${a%/*}
sandbox-lan ping -6 -c 3 -W 3 2001:db8:ffff::1 2>&1 | grep -q ' [1-9][0-9]* received' && echo "ping lan->isp: ok"
# listeners on the LAN client and on the router's web port
sandbox-lan sh -c 'python3 -c "import socket;s=socket.socket(socket.AF_INET6);s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1);s.bind((\"::\",8000));s.listen();[s.accept()[0].close() for _ in range(20)]" </dev/null >/dev/null 2>&1 &'
python3 -c "import socket;s=socket.socket(socket.AF_INET6);s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1);s.bind(('::',80));s.listen();[s.accept()[0].close() for _ in range(20)]" </dev/null >/dev/null 2>&1 &
rtr=$(nvram get ipv6_rtr_addr)
sleep 0.5
connect='import socket,sys; socket.create_connection((sys.argv[1], int(sys.argv[2])), timeout=2)'
sandbox-isp python3 -c "$connect" "$client" 8000 2>/dev/null && echo "isp->lan client: connected" || echo "isp->lan client: refused"
sandbox-isp python3 -c "$connect" "$rtr" 80 2>/dev/null && echo "isp->router web: connected" || echo "isp->router web: refused"
sandbox-lan python3 -c "$connect" "$rtr" 80 2>/dev/null && echo "lan->router web: connected" || echo "lan->router web: refused"
# the same connection goes through once the filter lets the WAN in: it was the filter
nvram set block_wan=0
service firewall6 start >/dev/null 2>&1
sandbox-isp python3 -c "$connect" "$client" 8000 2>/dev/null && echo "open filter: isp->lan client: connected"
EOF

out=$(sb "$ROUTER" 2>&1) || true
expect 'prefix: 2001:db8:100::'
expect 'router address: in the /64'
expect 'lan: 2001:db8:100::x/64'
expect 'radvd: announces the /64'
expect 'dns: 2001:db8:ffff::53'
expect ' RDNSS 2001:db8:ffff::53\{\};'
expect ' Prefix : 2001:db8:100::/64'
expect ' MTU : 1480 bytes \(valid\)'
expect 'lan client: SLAAC address in the /64'
expect 'ping lan->isp: ok'
expect 'isp->lan client: refused'
expect 'isp->router web: refused'
expect 'lan->router web: connected'
expect 'open filter: isp->lan client: connected'
echo "ipv6_prefix_delegation: 14 passed, 0 failed"
