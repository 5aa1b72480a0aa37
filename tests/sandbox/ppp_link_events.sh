#!/bin/bash
# pppd's link events on a real kernel: a tun device stands for ppp0 (local and peer address) and
# pppd's hooks are called as pppd calls them, through /tmp/ppp/ip-up and ip-down (links to
# /sbin/rc) with pppd's arguments and environment. Link-up records the addresses, DNS servers and
# link file and brings the WAN up with the default route via the peer; link-down adds the byte
# counts to the 64-bit totals, removes the link file and, for an L2TP tunnel, gives the default
# route back to the carrier. The redial daemon runs `service wan_redial start` (a stand-in here)
# while no link file exists and stops trying once it appears.
source "$(dirname "$0")/sandbox_common.bash"

read -r -d '' ROUTER <<'EOF2' || true
mkdir -p /dev/net && mknod /dev/net/tun c 10 200
ip link set ixp1 up && ip addr add 10.99.0.2/24 dev ixp1
ip tuntap add ppp0 mode tun
ip link set ppp0 up && ip addr add 203.0.113.20 peer 203.0.113.1 dev ppp0
for kv in wan_proto=pppoe wan_ifname=ixp1 ppp_traffic=1 ppp_byte_in=4294967296 ppp_byte_out=7; do
	nvram set "$kv"
done
mkdir -p /tmp/ppp && ln -s /sbin/rc /tmp/ppp/ip-up && ln -s /sbin/rc /tmp/ppp/ip-down
env IFNAME=ppp0 IPLOCAL=203.0.113.20 IPREMOTE=203.0.113.1 DNS1=198.51.100.53 DNS2=198.51.100.54 \
	/tmp/ppp/ip-up ppp0 /dev/ttyS0 0 203.0.113.20 203.0.113.1
echo "ipup exit $?"
for k in wan_ipaddr wan_gateway wan_get_dns pppoe_ifname wanup; do echo "$k=$(nvram get $k)"; done
echo "link=$(cat /tmp/ppp/link)"
ip -4 route show default | sed 's/^/up route: /'
grep nameserver /tmp/resolv.conf | sed 's/^/resolv: /'
env IFNAME=ppp0 BYTES_RCVD=10 BYTES_SENT=4294967296 /tmp/ppp/ip-down ppp0 /dev/ttyS0 0 203.0.113.20 203.0.113.1
echo "ipdown exit $?"
for k in ppp_byte_in ppp_byte_out pppoe_ifname; do echo "$k=$(nvram get $k)"; done
[ -e /tmp/ppp/link ] && echo "link file kept" || echo "link file removed"

# An L2TP tunnel over the DHCP carrier: link-down hands the default route back to it.
for kv in wan_proto=l2tp l2tp_server_ip=10.99.0.1 wan_gateway_buf=10.99.0.1; do nvram set "$kv"; done
env IFNAME=ppp0 IPLOCAL=203.0.113.20 IPREMOTE=203.0.113.1 /tmp/ppp/ip-up ppp0 /dev/ttyS0 0
echo "l2tp_get_ip=$(nvram get l2tp_get_ip)"
env IFNAME=ppp0 /tmp/ppp/ip-down ppp0 /dev/ttyS0 0
ip -4 route show default | sed 's/^/down route: /'

# The redial daemon with a stand-in for the controller.
printf '#!/bin/sh\necho "$*" >> /tmp/redial_calls\n' > /tmp/fake_service && chmod 755 /tmp/fake_service
rm -f /tmp/ppp/link
nvram set ppp_redialperiod=1
# Its start returns at once even to a caller that reads its output to the end.
timeout 10 sh -c 'x=$(SERVICE_BIN=/tmp/fake_service service redial start 2>&1)' && echo "redial start returned"
sleep 3.5
before=$(wc -l < /tmp/redial_calls)
echo "redial calls without link: $before"
sort -u /tmp/redial_calls | sed 's/^/redial ran: /'
touch /tmp/ppp/link
sleep 0.2; linked=$(wc -l < /tmp/redial_calls)
sleep 3
echo "redial calls while linked: $(( $(wc -l < /tmp/redial_calls) - linked ))"
pidof redial >/dev/null && echo "redial running"
service redial stop
pidof redial >/dev/null && echo "redial still running" || echo "redial stopped"
EOF2

out=$(sb "$ROUTER" 2>&1)
[ -n "${PPP_CHECK_VERBOSE:-}" ] && echo "$out"
expect 'ipup exit 0'
expect 'wan_ipaddr=203.0.113.20'
expect 'wan_gateway=203.0.113.1'
expect 'wan_get_dns=198.51.100.53 198.51.100.54'
expect 'pppoe_ifname=ppp0'
expect 'wanup=1'
expect 'link=ppp0'
expect 'up route: default via 203.0.113.1 dev ppp0( linkdown)? ?'
expect 'resolv: nameserver 198.51.100.53'
expect 'ipdown exit 1'
expect 'ppp_byte_in=4294967306'
expect 'ppp_byte_out=4294967303'
expect 'pppoe_ifname='
expect 'link file removed'
expect 'l2tp_get_ip=203.0.113.20'
expect 'down route: default via 10.99.0.1 dev ixp1 ?'
grep -qE '^redial calls without link: [23]$' <<<"$out" || fail "redial without link: $out"
expect 'redial start returned'
expect 'redial ran: wan_redial start'
expect 'redial calls while linked: 0'
expect 'redial running'
expect 'redial stopped'
echo "ppp_link_events: 1 passed, 0 failed"
