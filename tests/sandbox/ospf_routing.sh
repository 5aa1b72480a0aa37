#!/bin/bash
# Dynamic routing for real: `service zebra start` with `wk_mode` ospf runs zebra and ospfd (Debian's
# FRR) on the files it generated, an FRR instance on the ISP side announces a network, the two
# become OSPF neighbours and the router learns the ISP's route; `service zebra stop` ends every
# routing daemon. The routers' own timers set the pace: the adjacency takes about 45 seconds.
source "$(dirname "$0")/sandbox_common.bash"
[[ -x /usr/lib/frr/ospfd ]] || fail "FRR is not installed (tools/install-deps)"

read -r -d '' ROUTER <<'EOF' || true
for s in devinit sysinit post_sysinit lan; do service $s start >/dev/null 2>&1; done
ip addr add 10.99.0.2/24 dev ixp1
ip link set ixp1 up
for kv in wan_proto=static wan_ifname=ixp1 wan_ipaddr=10.99.0.2 wan_netmask=255.255.255.0 wk_mode=ospf; do
	nvram set "$kv"
done
# Debian's FRR reads /etc/frr/<daemon>.conf (the board's daemons read the files in /tmp) and runs
# from /usr/lib/frr; its integrated frr.conf would take the place of the daemons' own files.
mkdir -p /etc/frr /var/run/frr /var/log/frr
chown frr:frr /var/run/frr /var/log/frr
rm -f /etc/frr/frr.conf
sed -i '/integrated-vtysh-config/d' /etc/frr/vtysh.conf
for d in zebra ospfd; do ln -sf /tmp/$d.conf /etc/frr/$d.conf; done
export PATH=$PATH:/usr/lib/frr
service zebra start >/dev/null 2>&1
for d in zebra ospfd watchfrr; do pidof $d >/dev/null && echo "running: $d"; done
sandbox-isp sh -c '
mkdir -p /tmp/frr /var/run/frr
chown frr:frr /var/run/frr /tmp/frr
printf "router ospf\n ospf router-id 10.99.0.1\n network 10.99.0.0/24 area 0.0.0.0\n network 172.16.5.0/24 area 0.0.0.0\n" >/tmp/frr/ospfd.conf
: >/tmp/frr/zebra.conf
ip addr add 172.16.5.1/24 dev lo
/usr/lib/frr/zebra -d -f /tmp/frr/zebra.conf 2>/dev/null
/usr/lib/frr/ospfd -d -f /tmp/frr/ospfd.conf 2>/dev/null'
for _ in $(seq 90); do
	vtysh -c 'show ip route ospf' 2>/dev/null | grep -q '172\.16\.5\.1/32.*via 10\.99\.0\.1' && break
	sleep 1
done
vtysh -c 'show ip route ospf' 2>/dev/null | grep -o '172\.16\.5\.1/32 .* via 10\.99\.0\.1, ixp1' | sed 's/ \[.*\]//'
ip route show 172.16.5.1 | grep -q 'via 10.99.0.1 dev ixp1' && echo "in the kernel's table"
service zebra stop >/dev/null 2>&1
for d in zebra ospfd watchfrr; do pidof $d >/dev/null && echo "still running: $d"; done
echo done
EOF

out=$(sb "$ROUTER" 2>&1)
[[ -z ${SHOW:-} ]] || echo "$out"
expect 'running: zebra'
expect 'running: ospfd'
expect 'running: watchfrr'
expect '172\.16\.5\.1/32 via 10\.99\.0\.1, ixp1'
expect "in the kernel's table"
grep -q '^still running' <<<"$out" && fail "a routing daemon outlived the stop"
expect done
echo "ospf_routing: 1 passed, 0 failed"
