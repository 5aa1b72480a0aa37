#!/bin/bash
# Nothing from the ISP gets in at any moment: while the ISP floods the router's WAN address and
# the LAN (with a route to the LAN through the router) with connection attempts, the router
# restarts its firewall and takes changed leases from its real DHCP client, again and again.
# The forwarded port works through the WAN address, but not for packets the ISP routes straight
# to the LAN host. A lease event runs one iptables-family program.
source "$(dirname "$0")/sandbox_common.bash"

read -r -d '' ROUTER <<'EOF2' || true
ip link add br0 type bridge && ip link set ixp0 master br0 && ip link set ixp0 up && ip link set br0 up
ip addr add 192.168.1.1/24 dev br0
for kv in wk_mode=gateway lan_ifname=br0 lan_ipaddr=192.168.1.1 lan_netmask=255.255.255.0 \
	wan_proto=dhcp wan_ifname=ixp1 ipv6_enable=0 mtu_enable=0 wan_mtu=1500 filter=on block_wan=1 \
	log_level=0 dnsmasq_enable=0 "forward_spec=web:on:tcp:8080>192.168.1.10:80"; do nvram set "$kv"; done
listen() { # port: a listener that accepts and closes every connection
	python3 -c '
import socket, os, sys
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("0.0.0.0", int(sys.argv[1]))); s.listen(64)
if os.fork() == 0:
    while True:
        c, a = s.accept(); c.close()
' "$1" </dev/null >/dev/null 2>&1
}
listen 7000
sandbox-lan sh -c 'ip addr add 192.168.1.10/24 dev eth0 && ip route add default via 192.168.1.1'
sandbox-lan sh -c 'python3 -c "
import socket, os
for port in (80, 7000):
    s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((str(), port)); s.listen(64)
    if os.fork() == 0:
        while True:
            c, a = s.accept(); c.close()
" </dev/null >/dev/null 2>&1'
service wan_boot start 2>/dev/null </dev/null
for i in $(seq 100); do [ "$(nvram get dhcpc_done)" = 1 ] && break; sleep 0.1; done
wan=$(nvram get wan_ipaddr)
echo "wan $wan"
sandbox-isp ip route add 192.168.1.0/24 via "$wan"
connects() { # host port: what the ISP gets
	sandbox-isp python3 -c '
import socket, sys
try:
    socket.create_connection((sys.argv[1], int(sys.argv[2])), 2).close(); print("open")
except OSError:
    print("closed")' "$1" "$2"
}
echo "forward via wan $(connects "$wan" 8080)"
echo "forward routed straight $(connects 192.168.1.10 80)"

# The flood: non-blocking connects to every target, each given 20 ms, until told to stop.
sandbox-isp sh -c 'rm -f /tmp/stop /tmp/flood; python3 -c "
import socket, select, os, sys
targets = [(sys.argv[1], 7000), (\"192.168.1.1\", 7000), (\"192.168.1.10\", 7000), (\"192.168.1.10\", 80)]
tries = got = 0
while not os.path.exists(\"/tmp/stop\"):
    socks = []
    for t in targets:
        s = socket.socket(); s.setblocking(False); s.connect_ex(t); socks.append(s)
    _, w, _ = select.select([], socks, [], 0.02)
    for s in w:
        if s.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) == 0:
            got += 1
    for s in socks:
        s.close()
    tries += len(socks)
open(\"/tmp/flood\", \"w\").write(\"%d %d\" % (tries, got))
" "$0" </dev/null >/dev/null 2>&1 &' "$wan"
sleep 0.5
export interface=ixp1 ip="$wan" subnet=255.255.255.0 router=10.99.0.1 lease=3600
for n in $(seq 8); do
	service firewall restart 2>/dev/null
	# A changed lease (new DNS servers): the whole bring-up, firewall included.
	dns="10.99.0.1 10.99.0.$((50 + n))" service udhcpc main bound 2>/dev/null
done
sandbox-isp touch /tmp/stop
for i in $(seq 100); do sandbox-isp test -s /tmp/flood && break; sleep 0.1; done
read -r tries got < <(sandbox-isp cat /tmp/flood)
[ "$tries" -gt 100 ] && echo "flood ran"
echo "flood got in $got"
echo "after the flood $(connects "$wan" 7000)"
echo "forward after the events $(connects "$wan" 8080)"

# One changed lease, its programs counted: one iptables-family program (the restore).
mkdir /tmp/count
for p in iptables iptables-restore iptables-save ip6tables ip6tables-restore ip6tables-save; do
	real=$(command -v $p) || continue
	printf '#!/bin/sh\necho %s >> /tmp/count/ran\nexec %s "$@"\n' "$p" "$real" > /tmp/count/$p
	chmod 755 /tmp/count/$p
done
PATH=/tmp/count:$PATH dns="10.99.0.9" service udhcpc main bound >/dev/null 2>&1 </dev/null
echo "lease iptables programs $(wc -l < /tmp/count/ran) ($(sort /tmp/count/ran | uniq -c | xargs))"
EOF2

out=$(sb bash -c "$ROUTER" 2>&1)
expect 'wan 10\.99\.0\.[0-9]+'
expect 'forward via wan open'
expect 'forward routed straight closed'
expect 'flood ran'
expect 'flood got in 0'
expect 'after the flood closed'
expect 'forward after the events open'
expect 'lease iptables programs 1 \(1 iptables-restore\)'
echo PASS
