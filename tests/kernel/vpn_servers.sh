#!/bin/bash
# The router's VPN servers with real sessions on the full kernel, one guest for both.
# PPPoE: the LAN client dials the router's PPPoE server (Debian's pppd with its PPPoE plugin)
# as a user of pppoeserver_chaps, gets an address of the pool, pings the router and the ISP
# through the link and is in the connection list; a wrong password is refused; hanging up
# takes it off the list and adds its totals. PPTP: a client in the ISP's namespace (pptp)
# connects to the router's PPTP server on the WAN address and reaches the LAN client.
source "$(dirname "$0")/../sandbox/sandbox_common.bash"

read -r -d '' ROUTER <<'EOF2' || true
mknod /dev/ppp c 108 0
service devinit start >/dev/null 2>&1
service sysinit start >/dev/null 2>&1
service post_sysinit start >/dev/null 2>&1
for kv in pppoeserver_enabled=1 pppoeserver_interface=br0 pppoeserver_pool=192.168.1.200 \
	pppoeserver_clcount=10 pppoeserver_sessionlimit=2 pppoeserver_mtu=1492 pppoeserver_mru=1492 \
	pppoeserver_lcpechoint=10 pppoeserver_lcpechofail=5 pppoeserver_idle=0 \
	"pppoeserver_chaps=alice:s3cret:0.0.0.0:on mallory:x:0.0.0.0:off" \
	pptpd_enable=1 pptpd_conn=4 pptpd_lip=192.168.1.1 pptpd_rip=192.168.1.210-219 "pptpd_auth=bob * pw2 *"; do
	nvram set "$kv"
done
service init_start start >/dev/null 2>&1
for i in $(seq 120); do [ "$(nvram get wanup)" = 1 ] && pidof pppoe-server >/dev/null && break; sleep 0.5; done
# The boot environment's start of the other services.
service pptpd start >/dev/null 2>&1
sleep 2
echo "servers: pppoe-server $(pidof pppoe-server >/dev/null && echo up) pptpd $(pidof pptpd >/dev/null && echo up)"
# A PPPoE client on the LAN: its own link hooks, not the router's.
dial() {
	sandbox-lan sh -c "mknod /dev/ppp c 108 0 2>/dev/null; ip link set eth0 up
		exec timeout 90 pppd plugin rp-pppoe.so nic-eth0 user $1 password $2 noauth nodetach noipdefault \
			defaultroute ip-up-script /bin/true ip-down-script /bin/true maxfail 1 linkname lanclient"
}
dial alice s3cret >/tmp/client.log 2>&1 &
client=$!
for i in $(seq 60); do sandbox-lan ip -4 -o addr show ppp0 2>/dev/null | grep -q inet && break; sleep 0.5; done
echo "client: $(sandbox-lan ip -4 -o addr show ppp0 | awk '{print $4, $5, $6}')"
sandbox-lan ping -c 2 -W 3 192.168.1.1 >/dev/null && echo "client reaches the router"
sandbox-lan ping -c 2 -W 3 10.99.0.1 >/dev/null && echo "client reaches the isp"
for i in $(seq 20); do [ -s /tmp/pppoe_connected ] && break; sleep 0.5; done
echo "connected: $(tr '\t' '|' < /tmp/pppoe_connected | cut -d'|' -f2-)"
sandbox-lan sh -c 'kill $(head -n 1 /var/run/ppp-lanclient.pid)'
wait $client
for i in $(seq 40); do [ -s /tmp/pppoe_connected ] || break; sleep 0.5; done
echo "after hang-up: $(wc -l < /tmp/pppoe_connected) lines; totals of $(awk -F '\t\t' '{print $4}' /tmp/pppoe_peer.db)"
dial alice wrong >/tmp/wrong.log 2>&1
echo "wrong password: status $?"
# PPTP from the ISP's side to the router's WAN address.
wan=$(nvram get wan_ipaddr)
sandbox-lan sh -c 'ip addr add 192.168.1.50/24 dev eth0'
sandbox-isp sh -c "mknod /dev/ppp c 108 0 2>/dev/null
	exec pptp $wan user bob password pw2 noauth nodetach ip-up-script /bin/true ip-down-script /bin/true" >/tmp/pptp.log 2>&1 &
for i in $(seq 60); do sandbox-isp ip -4 -o addr show ppp0 2>/dev/null | grep -q inet && break; sleep 0.5; done
echo "pptp client: $(sandbox-isp ip -4 -o addr show ppp0 | awk '{print $4, $5, $6}')"
sandbox-isp ip route add 192.168.1.50/32 dev ppp0
sandbox-isp ping -c 2 -W 3 192.168.1.50 >/dev/null && echo "pptp client reaches the lan"
echo "pptp connected: $(cut -d' ' -f2- /tmp/pptp_connected)"
# What the clients said, for a failing run.
sed 's/^/log: /' /tmp/client.log /tmp/wrong.log /tmp/pptp.log
true
EOF2

out=$(sb --kernel "$ROUTER" 2>&1) || fail "the guest or the sandbox failed (status $?)"
[ -n "${KERNEL_VERBOSE:-}" ] && echo "$out"
expect 'servers: pppoe-server up pptpd up'
expect 'client: 192\.168\.1\.20[0-9] peer 192\.168\.1\.1/32'
expect 'client reaches the router'
expect 'client reaches the isp'
expect 'connected: ppp[0-9]+\|192\.168\.1\.20[0-9]\|alice'
expect 'after hang-up: 0 lines; totals of alice'
grep -qxE 'wrong password: status (1[0-9]|[1-9])' <<<"$out" || fail "the wrong password was not refused"
expect 'pptp client: 192\.168\.1\.21[0-9] peer 192\.168\.1\.1/32'
expect 'pptp client reaches the lan'
expect 'pptp connected: ppp[0-9]+ 192\.168\.1\.21[0-9] .*bob'
echo "vpn_servers: 1 passed, 0 failed"
