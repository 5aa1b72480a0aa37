#!/bin/bash
# The DNS and DHCP server's launch, for real. A lease event restarting it directly beside
# command-line restarts never runs two at once (no "Address already in use", one dnsmasq left,
# every call exits 0). A dnsmasq that fails at once (a program in its place that exits 1) is
# reported: restart, start and a lease event exit non-zero and say so on standard error.
source "$(dirname "$0")/sandbox_common.bash"

read -r -d '' ROUTER <<'EOF_ROUTER' || true
for s in devinit sysinit post_sysinit lan; do service $s start >/dev/null 2>&1; done
for kv in wan_proto=dhcp wan_ifname=ixp1 ipv6_enable=0; do nvram set "$kv"; done
ip link set ixp1 up
service dnsmasq start; echo "first $?"
# The lease event's direct restart (restart_dns main) beside the command line's.
for i in $(seq 12); do
	(service dnsmasq restart >>/tmp/cl.out 2>&1; echo "cl $?" >>/tmp/status) &
	(service restart_dns main >>/tmp/direct.out 2>&1; echo "direct $?" >>/tmp/status) &
done
wait
echo "in-use $(cat /tmp/cl.out /tmp/direct.out | grep -c 'Address already in use')"
echo "failed $(cat /tmp/cl.out /tmp/direct.out | grep -c 'failed to start')"
echo "nonzero $(grep -vc ' 0$' /tmp/status)"
echo "calls $(wc -l </tmp/status)"
echo "dnsmasq $(pidof dnsmasq | wc -w)"

# A dnsmasq that exits 1 before it is set up, first on PATH.
printf '#!/bin/sh\nexit 1\n' >/opt/standin/bin/dnsmasq && chmod 755 /opt/standin/bin/dnsmasq
for call in "dnsmasq restart" "dnsmasq start -f"; do
	service $call 2>/tmp/e; echo "$call: $? [$(cat /tmp/e)]"
done
env interface=ixp1 ip=10.99.0.50 subnet=255.255.255.0 router=10.99.0.1 dns=10.99.0.1 lease=3600 \
	service udhcpc main bound >/dev/null 2>/tmp/e
echo "lease: $? [$(grep dnsmasq /tmp/e)]"
grep -c 'dnsmasq: failed to start' /tmp/.sandbox/log | sed 's/^/logged /'
EOF_ROUTER

out=$(sb "$ROUTER")
[[ -z ${SHOW:-} ]] || echo "$out"
expect 'first 0'
expect 'in-use 0'
expect 'failed 0'
expect 'nonzero 0'
expect 'calls 24'
expect 'dnsmasq 1'
msg='dnsmasq: failed to start: dnsmasq exited with status 1'
expect "dnsmasq restart: 1 \[$msg\]"
expect "dnsmasq start -f: 1 \[$msg\]"
expect "lease: 1 \[$msg\]"
expect 'logged 3'
echo "dnsmasq_launch: 1 passed, 0 failed"
