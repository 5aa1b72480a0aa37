#!/usr/bin/env bash
# The whole boot of a router in the sandbox, on an empty settings store: the initialisation
# services, then init_start, while the LAN client keeps asking for a lease (one DHCP discover a
# second, as a client that is plugged in before power-up does). Reported, as the median of RUNS
# boots: the wall time from the first boot service until the client holds its lease; the CPU
# time of the controller's own processes (the kernel's run time of every task named "service"
# in the router, from the sched_stat_runtime trace points); that CPU time as a share of the wall
# time; and the processes started during the boot (exec events in the router), by program.
# Usage: bench/router_boot.sh [BUILD_DIR] [RUNS]   (as root; needs perf)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
runs=${2:-3}
command -v perf >/dev/null || { echo "perf is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

read -r -d '' BOOT <<'EOF2' || true
mountpoint -q /sys/kernel/tracing || mount -t tracefs nodev /sys/kernel/tracing 2>/dev/null || true
cat > /tmp/boot.sh <<'EOS'
date +%s%N > /tmp/t0
sandbox-lan sh -c '
printf "#!/bin/sh\ncase \$1 in bound) date +%%s%%N > /tmp/leased ;; esac\n" > /tmp/lease.sh
chmod 700 /tmp/lease.sh
busybox udhcpc -i eth0 -n -q -t 60 -T 1 -A 1 -s /tmp/lease.sh >/dev/null 2>&1' &
lan=$!
service devinit start >/dev/null 2>&1
service sysinit start >/dev/null 2>&1
service post_sysinit start >/dev/null 2>&1
service init_start start >/dev/null 2>&1
date +%s%N > /tmp/t1
wait $lan
EOS
perf record -q -e sched:sched_stat_runtime -e sched:sched_process_exec -a -o /tmp/boot.data -- sh /tmp/boot.sh >/dev/null 2>&1
echo "t0 $(cat /tmp/t0) t1 $(cat /tmp/t1) leased $(sandbox-lan cat /tmp/leased 2>/dev/null || echo 0)"
perf script -i /tmp/boot.data 2>/dev/null | awk '
	$2 == 0 { next }
	/sched_stat_runtime/ { for (i = 1; i <= NF; i++) if ($i ~ /^runtime=/) { sub("runtime=", "", $i); if ($1 == "service") svc += $i; all += $i } }
	/sched_process_exec/ { for (i = 1; i <= NF; i++) if ($i ~ /^filename=/) { sub("filename=", "", $i); n = split($i, p, "/"); print "exec", p[n] } }
	END { print "cpu", svc + 0, all + 0 }'
EOF2

for _ in $(seq "$runs"); do
	"$top/tools/sandbox" --build "$build" "$BOOT" >"$work/run.$_" 2>/dev/null
done
python3 - "$work" "$runs" <<'PY'
import collections, glob, statistics, sys
walls, boots, cpus, trees, execs = [], [], [], [], []
for path in sorted(glob.glob(sys.argv[1] + "/run.*")):
    counts = collections.Counter()
    for line in open(path):
        w = line.split()
        if w[0] == "t0":
            t0, t1, leased = int(w[1]), int(w[3]), int(w[5])
            if leased:
                walls.append((leased - t0) / 1e6)
            boots.append((t1 - t0) / 1e6)
        elif w[0] == "cpu":
            cpus.append(int(w[1]) / 1e6)
            trees.append(int(w[2]) / 1e6)
        elif w[0] == "exec":
            counts[w[1]] += 1
    execs.append(counts)
med = statistics.median
print(f"whole boot in the sandbox, empty store, median of {sys.argv[2]} boots")
if walls:
    print(f"  wall time until the LAN client has its lease  {med(walls):8.1f} ms")
else:
    print("  the LAN client got no lease")
print(f"  wall time of the boot commands                 {med(boots):8.1f} ms")
print(f"  CPU time of the controller (service)           {med(cpus):8.1f} ms")
print(f"  CPU time of everything in the router           {med(trees):8.1f} ms")
base = med(walls) if walls else med(boots)
print(f"  controller CPU / wall time                     {100 * med(cpus) / base:8.1f} %")
total = [sum(c.values()) for c in execs]
print(f"  processes started (exec)                       {med(total):8.0f}")
last = execs[-1]
print("  by program (last boot): " + ", ".join(f"{k} {v}" for k, v in last.most_common()))
PY
