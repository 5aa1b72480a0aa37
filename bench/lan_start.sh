#!/usr/bin/env bash
# `service lan start` on a warm sandbox router with 8 ports (ixp0, ixp1 and six veth pairs whose
# one end is named as one of the board's other LAN ports), the WAN off so that every port joins br0:
# whole-process time in one hyperfine run against exec of /bin/true, and the number of
# processes one start spawns (read from the PID namespace's last pid around a start; the
# start itself is one of them). IPv6 is off in the router's namespace: every start takes each
# port down and up, and with IPv6 on, hundreds of starts in a row queue the kernel's address
# configuration work, which holds the network lock that the next start's interface calls wait
# for (about 2 s a start after a few dozen); that is the kernel's backlog, not the start's cost.
# Only one end of each pair is a LAN port: the peer's name (p-<port>) is none of the board's, so
# the bridge never holds both ends of a link, which without spanning tree would loop broadcasts
# between them for as long as the bridge is up.
# Usage: bench/lan_start.sh [BUILD_DIR] [RUNS]   (as root; prints the figures)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
runs=${2:-300}

read -r -d '' ROUTER <<'EOF2' || true
set -eu
runs=$1
echo 1 >/proc/sys/net/ipv6/conf/all/disable_ipv6
echo 1 >/proc/sys/net/ipv6/conf/default/disable_ipv6
for port in eth0 eth1 wlan0 wlan1 wlan2 wlan3; do
	ip link add "$port" type veth peer name "p-$port"
	ip link set "p-$port" up
done
for kv in wan_proto=disabled lan_ipaddr=192.168.1.1 lan_netmask=255.255.255.0 lan_gateway=0.0.0.0 \
	router_name=gw; do nvram set "$kv"; done
service lan start 2>/dev/null
ports=$(ls /sys/class/net/br0/brif | wc -l)
read -r before </proc/sys/kernel/ns_last_pid
service lan start 2>/dev/null
read -r after </proc/sys/kernel/ns_last_pid
spawned=$((after - before - 1))
hyperfine -N -i --warmup 20 --runs "$runs" --export-json /tmp/lan.json \
	-n true /bin/true -n lan_start 'service lan start' >/dev/null 2>&1 || true
python3 - /tmp/lan.json "$ports" "$spawned" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
t, s = r["true"], r["lan_start"]
print(f"ports in br0: {sys.argv[2]}, processes spawned by one start: {sys.argv[3]}")
print(f"/bin/true median {t['median']*1e3:6.2f} ms; service lan start median {s['median']*1e3:6.2f} ms "
      f"(mean {s['mean']*1e3:.2f} ms), ratio of medians {s['median']/t['median']:.1f}x")
print(f"CPU time of one start (user + system): {(s['user']+s['system'])*1e3:6.2f} ms")
PY
EOF2

"$top/tools/sandbox" --build "$build" bash -c "$ROUTER" bench "$runs"
