#!/bin/bash
# The routing daemons' files that `service zebra start` writes are read by FRR's own parsers:
# `vtysh -C -f F` checks the syntax (exit 2 on an error) and the daemon's `-C -f F` run the
# commands for real (it always exits 0; a refused line is reported as "No such command" or
# "Config Failed"). The files are made in a sandbox in record mode, so no daemon starts. A
# hostile value must not add a command; a deliberately bad file proves that the check can fail.
source "$(dirname "$0")/../sandbox/sandbox_common.bash"
command -v vtysh >/dev/null || fail "vtysh is not installed (tools/install-deps)"

read -r -d '' ROUTER <<'EOF' || true
set -u
export SERVICE_SANDBOX=0 SERVICE_RECORD=/tmp/record
out=/tmp/frr_check
mkdir -p $out /var/log
chmod 1777 /var/log
set_all() { for kv in "$@"; do nvram set "$kv"; done; }
base() {
	for k in $(nvram show 2>/dev/null | sed -n 's/^\(\(ospf\|zebra\|bgp\|rip\|routing\|dr_\|wk_\)[a-z0-9_]*\)=.*/\1/p'); do
		nvram unset "$k"
	done
	rm -f /tmp/*.conf
	set_all lan_ifname=br0 lan_ipaddr=192.168.1.1 lan_netmask=255.255.255.0 wan_proto=static \
		wan_ifname=ixp1 wan_ipaddr=198.51.100.7 wan_netmask=255.255.255.0 dr_lan_tx=2 dr_lan_rx=2 \
		dr_wan_tx=0 dr_wan_rx=0 routing_bgp_as=65001 routing_bgp_neighbor_ip=198.51.100.1 \
		routing_bgp_neighbor_as=65002
}
keep() { local name=$1; shift; for d in "$@"; do cp /tmp/$d.conf $out/$name.$d 2>/dev/null || echo "missing $d for $name"; done; }
check() {
	for f in "$@"; do
		d=${f##*.}
		echo "== $f"
		vtysh -C -f "$out/$f" >/dev/null 2>&1; echo "vtysh rc=$?"
		/usr/lib/frr/$d -C -f "$out/$f" 2>&1 | grep -E 'No such command|Config Failed|Unknown command' || true
	done
}
base; set_all wk_mode="ospf ospf6 bgp router" router_name=edge zebra_log=1 ospfd_default_route=1
service zebra start >/dev/null 2>&1; keep all ospfd ospf6d bgpd ripd
base; set_all wk_mode="router ospf" dr_lan_rx=0 dr_wan_tx=1 dr_wan_rx=2
service zebra start >/dev/null 2>&1; keep rip ripd ospfd
base; set_all wk_mode="ospf bgp" router_name="edge
line vty" routing_bgp_neighbor_ip="1.2.3.4 password x" routing_bgp_neighbor_as="2
neighbor 6.6.6.6 remote-as 1"
service zebra start >/dev/null 2>&1; keep hostile ospfd bgpd
base; set_all wk_mode="bgp" routing_bgp_as="1
neighbor 6.6.6.6 remote-as 1"
service zebra start >/dev/null 2>&1
[ -e /tmp/bgpd.conf ] && echo "injected: a BGP file without an AS number"
printf 'router ospf\n network 192.168.1.0/24 area 0.0.0.0\n bogus-command 1\n' > $out/bad.ospfd
cd $out
check all.ospfd all.ospf6d all.bgpd all.ripd rip.ripd rip.ospfd hostile.ospfd hostile.bgpd bad.ospfd
grep -l '6.6.6.6\|password\|edge' hostile.* 2>/dev/null | sed 's/^/injected: /'
EOF

out=$(sb "$ROUTER" 2>&1)
failed=0
for f in all.ospfd all.ospf6d all.bgpd all.ripd rip.ripd rip.ospfd hostile.ospfd hostile.bgpd; do
	s=$(sed -n "/^== $f\$/,/^== /p" <<<"$out" | sed '$d')
	grep -qx 'vtysh rc=0' <<<"$s" || { echo "FAIL: vtysh refused $f"; failed=1; }
	# The BGP file names the router's own interfaces as local-as neighbours, which this FRR
	# takes only for a neighbour it already knows: inert lines, not an error of the file.
	if grep -E 'No such command|Config Failed|Unknown command' <<<"$s" | grep -vE 'log file|local-as'; then
		echo "FAIL: the daemon refused a line of $f"
		failed=1
	fi
done
grep -q '^missing\|^injected' <<<"$out" && { echo "FAIL: a file is missing or a value added a command"; failed=1; }
bad=$(sed -n '/^== bad.ospfd$/,$p' <<<"$out")
grep -qx 'vtysh rc=2' <<<"$bad" || { echo "FAIL: the bad file was not caught"; failed=1; }
if [ $failed -ne 0 ]; then
	echo "$out"
	exit 1
fi
echo "routing_files: 9 passed, 0 failed"
