#!/bin/bash
# An access rule's schedule is judged in the router's time zone and switched by the cron that
# runs: with Debian's cron (not the stand-in) reading the job files the router writes and a
# time zone five and a half hours off UTC, a rule whose one-minute window starts at the next
# local minute is not in force at generation, comes into force by itself when the window opens,
# and goes out of force when it closes.
source "$(dirname "$0")/sandbox_common.bash"

read -r -d '' ROUTER <<'EOF_ROUTER' || true
zone='<+0530>-5:30'
ip link add br0 type bridge && ip link set br0 up && ip addr add 192.168.1.1/24 dev br0
ip link set ixp1 up && ip addr add 10.99.0.2/24 dev ixp1
# The window: the next whole minute (at least 15 s away), one minute long, in local time.
now=$(date +%s)
t1=$(( (now / 60 + 1) * 60 ))
[ $(( t1 - now )) -lt 15 ] && t1=$(( t1 + 60 ))
t2=$(( t1 + 60 ))
tod="$(TZ=$zone date -d @$t1 +%-H:%-M) $(TZ=$zone date -d @$t2 +%-H:%-M) 0-6"
echo "window $tod"
for kv in wk_mode=gateway lan_ifname=br0 lan_ipaddr=192.168.1.1 lan_netmask=255.255.255.0 \
	wan_proto=static wan_ifname=ixp1 wan_ipaddr=10.99.0.2 filter=on log_level=0 \
	"time_zone=$zone" "filter_rule1=\$STAT:1\$NAME:kids\$\$" "filter_ip_grp1=20" "filter_tod1=$tod"; do
	nvram set "$kv"
done
jump() { iptables -S lan2wan | grep -c -- "-j grp_1" || true; }
# cron first, as at boot: the firewall writes the schedule into the running cron's directory.
rm /opt/standin/bin/cron # the real one
service cron start; echo "cron $?"
pidof cron >/dev/null && echo cron-runs
service firewall start; echo "firewall $?"
echo "jobs $(cat /tmp/cron.d/access_schedules | tr '\n' '|')"
echo "before $(jump) $(cut -c1-2 /tmp/.rule)"
# Checked well inside the window and well after it: cron starts a job at the minute's start.
sleep $(( t1 + 25 - $(date +%s) ))
echo "during $(jump) $(cut -c1-2 /tmp/.rule)"
sleep $(( t2 + 25 - $(date +%s) ))
echo "after $(jump) $(cut -c1-2 /tmp/.rule)"
EOF_ROUTER

out=$(sb "$ROUTER")
echo "$out"
expect 'firewall 0'
expect 'jobs [0-9]{2} +[0-9]+ \* \* 0-6 root /sbin/filter add 1\|[0-9]{2} +[0-9]+ \* \* 0-6 root /sbin/filter del 1\|'
expect 'before 0 0,'
expect 'cron 0'
expect cron-runs
expect 'during 1 1,'
expect 'after 0 0,'
echo "access_schedule_cron: 1 passed, 0 failed"
