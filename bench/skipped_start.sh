#!/usr/bin/env bash
# Cost of a start that is skipped: `service syslog start` with its settings unchanged and
# syslogd alive, so the dispatcher only compares the recorded settings and looks for the
# process. Measured in one hyperfine run against exec of /bin/true, inside a fresh sandbox
# router: with the few processes a bare router has, then with idle processes added up to 200
# (counting hyperfine and the measured command), once with syslogd started before them (as at
# boot) and once restarted after them, so that a scan of /proc in pid order walks past all of
# them before it finds the daemon.
# Usage: bench/skipped_start.sh [BUILD_DIR] [RUNS]   (as root; prints the ratios)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
runs=${2:-1000}

read -r -d '' ROUTER <<'EOF' || true
set -eu
runs=$1
# Processes while measuring: those now (this shell included), hyperfine and the measured one.
count_processes() { local all=(/proc/[0-9]*); n=$((${#all[@]} + 2)); }
measure() { # label
	count_processes
	hyperfine -N -i --warmup 50 --runs "$runs" --export-json "/tmp/$1.json" \
		-n true /bin/true -n skipped 'service syslog start' >/dev/null 2>&1 || true
	python3 - "/tmp/$1.json" "$1" "$n" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
t, s = r["true"], r["skipped"]
print(f"{sys.argv[2]:14s} {int(sys.argv[3]):4d} processes: /bin/true {t*1e6:7.1f} us, "
      f"skipped start {s*1e6:7.1f} us, ratio {s/t:.2f}x")
PY
}
launches() { grep -c '^syslogd ' /tmp/.sandbox/standins.log || true; }
syslog_start() {
	service syslog stop >/dev/null 2>&1 || true
	service syslog start >/dev/null 2>&1
	for _ in $(seq 50); do pidof syslogd >/dev/null && break; sleep 0.1; done
	local launched=$(launches)
	service syslog start >/dev/null 2>&1
	[ "$(launches)" = "$launched" ] || { echo "the second start was not skipped" >&2; exit 1; }
}
idle_processes_up_to() {
	count_processes
	while [ "$n" -lt "$1" ]; do
		sleep 1000 &
		n=$((n + 1))
	done
}
syslog_start
measure few
idle_processes_up_to 200
measure daemon_first
syslog_start
measure daemon_last
EOF

"$top/tools/sandbox" --build "$build" bash -c "$ROUTER" bench "$runs"
