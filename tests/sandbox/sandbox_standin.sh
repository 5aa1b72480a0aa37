#!/bin/bash
# Stand-ins behave like the daemons they replace (detach, run under the name, end on SIGTERM, or
# only on SIGKILL when told to ignore it); the router cannot change the clock; the sandbox
# passes its command's exit status on.
source "$(dirname "$0")/sandbox_common.bash"

[[ -x $build/standin ]] || fail "standin is not built in $build"

out=$(sb '
	# Returns at once with 0 (a caller capturing its output is not held), keeps running detached.
	started=$(syslogd -L -R "10.0.0.1:514")
	echo "syslogd-returned $? [$started]"
	pid=$(pidof syslogd) && echo "comm $(cat /proc/$pid/comm)"
	[ "$(ps -o sid= -p $pid)" -eq "$pid" ] && echo own-session
	cat /tmp/.sandbox/standins.log
	kill -TERM "$pid"; sleep 0.2
	pidof syslogd >/dev/null || echo syslogd-ended

	touch /tmp/.sandbox/ignore_term.httpd
	httpd -p 80
	STANDIN_IGNORE_TERM="klogd watchdog" klogd -c 1
	STANDIN_IGNORE_TERM="klogd watchdog" process_monitor
	kill -TERM $(pidof httpd) $(pidof klogd) $(pidof process_monitor); sleep 0.2
	pidof httpd >/dev/null && echo httpd-survived-term
	pidof klogd >/dev/null && echo klogd-survived-term
	pidof process_monitor >/dev/null || echo process_monitor-ended
	kill -KILL $(pidof httpd) $(pidof klogd); sleep 0.2
	pidof httpd klogd >/dev/null || echo killed

	STANDIN_LOG=/tmp/other.log ttraff br0; sleep 0.1; cat /tmp/other.log; killall ttraff

	# A real host program is not shadowed by a stand-in.
	[ "$(readlink -f "$(command -v hwclock)")" = /usr/sbin/hwclock ] && echo hwclock-real

	{ date -s "2001-01-01 00:00:00"; } >/dev/null 2>&1 || echo clock-refused
	grep CapBnd /proc/self/status
')
expect 'syslogd-returned 0 \[\]'
expect 'comm syslogd'
expect own-session
expect 'syslogd -L -R 10.0.0.1:514'
expect syslogd-ended
expect httpd-survived-term
expect klogd-survived-term
expect process_monitor-ended
expect killed
expect 'ttraff br0'
expect 'clock-refused'
if [[ -x /usr/sbin/hwclock ]]; then expect hwclock-real; fi

# CAP_SYS_MODULE (16), CAP_SYS_BOOT (22), CAP_SYS_TIME (25) are gone from the bounding set.
bnd=$(sed -n 's/^CapBnd:\t//p' <<<"$out")
[[ -n $bnd ]] || fail "no CapBnd line"
for bit in 16 22 25; do
	(( (16#$bnd >> bit) & 1 )) && fail "capability $bit still in the bounding set ($bnd)"
done
(( (16#$bnd >> 12) & 1 )) || fail "CAP_NET_ADMIN missing from the bounding set ($bnd)"

# The exit status of the command, both forms.
set +e
sb 'exit 3'; [[ $? == 3 ]] || fail "status of a shell string"
sb sh -c 'exit "$1"' sh 5; [[ $? == 5 ]] || fail "status of an argument vector"
sb false; [[ $? == 1 ]] || fail "status of false"
set -e
echo PASS
