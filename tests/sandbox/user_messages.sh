#!/bin/bash
# What a user at the router's shell sees: a method a service lacks is told on standard error
# like an unknown service; a value left out of the rules is told on standard error of that
# call with the reason, and logged once however often it comes up; log lines carry the local
# time of the router's time zone; a firewall start prints nothing stray, get_wanip ends its
# line.
source "$(dirname "$0")/sandbox_common.bash"

read -r -d '' ROUTER <<'EOF_ROUTER' || true
ip link add br0 type bridge && ip link set br0 up && ip addr add 192.168.1.1/24 dev br0
ip link set ixp1 up && ip addr add 10.99.0.2/24 dev ixp1
for kv in wk_mode=gateway lan_ifname=br0 lan_ipaddr=192.168.1.1 lan_netmask=255.255.255.0 \
	wan_proto=static wan_ifname=ixp1 wan_ipaddr=10.99.0.2 log_level=0 'time_zone=<+0530>-5:30' \
	'forward_spec=web>on>tcp>80800>192.168.1.5>80 web>on>tcp>80800>192.168.1.5>80 ok>on>tcp>8080>192.168.1.6>80'; do
	nvram set "$kv"
done
for call in "lan status" "wan restart" "nosuch start"; do
	service $call >/tmp/o 2>/tmp/e; echo "$call: $? out=[$(cat /tmp/o)] err=[$(cat /tmp/e)]"
done
: >/tmp/.sandbox/log
service firewall restart >/tmp/o 2>/tmp/e; echo "firewall: $?"
sed 's/^/stdout: /' /tmp/o
sed 's/^/stderr: /' /tmp/e
echo "forward $(iptables -t nat -S | grep -c -- '--dport 8080 -j DNAT')"
echo "logged $(grep -c 'forward_spec: left out' /tmp/.sandbox/log)"
echo "stamp $(grep -m1 'forward_spec: left out' /tmp/.sandbox/log | cut -d' ' -f1 | sed 's/[0-9]/N/g')"
echo "zone $(grep -m1 'forward_spec: left out' /tmp/.sandbox/log | cut -d' ' -f1 | grep -o '+0530$')"
echo "dupes $(cut -d' ' -f2- /tmp/.sandbox/log | sort | uniq -d | wc -l)"
printf 'wanip [%s]\n' "$(service get_wanip main | od -An -c | tr -s ' ')"
EOF_ROUTER

out=$(sb "$ROUTER")
[[ -z ${SHOW:-} ]] || echo "$out"
expect 'lan status: 255 out=\[\] err=\[function status_lan not found\]'
expect 'wan restart: 255 out=\[\] err=\[function restart_wan not found\]'
expect 'nosuch start: 255 out=\[\] err=\[method nosuch not found\]'
expect 'firewall: 0'
# Both copies of the bad entry name the same fault: told once; the good forward is loaded.
same "firewall's standard error" \
	'stderr: firewall: forward_spec: left out the entry "web>on>tcp>80800>192.168.1.5>80": external port 80800 out of range' \
	"$(grep '^stderr: ' <<<"$out" | grep forward_spec)"
grep -q '^stdout: ' <<<"$out" && fail "stray output of a firewall start"
expect 'forward 1'
expect 'logged 1'
expect 'stamp NNNN-NN-NNTNN:NN:NN.NNN\+NNNN'
expect 'zone \+0530'
expect 'dupes 0'
expect 'wanip \[ 1 0 . 9 9 . 0 . 2 \\n\]'
echo "user_messages: 1 passed, 0 failed"
