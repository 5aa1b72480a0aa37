#!/bin/bash
# `service syslog start` runs the start only when it is needed: not again while the settings
# are unchanged and syslogd runs; again with "-f" as the fourth word (not as the fifth); again
# after a stop (which forgets the recorded settings) and after syslogd was killed. Whether a
# start ran is read from the stand-ins' log, one "syslogd ..." line per launch.
source "$(dirname "$0")/sandbox_common.bash"

read -r -d '' ROUTER <<'EOF' || true
launches() { grep -c '^syslogd ' /tmp/.sandbox/standins.log 2>/dev/null || true; }
service syslog start; echo "first=$(launches)"
service syslog start; echo "unchanged=$(launches)"
service syslog start -f; echo "forced=$(launches)"
service syslog start x -f; echo "fifth_word=$(launches)"
service syslog stop; service syslog start; echo "after_stop=$(launches)"
kill -9 "$(pidof syslogd)"
for i in $(seq 50); do pidof syslogd >/dev/null || break; sleep 0.1; done
service syslog start; echo "after_kill=$(launches)"
nvram set syslogd_rem_ip=10.0.0.9; service syslog start; echo "changed=$(launches)"
grep '^syslogd ' /tmp/.sandbox/standins.log | tail -1
EOF

out=$(sb "$ROUTER")
expected='first=1
unchanged=1
forced=2
fifth_word=2
after_stop=3
after_kill=4
changed=5
syslogd -Z -L -R 10.0.0.9'
same "syslog start decision" "$expected" "$out"
echo "syslog_start_decision: 1 passed, 0 failed"
