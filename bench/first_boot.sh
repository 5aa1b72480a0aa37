#!/usr/bin/env bash
# First boot on an empty settings store: CPU time (user + system) and wall time of
# `service sysinit start` and `service post_sysinit start`, each boot in a fresh sandbox router
# after `service devinit start`, averaged over BOOTS boots; then, when strace is installed, the
# number of interface-list dumps (RTM_GETLINK with NLM_F_DUMP) each of the two sends.
# Usage: bench/first_boot.sh [BUILD_DIR] [BOOTS]   (as root)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
boots=${2:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

read -r -d '' TIMED <<'EOF' || true
service devinit start >/dev/null 2>&1
python3 - <<'PY'
import resource, subprocess, time
for step in ("sysinit", "post_sysinit"):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.perf_counter()
    subprocess.run(["service", step, "start"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - t0
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    print(step, cpu * 1e3, wall * 1e3)
PY
EOF

read -r -d '' TRACED <<'EOF' || true
service devinit start >/dev/null 2>&1
for step in sysinit post_sysinit; do
	strace -f -qq -o /tmp/trace -e trace=sendto,sendmsg service $step start >/dev/null 2>&1
	echo "$step $(grep -c 'RTM_GETLINK.*NLM_F_DUMP' /tmp/trace || true)"
done
EOF

for _ in $(seq "$boots"); do
	"$top/tools/sandbox" --build "$build" "$TIMED" >>"$work/times"
done
if command -v strace >/dev/null; then
	"$top/tools/sandbox" --build "$build" "$TRACED" >"$work/dumps"
fi
python3 - "$work/times" "$work/dumps" "$boots" <<'PY'
import os, statistics, sys
rows = {}
for line in open(sys.argv[1]):
    step, cpu, wall = line.split()
    rows.setdefault(step, []).append((float(cpu), float(wall)))
dumps = {}
if os.path.exists(sys.argv[2]):
    dumps = dict(line.split() for line in open(sys.argv[2]))
print(f"first boot, empty store, mean of {sys.argv[3]} boots")
for step in ("sysinit", "post_sysinit"):
    cpu = statistics.mean(c for c, _ in rows[step])
    wall = statistics.mean(w for _, w in rows[step])
    print(f"{step:13s} cpu {cpu:6.2f} ms  wall {wall:6.2f} ms  interface dumps {dumps.get(step, '(no strace)')}")
PY
