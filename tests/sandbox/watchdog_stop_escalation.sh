#!/bin/bash
# `service watchdog stop` on a watchdog that ignores SIGTERM waits about 2 seconds, then kills
# it with SIGKILL and logs both lines.
source "$(dirname "$0")/sandbox_common.bash"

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
grep ' watchdog: ' /tmp/.sandbox/log | cut -d' ' -f2- # without the time stamps
EOF

out=$(sb "$ROUTER")
ms=$(sed -n 's/^ms=//p' <<<"$out")
grep -qx running <<<"$out" || fail "watchdog did not start"
grep -qx gone <<<"$out" || fail "watchdog still running after stop"
if [ -z "$ms" ] || [ "$ms" -lt 1900 ] || [ "$ms" -gt 3500 ]; then
	fail "stop took ${ms:-?} ms, expected about 2000"
fi
same "log lines" 'watchdog: watchdog timer hanging, send SIGKILL
watchdog: watchdog timer successfully stopped' "$(grep '^watchdog: watchdog timer' <<<"$out" || true)"
echo "watchdog_stop_escalation: 1 passed, 0 failed (stop took $ms ms)"
