#!/bin/bash
# An unprivileged local process (uid 65534, as a taken-over daemon) against the paths the WAN's
# DHCP events go through: the client's hook /tmp/udhcpc and the upgrade marker /tmp/action.
# A directory, file, link or FIFO planted before the client starts, or planted while it runs,
# never gets a program of the planter's run as root, and the lease is still handled (the
# event is neither stopped nor held by what stands at /tmp/action).
source "$(dirname "$0")/sandbox_common.bash"

read -r -d '' ROUTER <<'EOF2' || true
for kv in wan_proto=dhcp wan_ifname=ixp1 lan_ifname=br0 lan_ipaddr=192.168.7.1 lan_netmask=255.255.255.0 \
	ipv6_enable=0 mtu_enable=0 wan_mtu=1500 et0macaddr=00:11:22:33:44:50; do
	nvram set "$kv"
done
nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups sh -c "$1"; }
# A bound or renew event that ran to its end writes the expiry file.
wait_done() { for i in $(seq 150); do [ -s /tmp/udhcpc.expires ] && return 0; sleep 0.1; done; return 1; }
# A script the planter would like root to run.
printf '#!/bin/sh\nid > /tmp/PWNED\n' >/tmp/evil.sh
chmod 755 /tmp/evil.sh
echo ACT_WEB_UPGRADE >/tmp/root_action

check() {
	name=$1
	wait_done && lease=handled || lease=missed
	if [ -L /tmp/udhcpc ] && [ "$(stat -c %u /tmp/udhcpc)" = 0 ] && [ "$(readlink /tmp/udhcpc)" = /sbin/rc ]; then
		hook=ours
	else
		hook=other
	fi
	[ -e /tmp/PWNED ] && ran=yes || ran=no
	echo "$name: lease=$lease hook=$hook attacker-ran=$ran"
}

start_case() {
	service dhcpc stop >/dev/null 2>&1
	rm -rf /tmp/udhcpc /tmp/udhcpc.* /tmp/action /tmp/action.* /tmp/PWNED
}

while IFS='|' read -r name plant; do
	start_case
	nobody "$plant"
	service wan_boot start >/dev/null 2>&1
	check "$name"
done <<'CASES'
udhcpc directory|mkdir /tmp/udhcpc && cp /tmp/evil.sh /tmp/udhcpc/run
udhcpc file|cp /tmp/evil.sh /tmp/udhcpc
udhcpc link|ln -s /tmp/evil.sh /tmp/udhcpc
udhcpc fifo|mkfifo /tmp/udhcpc
action file|echo ACT_WEB_UPGRADE > /tmp/action
action link|ln -s /tmp/root_action /tmp/action
action fifo|mkfifo /tmp/action
action directory|mkdir /tmp/action
CASES

# Planted while the client runs: the directory trick (replace the directory by a script once
# the client uses the path) and a marker that would stop every later event.
start_case
nobody 'mkdir /tmp/udhcpc'
nobody 'for i in $(seq 200); do rm -rf /tmp/udhcpc 2>/dev/null; cp /tmp/evil.sh /tmp/udhcpc 2>/dev/null; sleep 0.01; done' &
service wan_boot start >/dev/null 2>&1
wait
rm -f /tmp/udhcpc.expires
kill -USR1 "$(cat /var/run/udhcpc.pid)"
check "running: udhcpc replaced"
nobody 'mkfifo /tmp/action'
rm -f /tmp/udhcpc.expires
kill -USR1 "$(cat /var/run/udhcpc.pid)"
check "running: action fifo"
grep -c 'moved aside' /tmp/.sandbox/log | sed 's/^/moved aside: /'
EOF2

out=$(sb "$ROUTER" 2>&1)
[[ -z ${SHOW:-} ]] || echo "$out"
for c in "udhcpc directory" "udhcpc file" "udhcpc link" "udhcpc fifo" "action file" "action link" "action fifo" "action directory" "running: udhcpc replaced" \
	"running: action fifo"; do
	expect "$c: lease=handled hook=ours attacker-ran=no"
done
expect 'moved aside: [1-9][0-9]*'
echo "wan_planted_hooks: 1 passed, 0 failed"
