#!/bin/bash
# 100 `service syslog start -f` at once leave exactly one syslogd and one klogd: the calls run
# one after the other under the service's lock, every one of them starts the daemons once, and
# the daemons started under the lock hold no descriptor of it.
source "$(dirname "$0")/sandbox_common.bash"

read -r -d '' ROUTER <<'EOF' || true
for i in $(seq 100); do service syslog start -f & done
wait
echo "syslogd=$(pidof syslogd | wc -w) klogd=$(pidof klogd | wc -w)"
echo "launches=$(grep -c '^syslogd ' /tmp/.sandbox/standins.log)"
echo "lock=$(stat -c '%U %a %F' /var/lock/service.syslog) dir=$(stat -c '%U %a' /var/lock)"
held=0
for p in $(pidof syslogd klogd); do
	for fd in /proc/$p/fd/*; do
		[ "$(readlink "$fd")" = /var/lock/service.syslog ] && held=1
	done
done
echo "daemon_holds_lock=$held"
flock -n /var/lock/service.syslog true && echo lock_free=1
EOF

out=$(sb "$ROUTER")
expect 'syslogd=1 klogd=1'
expect 'launches=100'
expect 'lock=root 600 regular empty file dir=root 755'
expect 'daemon_holds_lock=0'
expect 'lock_free=1'
echo "service_lock: 1 passed, 0 failed"
