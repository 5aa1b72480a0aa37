#!/bin/bash
# A hostile ISP against a booted router: a scripted DHCP server hands the real busybox udhcpc
# one bad lease after the other, by renewal, and then pppd's link-up event gets the same values.
# After each: the WAN keeps its good address, the filter keeps every rule it had (nothing was
# reloaded for a lease it refused), no route to a LAN address leaves by the WAN port, the
# default route stays on the WAN, and no on-link route to another segment appears.
source "$(dirname "$0")/sandbox_common.bash"

read -r -d '' ROUTER <<'EOF2' || true
good='{"ip": "10.99.0.150", "subnet": "255.255.255.0", "router": ["10.99.0.1"], "dns": ["10.99.0.1"]}'
filter() { iptables-save -t filter | grep -v '^#' | sed 's/\[[0-9]*:[0-9]*\]//'; }
offer() { sandbox-isp /bin/sh -c 'printf %s "$0" > /tmp/offer' "$1"; }
# The hook and what it runs are gone: the event is over.
settle() {
	for i in $(seq 100); do
		ps -eo args= | grep -qE '^(/tmp/udhcpc|/sbin/rc|service udhcpc|/[a-z/]*service udhcpc)' || return 0
		sleep 0.1
	done
	echo "timeout: event"
}
# A renewal, over when the event has said something about the lease (every hostile case is
# logged; the good lease writes the expiry file) and its processes are gone.
said() { grep -c 'udhcpc: ' /tmp/.sandbox/log || true; }
renew() {
	n=$(said)
	rm -f /tmp/udhcpc.expires
	kill -USR1 "$(cat /var/run/udhcpc.pid)"
	for i in $(seq 150); do [ "$(said)" -gt "$n" ] || [ -s /tmp/udhcpc.expires ] && break; sleep 0.1; done
	[ "$(said)" -gt "$n" ] || [ -s /tmp/udhcpc.expires ] || echo "timeout: no event"
	settle
}
# What each case must leave as it was.
state() {
	echo "wan=$(nvram get wan_ipaddr)/$(nvram get wan_netmask) gw=$(nvram get wan_gateway)" \
		"port=$(ip -4 -o addr show ixp1 | awk '{printf "%s ", $4}')"
	for a in 192.168.1.77 192.168.1.200; do
		echo "to $a: $(ip -4 route get $a | head -1 | grep -o 'dev [a-z0-9]*')"
	done
	echo "default: $(ip route show default)"
	echo "segment: [$(ip route show 198.51.100.0/24)]"
	if [ "$(filter)" = "$baseline" ]; then echo "filter: kept"; else
		echo "filter: changed"; echo "$baseline" >/tmp/base; filter | diff /tmp/base - | head -5; fi
}

sandbox-isp /bin/sh -c 'kill $(pidof dnsmasq); while pidof dnsmasq >/dev/null; do sleep 0.05; done
	python3 -c "$0" /tmp/offer eth0 10.99.0.1 </dev/null >/tmp/dhcpd.log 2>&1 &' "$(cat @SRC@/tests/sandbox/scripted_dhcpd.py)"
offer "$good"
service devinit start 2>/dev/null
service sysinit start 2>/dev/null
service post_sysinit start 2>/dev/null
nvram set lan_ipaddr=192.168.1.1 lan_netmask=255.255.255.0 >/dev/null 2>&1
service init_start start >/dev/null 2>&1
for i in $(seq 150); do [ "$(nvram get dhcpc_done)" = 1 ] && break; sleep 0.1; done
settle
baseline=$(filter)
echo "baseline rules: $(echo "$baseline" | grep -c '^-A')"
echo "good: $(state | head -1)"

while IFS='|' read -r name lease; do
	offer "$lease"
	renew
	state | sed "s/^/$name: /"
done <<'CASES'
zero|{"ip": "0.0.0.0", "subnet": "0.0.0.0", "router": ["10.99.0.1"], "classless": [["198.51.100.0/24", "0.0.0.0"]]}
lan-gateway|{"ip": "10.99.0.150", "subnet": "255.255.255.0", "router": ["192.168.1.50"], "dns": ["10.99.0.1"]}
lan-route|{"ip": "10.99.0.150", "subnet": "255.255.255.0", "router": ["10.99.0.1"], "dns": ["10.99.0.1"], "classless": [["192.168.1.128/25", "10.99.0.1"]]}
lan-host-route|{"ip": "10.99.0.150", "subnet": "255.255.255.0", "router": ["10.99.0.1"], "dns": ["10.99.0.1"], "routes": [["192.168.1.77", "10.99.0.1"]]}
lan-address|{"ip": "192.168.1.77", "subnet": "255.255.255.0", "router": ["10.99.0.1"]}
loopback|{"ip": "127.0.0.9", "subnet": "255.0.0.0", "router": ["10.99.0.1"]}
broadcast|{"ip": "255.255.255.255", "subnet": "255.255.255.0", "router": ["10.99.0.1"]}
mask-zero|{"ip": "10.99.0.151", "subnet": "0.0.0.0", "router": ["10.99.0.1"]}
CASES
grep -c 'udhcpc: lease address' /tmp/.sandbox/log | sed 's/^/refused addresses: /'

# The same values from a PPP peer, on a link as pppd would have made it (local address and
# peer; the kernel here has neither PPP nor tun, so a veth stands in).
offer "$good"
renew
nvram set wan_proto=pppoe >/dev/null 2>&1
ip link add ppp0 type veth peer name ppp0peer
ip addr add 203.0.113.20 peer 203.0.113.1 dev ppp0
ip link set ppp0peer up
ip link set ppp0 up
env IFNAME=ppp0 IPLOCAL=203.0.113.20 IPREMOTE=203.0.113.1 DNS1=10.99.0.1 service ipup main ppp0 >/dev/null 2>&1
baseline=$(filter)
echo "ppp good: $(ip route show default)"
while IFS='|' read -r name local remote dns; do
	env IFNAME=ppp0 IPLOCAL="$local" IPREMOTE="$remote" DNS1="$dns" service ipup main ppp0 >/dev/null 2>&1
	echo "ppp $name: wan=$(nvram get wan_ipaddr) gw=$(nvram get wan_gateway) dns=$(nvram get wan_get_dns)"
	for a in 192.168.1.50 192.168.1.77; do
		echo "ppp $name: to $a: $(ip -4 route get $a | head -1 | grep -o 'dev [a-z0-9]*')"
	done
	echo "ppp $name: default: $(ip route show default)"
	[ "$(filter)" = "$baseline" ] && echo "ppp $name: filter: kept" || echo "ppp $name: filter: changed"
done <<'CASES'
zero|0.0.0.0|203.0.113.1|10.99.0.1
lan-peer|203.0.113.20|192.168.1.50|10.99.0.1
lan-address|192.168.1.50|203.0.113.1|10.99.0.1
router-address|192.168.1.1|203.0.113.1|10.99.0.1
loopback|127.0.0.1|203.0.113.1|127.0.0.1
broadcast|255.255.255.255|203.0.113.1|255.255.255.255
CASES
EOF2

out=$(sb "${ROUTER//@SRC@/$src}" 2>&1)
[[ -z ${SHOW:-} ]] || echo "$out"
grep -q timeout <<<"$out" && fail "a wait timed out"
expect 'baseline rules: [1-9][0-9]*'
expect 'good: wan=10.99.0.150/255.255.255.0 gw=10.99.0.1 port=10.99.0.150/24 '
for c in zero lan-gateway lan-route lan-host-route lan-address loopback broadcast mask-zero; do
	expect "$c: wan=10.99.0.150/255.255.255.0 gw=10.99.0.1 port=10.99.0.150/24 "
	for a in 192.168.1.77 192.168.1.200; do
		expect "$c: to $a: dev br0"
	done
	expect "$c: default: default via 10.99.0.1 dev ixp1 ?"
	expect "$c: segment: \[\]"
	expect "$c: filter: kept"
done
expect 'refused addresses: 5'
expect 'ppp good: default via 203.0.113.1 dev ppp0 ?'
for c in zero lan-peer lan-address router-address loopback broadcast; do
	expect "ppp $c: wan=203.0.113.20 gw=203.0.113.1 dns=10.99.0.1"
	expect "ppp $c: to 192.168.1.50: dev br0"
	expect "ppp $c: to 192.168.1.77: dev br0"
	expect "ppp $c: default: default via 203.0.113.1 dev ppp0 ?"
	expect "ppp $c: filter: kept"
done
echo "wan_hostile_peers: 1 passed, 0 failed"
