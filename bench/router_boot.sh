#!/usr/bin/env bash
# The whole boot of a router in the sandbox, on an empty settings store: the initialisation
# services, then init_start, while the LAN client keeps asking for a lease (one DHCP discover a
# second, as a client that is plugged in before power-up does). Reported, as the median of RUNS
# boots: the wall time from the first boot service until the client holds its lease; the CPU
# time of the controller's own processes (the kernel's run time of every task named "service"
# in the router, from the sched_stat_runtime trace points) from the first boot service until
# the WAN is up and the lease is given; that CPU time as a share of the wall time; and the
# processes started in the router meanwhile (exec events), by program.
# Where the time goes: the moments (from the first boot service) the WAN is up, the client's
# first discover reaches the wire (its once-a-second retry after the LAN port came up), and the
# router's DHCP server answers. The server probes an address with a ping before it offers it
# (dnsmasq waits 3 s for an answer), so the boots run twice: as configured, and with the probe
# off (dnsmasq_options "no-ping", set before init_start), which shows what is left without it.
# Usage: bench/router_boot.sh [BUILD_DIR] [RUNS]   (as root; needs perf)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
runs=${2:-3}
command -v perf >/dev/null || { echo "perf is not installed" >&2; exit 1; }
sandbox=$top/tools/sandbox
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The LAN client: its lease time stamp in /tmp/leased; the first discover it puts on the wire
# and the first offer it gets, seen on its port, in /tmp/dhcp.times.
read -r -d '' CLIENT <<'EOF2' || true
printf '#!/bin/sh\ncase $1 in bound) date +%%s%%N > /tmp/leased ;; esac\n' > /tmp/lease.sh
chmod 700 /tmp/lease.sh
python3 -c '
import socket, struct, sys, time
s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(3))  # every frame, the ones it sends too
s.bind(("eth0", 0))
s.settimeout(1)
seen, end = {}, time.time() + 30
while len(seen) < 2 and time.time() < end:
    try:
        pkt = s.recv(2048)
    except socket.timeout:
        continue
    if pkt[12:14] != b"\x08\x00":
        continue
    ip = pkt[14:]
    ihl = (ip[0] & 15) * 4
    if ip[9] != 17 or struct.unpack("!H", ip[ihl + 2:ihl + 4])[0] not in (67, 68):
        continue
    opts, i, kind = ip[ihl + 8 + 240:], 0, 0
    while i + 1 < len(opts) and opts[i] != 255:
        if opts[i] == 53:
            kind = opts[i + 2]
        i += 1 if opts[i] == 0 else 2 + opts[i + 1]
    name = {1: "discover", 2: "offer"}.get(kind)
    if name and name not in seen:
        seen[name] = time.time_ns()
open("/tmp/dhcp.times", "w").write("".join(f"{k} {v}\n" for k, v in seen.items()))
' &
sleep 0.2
busybox udhcpc -i eth0 -n -q -t 60 -T 1 -A 1 -s /tmp/lease.sh >/dev/null 2>&1
wait
EOF2

# The boot, timed and waited for with shell builtins only, so that every process started in the
# router besides this bash is the controller's or one it runs.
read -r -d '' BOOT <<'EOF2' || true
echo "t0 ${EPOCHREALTIME/./}"
service devinit start >/dev/null 2>&1
service sysinit start >/dev/null 2>&1
service post_sysinit start >/dev/null 2>&1
[[ $PROBE == off ]] && nvram set dnsmasq_options=no-ping
service init_start start >/dev/null 2>&1
echo "t1 ${EPOCHREALTIME/./}"
for _ in {1..1500}; do
	[[ -z ${wan:-} && -e /tmp/.wanuptime ]] && wan=${EPOCHREALTIME/./} && echo "wanup $wan"
	[[ -e /tmp/.wanuptime && -s /tmp/dnsmasq.leases ]] && break
	read -r -t 0.02 <> <(:) || true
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

for probe in on off; do
	for run in $(seq "$runs"); do
		out=$work/run.$probe.$run
		id=$("$sandbox" --build "$build" --keep | tail -1)
		"$sandbox" --lan "$id" sh -c "$CLIENT" &
		client=$!
		sleep 0.5 # the client's capture is listening
		"$sandbox" --enter "$id" env PROBE=$probe bash -c "$TRACE" trace "$BOOT" >"$out"
		wait "$client" || true
		echo "leased $("$sandbox" --lan "$id" cat /tmp/leased 2>/dev/null || echo 0)" >>"$out"
		"$sandbox" --lan "$id" cat /tmp/dhcp.times >>"$out" 2>/dev/null || true
		"$sandbox" --stop "$id"
	done
done
python3 - "$work" "$runs" <<'PY'
import collections, glob, statistics, sys
med = statistics.median
for probe, label in (("on", "as configured (the DHCP server probes an address before it offers it)"),
                     ("off", "with the server's probe off (dnsmasq_options no-ping)")):
    walls, boots, cpus, trees, execs = [], [], [], [], []
    marks = collections.defaultdict(list)
    for path in sorted(glob.glob(f"{sys.argv[1]}/run.{probe}.*")):
        counts, v = collections.Counter(), {}
        for line in open(path):
            w = line.split()
            if w[0] in ("t0", "t1", "wanup"):
                v[w[0]] = int(w[1]) * 1000  # microseconds to nanoseconds
            elif w[0] in ("leased", "discover", "offer"):
                v[w[0]] = int(w[1])
            elif w[0] == "cpu":
                cpus.append(int(w[1]) / 1e6)
                trees.append(int(w[2]) / 1e6)
            elif w[0] == "exec":
                counts[w[1]] += 1
        if v.get("leased"):
            walls.append((v["leased"] - v["t0"]) / 1e6)
        for k in ("wanup", "discover", "offer"):
            if v.get(k):
                marks[k].append((v[k] - v["t0"]) / 1e6)
        if v.get("discover") and v.get("offer"):
            marks["answer"].append((v["offer"] - v["discover"]) / 1e6)
        boots.append((v["t1"] - v["t0"]) / 1e6)
        execs.append(counts)
    print(f"whole boot in the sandbox, empty store, median of {sys.argv[2]} boots, {label}")
    if walls:
        print(f"  wall time until the LAN client has its lease  {med(walls):8.1f} ms")
    else:
        print("  the LAN client got no lease")
    print(f"  wall time of the boot commands                 {med(boots):8.1f} ms")
    for k, text in (("wanup", "the WAN is up (lease from the ISP)"),
                    ("discover", "the client's first discover on the wire"),
                    ("offer", "the router's first offer")):
        if marks[k]:
            print(f"  at {med(marks[k]):8.1f} ms: {text}")
    if marks["answer"]:
        print(f"  the server's answer took                       {med(marks['answer']):8.1f} ms after the first discover")
    print(f"  CPU time of the controller (service)           {med(cpus):8.1f} ms")
    print(f"  CPU time of all the router's processes         {med(trees):8.1f} ms")
    base = med(walls) if walls else med(boots)
    print(f"  controller CPU / wall time until the lease     {100 * med(cpus) / base:8.1f} %")
    print(f"  controller CPU / wall time of the boot commands {100 * med(cpus) / med(boots):7.1f} %")
    print(f"  processes started (exec)                       {med(sum(c.values()) for c in execs):8.0f}")
    print("  by program (last boot): " + ", ".join(f"{k} {n}" for k, n in execs[-1].most_common()))
PY
