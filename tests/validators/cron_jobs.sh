#!/bin/bash
# The job files that `service cron start` writes under /tmp/cron.d are read by Debian's cron
# without a complaint. Cron logs only to syslog, so each check runs it in the foreground in a
# private mount namespace with the files as its /etc/cron.d, an empty /etc/crontab and a
# busybox syslogd writing to a file. A deliberately bad file proves that the check can fail.
source "$(dirname "$0")/../sandbox/sandbox_common.bash"

read -r -d '' CHECK <<'EOF' || true
set -e
w=$(mktemp -d)
# The router's /etc/cron.d is a link to /tmp/cron.d: take the files before mounting over it.
mkdir "$w/jobs"
cp -a "$1"/. "$w/jobs"/
dir=$w/jobs
mkdir -p "$w/olddev"
mount --rbind /dev "$w/olddev"
mount -t tmpfs -o mode=755 none /dev
for n in null zero urandom random; do touch /dev/$n; mount --bind "$w/olddev/$n" /dev/$n; done
mount -t tmpfs none /etc/cron.d
cp -a "$dir"/. /etc/cron.d/
chown -R root:root /etc/cron.d
: > "$w/empty"
mount --bind "$w/empty" /etc/crontab
mkdir -p /var/spool/cron /run /var/run
mount -t tmpfs none /var/spool/cron
mount -t tmpfs none /run
busybox syslogd -n -O "$w/log" &
sl=$!
for i in $(seq 50); do [ -S /dev/log ] && break; sleep 0.1; done
timeout 2 /usr/sbin/cron -f -L 15 >/dev/null 2>&1 || true
sleep 0.2
kill $sl
cat "$w/log"
EOF

read -r -d '' ROUTER <<EOF || true
set -e
for kv in reconnect_enable=1 reconnect_minutes=30 reconnect_hours=4 schedule_enable=1 \
	schedule_hour_time=2 schedule_minutes=15 schedule_hours=3 schedule_weekdays=1-5 enable_jffs2=1 \
	pppoeserver_enabled=1 pptpd_enable=1 hotss_enable=1 hotss_operatorid=op1 hotss_locationid=loc-2; do
	nvram set "\$kv"
done
nvram set cron_jobs='0 1 * * * root /bin/true
*/5 * * * * root /bin/echo user job'
service cron start
ls /tmp/cron.d
cat > /tmp/cron_check.sh <<'INNER'
$CHECK
INNER
echo '== good'
unshare --mount --propagation private --pid --fork --mount-proc sh /tmp/cron_check.sh /tmp/cron.d
mkdir -p /tmp/cron_bad
cp -a /tmp/cron.d/. /tmp/cron_bad/
echo 'x * * * * root /bin/true' > /tmp/cron_bad/bad_minute
echo '== bad'
unshare --mount --propagation private --pid --fork --mount-proc sh /tmp/cron_check.sh /tmp/cron_bad
EOF

out=$(sb "$ROUTER")
good=$(sed -n '/^== good/,/^== bad/p' <<<"$out")
bad=$(sed -n '/^== bad/,$p' <<<"$out")
for f in check_ps pppoe_reconnect check_schedules ppp_peer_backup cron_jobs hotss_checkalive; do
	expect "$f"
done
grep -q 'syslogd started' <<<"$good" || fail "no syslog from the check"
! grep -Ei 'error|bad |wrong|insecure' <<<"$good" || fail "cron complained about the generated job files"
grep -q 'bad minute; while reading /etc/cron.d/bad_minute' <<<"$bad" || fail "the bad file was not caught"
grep -q 'ERROR (Syntax error' <<<"$bad" || fail "no syntax error for the bad file"
echo "cron_jobs: 1 passed, 0 failed"
