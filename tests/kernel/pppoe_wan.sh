#!/bin/bash
# A PPPoE WAN end to end on the full kernel. The ISP runs pppoe-server (CHAP, an address pool,
# its own DNS server given to the peer); the router boots on an empty store with wan_proto=pppoe
# and the user's credentials, and its pppd dials with the options file the WAN start wrote. The
# link comes up as ppp0, pppd's link-up hook brings the WAN up (address, default route, the ISP's
# DNS server, NAT to the link's address), and the LAN client reaches the ISP's end of the link
# with the router's link address as its source. When the ISP drops the session, link-down runs
# and pppd dials again; the new link serves the LAN the same way.
source "$(dirname "$0")/../sandbox/sandbox_common.bash"

read -r -d '' ROUTER <<'EOF2' || true
mknod /dev/ppp c 108 0
sandbox-isp sh -c '
	mknod /dev/ppp c 108 0
	printf "\"alice\" * \"s3cret\" *\n" > /etc/ppp/chap-secrets
	printf "require-chap\nms-dns 10.99.0.1\nms-dns 10.99.0.53\nlcp-echo-interval 1\nlcp-echo-failure 3\n" > /tmp/server-options
	pppoe-server -I eth0 -L 10.64.0.1 -R 10.64.0.10 -N 4 -O /tmp/server-options'
service devinit start >/dev/null 2>&1
service sysinit start >/dev/null 2>&1
service post_sysinit start >/dev/null 2>&1
for kv in wan_proto=pppoe ppp_username=alice ppp_passwd=s3cret; do nvram set "$kv"; done
service init_start start >/dev/null 2>&1
ups() { grep -c "WAN is up" /tmp/.sandbox/log; }
wait_up() {
	for i in $(seq 120); do
		[ "$(ups)" -ge "$1" ] && [ -e /tmp/ppp/link ] && [ "$(nvram get wanup)" = 1 ] && return 0
		sleep 0.5
	done
	return 1
}
# The LAN client's side, and the ISP's end of the link telling whom it sees.
sandbox-lan sh -c 'ip addr add 192.168.1.50/24 dev eth0 && ip route add default via 192.168.1.1'
reach() {
	sandbox-isp sh -c 'rm -f /tmp/saw; timeout 20 python3 -c "
import socket
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind((\"10.64.0.1\", 8080)); s.listen(1)
c, a = s.accept(); print(a[0]); c.close()
" > /tmp/saw 2>&1 &'
	for i in $(seq 20); do
		sandbox-lan timeout 5 python3 -c 'import socket; socket.create_connection(("10.64.0.1", 8080), 3).close()' 2>/dev/null && break
		sleep 0.5
	done
	sleep 0.5
	echo "$1: isp saw $(sandbox-isp cat /tmp/saw)"
}
report() {
	echo "$1: wanup=$(nvram get wanup) link=$(cat /tmp/ppp/link) pppoe_ifname=$(nvram get pppoe_ifname) wan_ipaddr=$(nvram get wan_ipaddr) wan_gateway=$(nvram get wan_gateway)"
	ip -4 -o addr show dev ppp0 | awk -v w="$1" '{print w ": ppp0 " $4 " " $5 " " $6}'
	ip -4 route show default | sed "s/^/$1: route /"
	echo "$1: dns $(nvram get wan_get_dns)"
	iptables -t nat -S POSTROUTING | grep -- '-o ppp0' | sed "s/^/$1: nat /"
	reach "$1"
}
wait_up 1 || echo "first link did not come up"
echo "options: $(grep -c -x -e 'plugin /usr/lib/rp-pppoe.so' -e 'nic-ixp1' -e "user 'alice'" -e persist /tmp/ppp/options.pppoe)"
grep -q s3cret /tmp/.sandbox/log && echo "password logged"
report first
# The ISP drops the session: link-down, then pppd's own redial.
sandbox-isp sh -c 'kill $(pidof pppd)'
for i in $(seq 60); do [ -e /tmp/ppp/link ] || break; sleep 0.2; done
wait_up 2 || echo "second link did not come up"
report second
echo "pppd processes: $(pidof pppd | wc -w)"
EOF2

out=$(sb --kernel "$ROUTER" 2>&1) || fail "the guest or the sandbox failed (status $?)"
[ -n "${KERNEL_VERBOSE:-}" ] && echo "$out"
expect 'options: 4'
grep -q 'password logged' <<<"$out" && fail "the PPP password reached the log"
for w in first second; do
	expect "$w: wanup=1 link=ppp0 pppoe_ifname=ppp0 wan_ipaddr=10\.64\.0\.1[0-3] wan_gateway=10\.64\.0\.1"
	expect "$w: ppp0 10\.64\.0\.1[0-3] peer 10\.64\.0\.1/32"
	expect "$w: route default via 10\.64\.0\.1 dev ppp0 ?"
	expect "$w: dns 10\.99\.0\.1 10\.99\.0\.53"
	expect "$w: nat -A POSTROUTING -s 192\.168\.1\.0/24 -o ppp0 -j SNAT --to-source 10\.64\.0\.1[0-3]"
	addr=$(sed -n "s/^$w: ppp0 \([0-9.]*\) .*/\1/p" <<<"$out")
	expect "$w: isp saw $addr"
done
expect 'pppd processes: 1'
echo "pppoe_wan: 1 passed, 0 failed"
