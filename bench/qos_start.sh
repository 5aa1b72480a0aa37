#!/usr/bin/env bash
# Cost of a shaping start with 100 per-client entries (50 by MAC, 50 by address, 5 services, 2
# packet kinds, IPv6 on): `service qos start` run for real on the veth WAN of a sandbox router,
# once with every tc and iptables command as its own process (SERVICE_NO_BATCH=1) and once
# batched. Counts the processes each start spawns (successful execve calls below the service
# process, from strace) and measures the whole-process time of both in one hyperfine run (one
# command per process takes minutes with thousands of rules, so it runs once by default).
# Usage: bench/qos_start.sh [BUILD_DIR] [RUNS]   (as root; prints counts, times and ratios)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
runs=${2:-1}

read -r -d '' ROUTER <<'EOF2' || true
set -eu
runs=$1
ip link set ixp1 up
for kv in wshaper_enable=1 wshaper_dev=WAN wshaper_uplink=10000 wshaper_downlink=50000 wan_proto=dhcp \
	wan_ifname=ixp1 qos_type=0 svqos_aqd=sfq ipv6_enable=1 svqos_pkts="ICMP ACK"; do nvram set "$kv"; done
nvram set "svqos_svcs=ftp tcp 20:21 20 | dns both 53 10 | http tcp 80 30 | https tcp 443 30 | ssh tcp 22 10 |"
macs="" ips=""
for i in $(seq 1 50); do
	macs+="$(printf '00:11:22:33:%02x:%02x' $((i / 256)) $((i % 256))) 500 2000 pc$i 0 30 |"
	ips+="192.168.1.$((100 + i)) 500 2000 0 30 |"
done
nvram set "svqos_macs=$macs"
nvram set "svqos_ips=$ips"
spawned() { # env...
	env "$@" strace -f -qq -e trace=execve -o /tmp/st service qos start >/dev/null 2>&1
	# The first successful execve is the service itself.
	echo $(($(grep -c 'execve(.* = 0$' /tmp/st) - 1))
}
alone=$(spawned SERVICE_NO_BATCH=1)
batched=$(spawned SERVICE_NO_BATCH=0)
echo "processes spawned: one per command $alone, batched $batched"
hyperfine -N --runs "$runs" --export-json /tmp/q.json \
	-n alone 'env SERVICE_NO_BATCH=1 service qos start' -n batched 'service qos start' >/dev/null 2>&1
python3 - /tmp/q.json <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
a, b = r["alone"], r["batched"]
print(f"qos start: one per command {a*1e3:.1f} ms, batched {b*1e3:.1f} ms, ratio {a/b:.1f}x")
PY
EOF2

"$top/tools/sandbox" --build "$build" bash -c "$ROUTER" bench "$runs"
