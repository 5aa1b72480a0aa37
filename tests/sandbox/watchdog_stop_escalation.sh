#!/bin/bash
# `service watchdog stop` on a watchdog that ignores SIGTERM waits about 2 seconds, then kills
# it with SIGKILL and logs both lines.
set -euo pipefail
BUILD_DIR=${1:-${BUILD_DIR:?}}
SOURCE_DIR=${SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}

read -r -d '' ROUTER <<'EOF' || true
touch /tmp/.sandbox/ignore_term.watchdog
service watchdog start
pidof watchdog >/dev/null && echo running
t0=$(date +%s%N)
service watchdog stop
t1=$(date +%s%N)
echo "ms=$(( (t1 - t0) / 1000000 ))"
for i in $(seq 20); do pidof watchdog >/dev/null || break; sleep 0.1; done
pidof watchdog >/dev/null || echo gone
grep '^watchdog: ' /tmp/.sandbox/log
EOF

out=$("$SOURCE_DIR/tools/sandbox" --build "$BUILD_DIR" "$ROUTER")
ms=$(sed -n 's/^ms=//p' <<<"$out")
fail=0
grep -qx running <<<"$out" || { echo "FAIL: watchdog did not start"; fail=1; }
grep -qx gone <<<"$out" || { echo "FAIL: watchdog still running after stop"; fail=1; }
if [ -z "$ms" ] || [ "$ms" -lt 1900 ] || [ "$ms" -gt 3500 ]; then
	echo "FAIL: stop took ${ms:-?} ms, expected about 2000"
	fail=1
fi
lines=$(grep '^watchdog: watchdog timer' <<<"$out" || true)
expected='watchdog: watchdog timer hanging, send SIGKILL
watchdog: watchdog timer successfully stopped'
[ "$lines" = "$expected" ] || { echo "FAIL: log lines"; fail=1; }
if [ $fail -ne 0 ]; then
	echo "$out"
	exit 1
fi
echo "watchdog_stop_escalation: 1 passed, 0 failed (stop took $ms ms)"
