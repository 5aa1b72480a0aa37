#!/usr/bin/env bash
# Cost of a shaping start with 100 per-client entries (50 by MAC, 50 by address, 5 services, 2
# packet kinds, IPv6 on): `service qos start` run for real on the veth WAN of a sandbox router
# (with the LAN bridge up, so the download tree sits on its egress), against its floor: the very
# commands that start ran, as one iptables-restore, one ip6tables-restore and one tc -batch,
# read from the files they were captured into. Reports, measured in one run:
#   processes   successful execve calls below the service process (strace), for a start over
#               an earlier one and for one after the mangle table was emptied (as a firewall
#               load leaves it)
#   time        hyperfine means of the start and of the three floor commands; the ratio start /
#               sum of the floor's three
# The kernel's answers to the shaping probe are kept per boot, so one start runs first.
# ALONE=1 also measures a start with every tc and iptables command as its own process
# (SERVICE_NO_BATCH=1; takes minutes with thousands of rules).
# Usage: bench/qos_start.sh [BUILD_DIR] [RUNS]   (as root; prints counts, times and the ratio)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
runs=${2:-20}

read -r -d '' ROUTER <<'EOF2' || true
set -eu
runs=$1 alone=$2
ip link set ixp1 up
ip link add br0 type bridge && ip link set ixp0 master br0 && ip link set br0 up
for kv in wshaper_enable=1 wshaper_dev=WAN wshaper_uplink=10000 wshaper_downlink=50000 wan_proto=dhcp \
	wan_ifname=ixp1 lan_ifname=br0 lan_ipaddr=192.168.1.1 qos_type=0 svqos_aqd=sfq ipv6_enable=1 \
	svqos_pkts="ICMP ACK"; do nvram set "$kv"; done
nvram set "svqos_svcs=ftp tcp 20:21 20 | dns both 53 10 | http tcp 80 30 | https tcp 443 30 | ssh tcp 22 10 |"
macs="" ips=""
for i in $(seq 1 50); do
	macs+="$(printf '00:11:22:33:%02x:%02x' $((i / 256)) $((i % 256))) 500 2000 pc$i 0 30 |"
	ips+="192.168.1.$((100 + i)) 500 2000 0 30 |"
done
nvram set "svqos_macs=$macs"
nvram set "svqos_ips=$ips"
service qos start >/dev/null 2>&1 # the probe's answers, kept for the boot
spawned() { # env...
	env "$@" strace -f -qq -e trace=execve -o /tmp/st service qos start >/dev/null 2>&1
	# The first successful execve is the service itself.
	echo $(($(grep -c 'execve(.* = 0$' /tmp/st) - 1))
}
again=$(spawned SERVICE_NO_BATCH=0)
iptables -t mangle -F && iptables -t mangle -X
fresh=$(spawned SERVICE_NO_BATCH=0)
echo "processes spawned by a start: over an earlier one $again, on an emptied mangle table $fresh"

# The floor's input: what the batched start feeds its three programs, captured by wrappers.
mkdir -p /tmp/cap/bin
for p in iptables-restore ip6tables-restore tc; do
	real=$(command -v "$p")
	printf '#!/bin/sh\ntee /tmp/cap/%s.in | exec "%s" "$@"\n' "$p" "$real" >/tmp/cap/bin/$p
	chmod 755 /tmp/cap/bin/$p
done
PATH=/tmp/cap/bin:$PATH service qos start >/dev/null 2>&1
for p in iptables-restore ip6tables-restore tc; do
	[ -s /tmp/cap/$p.in ] || { echo "no input captured for $p"; exit 1; }
	echo "$p: $(wc -l </tmp/cap/$p.in) lines"
done
hyperfine -N -i --warmup 2 --runs "$runs" --export-json /tmp/q.json \
	-n start 'service qos start' \
	-n v4 'iptables-restore --noflush /tmp/cap/iptables-restore.in' \
	-n v6 'ip6tables-restore --noflush /tmp/cap/ip6tables-restore.in' \
	-n tc 'tc -force -batch /tmp/cap/tc.in' >/dev/null 2>&1
if [ "$alone" = 1 ]; then
	echo "processes spawned one per command: $(spawned SERVICE_NO_BATCH=1)"
	hyperfine -N --runs 1 --export-json /tmp/a.json -n alone 'env SERVICE_NO_BATCH=1 service qos start' \
		>/dev/null 2>&1
fi
python3 - /tmp/q.json "$alone" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
floor = r["v4"] + r["v6"] + r["tc"]
print(f"qos start {r['start']*1e3:.1f} ms; floor {floor*1e3:.1f} ms (iptables-restore "
      f"{r['v4']*1e3:.1f}, ip6tables-restore {r['v6']*1e3:.1f}, tc -batch {r['tc']*1e3:.1f}); "
      f"ratio {r['start']/floor:.2f}x")
if sys.argv[2] == "1":
    a = json.load(open("/tmp/a.json"))["results"][0]["mean"]
    print(f"one process per command {a*1e3:.1f} ms, {a/r['start']:.1f}x the batched start")
PY
EOF2

"$top/tools/sandbox" --build "$build" bash -c "$ROUTER" bench "$runs" "${ALONE:-0}"
