#!/bin/bash
# The WAN as a DHCP client of the sandbox's ISP, for real: `service wan_boot start` runs
# busybox udhcpc, the lease lands in the settings, on ixp1, in the default route and in the
# resolver files; a renew with new DNS servers rewrites the resolver files; a DHCP server that
# offers a hostile domain and a broadcast router changes nothing it should not (the route
# stays, nothing runs); `service wan
# stop` ends the client without a release (the ISP keeps the address for the next start) and
# takes the port down, so no route is left. Then a static WAN comes up without a client.
source "$(dirname "$0")/sandbox_common.bash"

read -r -d '' ROUTER <<'EOF2' || true
for kv in wan_proto=dhcp wan_ifname=ixp1 lan_ifname=br0 lan_ipaddr=192.168.7.1 lan_netmask=255.255.255.0 \
	lan_gateway=0.0.0.0 ipv6_enable=0 mtu_enable=0 wan_mtu=1500 et0macaddr=00:11:22:33:44:50 wan_hostname=rtr; do
	nvram set "$kv"
done
wait_key() { for i in $(seq 100); do [ "$(nvram get "$1")" = "$2" ] && return 0; sleep 0.1; done; echo "timeout: $1"; }
wait_log() { for i in $(seq 100); do grep -q "$1" /tmp/.sandbox/log && return 0; sleep 0.1; done; echo "timeout: $1"; }
isp_dhcp() {
	sandbox-isp "kill \$(pidof dnsmasq); while pidof dnsmasq >/dev/null; do sleep 0.05; done
		dnsmasq --conf-file=/dev/null --pid-file= --user=root --group=root --bind-interfaces \
		--interface=eth0 --except-interface=lo --listen-address=10.99.0.1 --no-resolv --no-hosts \
		--dhcp-range=10.99.0.100,10.99.0.150,255.255.255.0,1h --dhcp-authoritative \
		--dhcp-leasefile=/var/lib/misc/dnsmasq.leases --log-facility=/var/log/dnsmasq.log $1 \
		</dev/null >/dev/null 2>&1"
}
show() {
	for k in wan_ipaddr wan_netmask wan_gateway wan_get_dns wan_get_domain wan_lease dhcpc_done wanup wan_iface; do
		echo "$1 set: $k=$(nvram get $k)"
	done
	ip -4 -o addr show ixp1 | awk -v p="$1" '{print p, "addr:", $4}'
	ip -o link show ixp1 | grep -q 'state UP\|,UP' && echo "$1 link: up" || echo "$1 link: down"
	ip route show default | sed "s/^/$1 route: /"
	sed "s/^/$1 dnsmasq: /" /tmp/resolv.dnsmasq
	sed "s/^/$1 resolv: /" /tmp/resolv.conf
}
isp_dhcp "--dhcp-option=option:router,10.99.0.1 --dhcp-option=option:dns-server,10.99.0.1 --dhcp-option=option:domain-name,isp.test"
service wan_boot start 2>/dev/null
wait_key dhcpc_done 1
show bound
[ -s /tmp/udhcpc.expires ] && echo "expires written"

isp_dhcp "--dhcp-option=option:router,10.99.0.1 --dhcp-option=option:dns-server,10.99.0.53,10.99.0.54 --dhcp-option=option:domain-name,isp.test"
nvram unset dhcpc_done
kill -USR1 "$(cat /var/run/udhcpc.pid)"
wait_key dhcpc_done 1
show renew

isp_dhcp "--dhcp-option=option:router,255.255.255.255 --dhcp-option=option:dns-server,10.99.0.53,10.99.0.54 --dhcp-option=15,'x\$(touch /tmp/pwned);y'"
nvram unset dhcpc_done
kill -USR1 "$(cat /var/run/udhcpc.pid)"
wait_log "lease value router=255.255.255.255 refused"
wait_key dhcpc_done 1
show hostile
[ -e /tmp/pwned ] && echo "hostile domain ran" || echo "hostile domain ran nothing"

service wan stop
show stopped
pidof udhcpc >/dev/null && echo "udhcpc still runs" || echo "udhcpc gone"
sandbox-isp cat /var/log/dnsmasq.log | grep -c DHCPRELEASE | sed 's/^/releases: /'

for kv in wan_proto=static wan_ipaddr=10.99.0.7 wan_netmask=255.255.255.0 wan_gateway=10.99.0.1 wan_dns=10.99.0.1; do
	nvram set "$kv"
done
service wan_boot start 2>/dev/null
show static
pidof udhcpc >/dev/null && echo "static: udhcpc runs" || echo "static: no client"
ping -c1 -W2 10.99.0.1 >/dev/null && echo "static: ISP reachable"
grep 'WAN is up' /tmp/.sandbox/log | tail -1 | cut -d' ' -f2- # without its time stamp
EOF2

out=$(sb "$ROUTER" 2>&1)
[ -n "${WAN_DEBUG:-}" ] && echo "$out"
addr='10\.99\.0\.1[0-5][0-9]'
expect "bound set: wan_ipaddr=$addr"
expect 'bound set: wan_netmask=255.255.255.0'
expect 'bound set: wan_gateway=10.99.0.1'
expect 'bound set: wan_get_dns=10.99.0.1'
expect 'bound set: wan_get_domain=isp.test'
expect 'bound set: wan_lease=3600'
expect 'bound set: dhcpc_done=1'
expect 'bound set: wanup=1'
expect 'bound set: wan_iface=ixp1'
expect "bound addr: $addr/24"
expect 'bound route: default via 10.99.0.1 dev ixp1 ?'
expect 'bound dnsmasq: nameserver 10.99.0.1'
expect 'bound resolv: nameserver 10.99.0.1'
expect 'expires written'
expect 'renew set: wan_get_dns=10.99.0.53 10.99.0.54'
[ "$(grep '^renew dnsmasq: ' <<<"$out")" = 'renew dnsmasq: nameserver 10.99.0.53
renew dnsmasq: nameserver 10.99.0.54' ] || fail "renew resolver: $out"
expect 'hostile set: wan_gateway=10.99.0.1'
# udhcpc itself replaces a domain that is no host name by "bad"; the lease events' own check
# of the text is in the unit tests
expect 'hostile set: wan_get_domain=bad'
expect 'hostile route: default via 10.99.0.1 dev ixp1 ?'
expect 'hostile domain ran nothing'
expect 'stopped set: wanup=0'
expect 'stopped link: down'
grep -q '^stopped route:' <<<"$out" && fail "route left after stop: $out"
expect 'udhcpc gone'
expect 'releases: 0'
expect 'static set: wanup=1'
expect 'static addr: 10.99.0.7/24'
expect 'static route: default via 10.99.0.1 dev ixp1 ?'
expect 'static: no client'
expect 'static: ISP reachable'
expect 'wan: WAN is up. IP: 10.99.0.7'
grep -q timeout <<<"$out" && fail "a wait timed out: $out"
echo "wan_dhcp: 1 passed, 0 failed"
