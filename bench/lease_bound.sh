#!/usr/bin/env bash
# The DHCP client's bound event as a whole process: `service udhcpc main bound` with a lease
# that changes the stored address, so the whole bring-up runs (interface, routes, resolver
# files, firewall, WAN-dependent services). udhcpc waits for this hook, so its time is time the
# uplink is not yet usable. In a sandbox router whose WAN first took a real lease from the ISP,
# on both iptables back-ends (SERVICE_IPTABLES=legacy / nft), with the IPv6 steps (ipv6_enable
# unset, as after a reset) and without them (ipv6_enable 0):
#   wall time    hyperfine, median of RUNS events; /bin/true is measured in the same run, and
#                each event is given as a multiple of it
#   CPU split    perf stat task-clock of the controller's own process (--no-inherit) against
#                that of the whole tree it started (nested controller processes, iptables, ...),
#                median of RUNS/3 events
#   spawns       exec events in the event's process tree: iptables-family processes per family
#                (IPv4: iptables*, IPv6: ip6tables*), all programs, and by program
# Usage: bench/lease_bound.sh [BUILD_DIR] [RUNS]   (as root; needs hyperfine and perf)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
runs=${2:-30}
command -v perf >/dev/null || { echo "perf is not installed" >&2; exit 1; }

read -r -d '' ROUTER <<'EOF2' || true
set -eu
runs=$1
for kv in wan_proto=dhcp wan_ifname=ixp1 lan_ifname=br0 lan_ipaddr=192.168.7.1 lan_netmask=255.255.255.0 \
	lan_gateway=0.0.0.0 mtu_enable=0 wan_mtu=1500 et0macaddr=00:11:22:33:44:50 wan_hostname=rtr; do
	nvram set "$kv" >/dev/null
done
service lan start >/dev/null 2>&1
service wan_boot start >/dev/null 2>&1 </dev/null
for _ in $(seq 100); do [ "$(nvram get dhcpc_done)" = 1 ] && break; sleep 0.1; done
[ "$(nvram get dhcpc_done)" = 1 ] || { echo "no lease from the ISP" >&2; exit 1; }
export interface=ixp1 ip=$(nvram get wan_ipaddr) subnet=$(nvram get wan_netmask) \
	router=$(nvram get wan_gateway) dns=$(nvram get wan_get_dns) lease=3600
event() { env SERVICE_IPTABLES=$1 service udhcpc main bound; }
clock() { local be=$1; shift; perf stat "$@" -x, -e task-clock env SERVICE_IPTABLES=$be service udhcpc main bound 2>&1 >/dev/null | awk -F, '/task-clock/ {print $1}'; }
for ipv6 in unset 0; do
	if [ "$ipv6" = unset ]; then nvram unset ipv6_enable; else nvram set ipv6_enable=0 >/dev/null; fi
	# One run for the three, so that a busy machine weighs on them alike.
	hyperfine -N --warmup 3 --runs "$runs" --prepare 'nvram set wan_ipaddr=0.0.0.0' \
		--export-json /tmp/bound.json -n true /bin/true \
		-n legacy 'env SERVICE_IPTABLES=legacy service udhcpc main bound' \
		-n nft 'env SERVICE_IPTABLES=nft service udhcpc main bound' >/dev/null 2>&1
	python3 -c 'import json, sys
for r in json.load(open("/tmp/bound.json"))["results"]:
    print(sys.argv[1], "wall", r["command"], r["median"], r["stddev"])' "$ipv6"
	for be in legacy nft; do
		for _ in $(seq $(((runs + 2) / 3))); do
			nvram set wan_ipaddr=0.0.0.0 >/dev/null
			echo "$ipv6 own $be $(clock "$be" --no-inherit)"
			nvram set wan_ipaddr=0.0.0.0 >/dev/null
			echo "$ipv6 tree $be $(clock "$be")"
		done
		nvram set wan_ipaddr=0.0.0.0 >/dev/null
		perf record -q -e sched:sched_process_exec -o /tmp/bound.data -- env SERVICE_IPTABLES=$be service udhcpc main bound >/dev/null 2>&1
		perf script -i /tmp/bound.data 2>/dev/null | awk -v c="$ipv6" -v be="$be" '{ for (i = 1; i <= NF; i++) if ($i ~ /^filename=/) { sub("filename=", "", $i); n = split($i, p, "/"); print c, "exec", be, p[n] } }'
	done
done
EOF2

out=$("$top/tools/sandbox" --build "$build" bash -c "$ROUTER" bench "$runs" 2>/dev/null)
python3 - "$runs" <<PY
import collections, statistics, sys
runs = int(sys.argv[1])
res = collections.defaultdict(lambda: {"wall": {}, "own": collections.defaultdict(list),
                                       "tree": collections.defaultdict(list),
                                       "exec": collections.defaultdict(collections.Counter)})
for line in """$out""".splitlines():
    w = line.split()
    if len(w) < 4:
        continue
    r = res[w[0]]
    if w[1] == "wall":
        r["wall"][w[2]] = (float(w[3]) * 1e3, float(w[4]) * 1e3)
    elif w[1] in ("own", "tree"):
        r[w[1]][w[2]].append(float(w[3]))
    elif w[1] == "exec":
        r["exec"][w[2]][w[3]] += 1
def family(prog):
    for fam in ("ip6tables", "iptables"):
        if prog.startswith(fam):
            return fam
    return None
for cfg, label in (("unset", "with the IPv6 steps (ipv6_enable unset)"), ("0", "without them (ipv6_enable 0)")):
    r = res[cfg]
    true_ms = r["wall"]["true"][0]
    print(f"service udhcpc main bound, a changed lease, {label}, {runs} events")
    print(f"  /bin/true in the same run (median)        {true_ms:8.2f} ms")
    for be in ("legacy", "nft"):
        wall, sd = r["wall"][be]
        own, tree = statistics.median(r["own"][be]), statistics.median(r["tree"][be])
        ex = r["exec"][be]
        ex["env"] -= 1      # the benchmark's own
        ex["service"] -= 1  # the event itself
        fams = collections.Counter()
        for prog, n in ex.items():
            if family(prog):
                fams[family(prog)] += n
        print(f"  {be}:")
        print(f"    wall time (median)                      {wall:8.2f} ms (sd {sd:.2f}), {wall / true_ms:6.1f} x /bin/true")
        print(f"    CPU of the controller's own process     {own:8.2f} ms")
        print(f"    CPU of everything it started            {tree - own:8.2f} ms")
        print(f"    iptables-family processes               IPv4 {fams['iptables']}, IPv6 {fams['ip6tables']}")
        print(f"    programs started                        {sum(v for v in ex.values() if v > 0):8d}")
        print("    by program: " + ", ".join(f"{k} {v}" for k, v in ex.most_common() if v > 0))
PY
