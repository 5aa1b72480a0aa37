#!/usr/bin/env bash
# The whole boot of a router in the sandbox, on an empty settings store: the initialisation
# services, then init_start, while the LAN client keeps asking for a lease (one DHCP discover a
# second, as a client that is plugged in before power-up does). Reported, as the median of RUNS
# boots: the wall time from the first boot service until the client holds its lease; the CPU
# time of the controller's own processes (the kernel's run time of every task named "service"
# in the router, from the sched_stat_runtime trace points) from the first boot service until
# the WAN is up and the lease is given; that CPU time as a share of the wall time; and the
# processes started in the router meanwhile (exec events), by program.
# Usage: bench/router_boot.sh [BUILD_DIR] [RUNS]   (as root; needs perf)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
runs=${2:-3}
command -v perf >/dev/null || { echo "perf is not installed" >&2; exit 1; }
sandbox=$top/tools/sandbox
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The LAN client: its lease time stamp in /tmp/leased.
read -r -d '' CLIENT <<'EOF2' || true
printf '#!/bin/sh\ncase $1 in bound) date +%%s%%N > /tmp/leased ;; esac\n' > /tmp/lease.sh
chmod 700 /tmp/lease.sh
busybox udhcpc -i eth0 -n -q -t 60 -T 1 -A 1 -s /tmp/lease.sh >/dev/null 2>&1
EOF2

# The boot, timed and waited for with shell builtins only, so that every process started in the
# router besides this bash is the controller's or one it runs.
read -r -d '' BOOT <<'EOF2' || true
echo "t0 ${EPOCHREALTIME/./}"
service devinit start >/dev/null 2>&1
service sysinit start >/dev/null 2>&1
service post_sysinit start >/dev/null 2>&1
service init_start start >/dev/null 2>&1
echo "t1 ${EPOCHREALTIME/./}"
for _ in {1..300}; do
	[[ -e /tmp/.wanuptime && -s /tmp/dnsmasq.leases ]] && break
	read -r -t 0.1 <> <(:) || true
done
EOF2

read -r -d '' TRACE <<'EOF2' || true
mountpoint -q /sys/kernel/tracing || mount -t tracefs nodev /sys/kernel/tracing 2>/dev/null || true
perf record -q -e sched:sched_stat_runtime -e sched:sched_process_exec -a -o /tmp/boot.data -- \
	bash -c "$1" 2>/dev/null
perf script -i /tmp/boot.data 2>/dev/null | awk '
	$2 == 0 || $1 == "perf" { next }
	/sched_stat_runtime/ { for (i = 1; i <= NF; i++) if ($i ~ /^runtime=/) { sub("runtime=", "", $i); if ($1 == "service") svc += $i; all += $i } }
	/sched_process_exec/ { for (i = 1; i <= NF; i++) if ($i ~ /^filename=/) { sub("filename=", "", $i); n = split($i, p, "/"); if (p[n] != "bash") print "exec", p[n] } }
	END { print "cpu", svc + 0, all + 0 }'
EOF2

for run in $(seq "$runs"); do
	id=$("$sandbox" --build "$build" --keep | tail -1)
	"$sandbox" --lan "$id" sh -c "$CLIENT" &
	client=$!
	"$sandbox" --enter "$id" bash -c "$TRACE" trace "$BOOT" >"$work/run.$run"
	wait "$client" || true
	echo "leased $("$sandbox" --lan "$id" cat /tmp/leased 2>/dev/null || echo 0)" >>"$work/run.$run"
	"$sandbox" --stop "$id"
done
python3 - "$work" "$runs" <<'PY'
import collections, glob, statistics, sys
walls, boots, cpus, trees, execs = [], [], [], [], []
for path in sorted(glob.glob(sys.argv[1] + "/run.*")):
    counts, v = collections.Counter(), {}
    for line in open(path):
        w = line.split()
        if w[0] in ("t0", "t1"):
            v[w[0]] = int(w[1]) * 1000  # microseconds to nanoseconds
        elif w[0] == "leased":
            v["leased"] = int(w[1])
        elif w[0] == "cpu":
            cpus.append(int(w[1]) / 1e6)
            trees.append(int(w[2]) / 1e6)
        elif w[0] == "exec":
            counts[w[1]] += 1
    if v.get("leased"):
        walls.append((v["leased"] - v["t0"]) / 1e6)
    boots.append((v["t1"] - v["t0"]) / 1e6)
    execs.append(counts)
med = statistics.median
print(f"whole boot in the sandbox, empty store, median of {sys.argv[2]} boots")
if walls:
    print(f"  wall time until the LAN client has its lease  {med(walls):8.1f} ms")
else:
    print("  the LAN client got no lease")
print(f"  wall time of the boot commands                 {med(boots):8.1f} ms")
print(f"  CPU time of the controller (service)           {med(cpus):8.1f} ms")
print(f"  CPU time of all the router's processes         {med(trees):8.1f} ms")
base = med(walls) if walls else med(boots)
print(f"  controller CPU / wall time until the lease     {100 * med(cpus) / base:8.1f} %")
print(f"  controller CPU / wall time of the boot commands {100 * med(cpus) / med(boots):7.1f} %")
print(f"  processes started (exec)                       {med(sum(c.values()) for c in execs):8.0f}")
print("  by program (last boot): " + ", ".join(f"{k} {n}" for k, n in execs[-1].most_common()))
PY
