#!/bin/bash
# The mesh parameters on the full kernel: two simulated radios of the router join one 802.11s
# mesh (brought up by hand here: the radios' own bring-up is not this scenario's), the service
# applies the parameters from the settings and the defaults, the kernel reads each one back,
# and the two mesh points become peers.
source "$(dirname "$0")/../sandbox/sandbox_common.bash"

read -r -d '' ROUTER <<'EOF2' || true
for i in 0 1; do
	ip link set wlan$i down
	iw dev wlan$i set type mp
	ip link set wlan$i up
	iw dev wlan$i mesh join sandbox-mesh freq 2412
	nvram set wlan${i}_mode=mesh
done
nvram set wlan0_mesh_ttl=7
nvram set wlan0_mesh_hwmp_rootmode=2
nvram set wlan1_mesh_rssi_threshold=-80
nvram set wlan1_mesh_power_mode=light
service mesh_params main; echo "mesh_params rc=$?"
for i in 0 1; do
	for p in $(nvram show 2>/dev/null | sed -n "s/^wlan${i}_\(mesh_[a-z_]*\)=.*/\1/p" | sort); do
		echo "get wlan$i $p=$(iw dev wlan$i get mesh_param $p | awk '{print $1}') stored=$(nvram get wlan${i}_$p)"
	done
done
for s in $(seq 40); do
	iw dev wlan0 station dump | grep -q 'mesh plink:.*ESTAB' && break
	sleep 0.5
done
echo "peer of wlan0: $(iw dev wlan0 station dump | awk '/^Station/ {print $2}') $(iw dev wlan0 station dump | grep -o 'ESTAB')"
echo "wlan1: $(cat /sys/class/net/wlan1/address)"
EOF2

out=$(sb --kernel --radios router,router "$ROUTER" 2>&1) || fail "the guest or the sandbox failed (status $?)"
[ -n "${KERNEL_VERBOSE:-}" ] && echo "$out"
expect 'mesh_params rc=0'
# Every parameter is stored, and the kernel holds what the store says.
for i in 0 1; do
	n=$(grep -c "^get wlan$i mesh_" <<<"$out")
	[ "$n" -eq 28 ] || fail "wlan$i: $n mesh parameters stored, not 28"
done
bad=$(grep '^get ' <<<"$out" | awk '{split($3, a, "="); split($4, b, "="); if (a[2] != b[2]) print}')
[ -z "$bad" ] || fail "read back differs: $bad"
expect 'get wlan0 mesh_ttl=7 stored=7'
expect 'get wlan0 mesh_hwmp_rootmode=2 stored=2'
expect 'get wlan1 mesh_rssi_threshold=-80 stored=-80'
expect 'get wlan1 mesh_power_mode=light stored=light'
expect 'get wlan1 mesh_ttl=31 stored=31'
mac1=$(sed -n 's/^wlan1: //p' <<<"$out")
expect "peer of wlan0: $mac1 ESTAB"
echo "mesh_params: 1 passed, 0 failed"
