#!/bin/bash
# The hotspot gateway's hooks against the real firewall: a stand-in chilli runs the up hook as the
# daemon does when its tunnel comes up and the down hook when it is stopped. After `service chilli
# start` the rule set holds the openings and the address translation for the hotspot's clients;
# a firewall restart loads a fresh rule set and restarts the hotspot, so they are there again; after
# `service chilli stop` they are gone.
source "$(dirname "$0")/sandbox_common.bash"

read -r -d '' ROUTER <<'EOF' || true
for s in devinit sysinit post_sysinit lan; do service $s start >/dev/null 2>&1; done
ip addr add 10.99.0.2/24 dev ixp1
for kv in wan_proto=static wan_ifname=ixp1 wan_ipaddr=10.99.0.2 wan_netmask=255.255.255.0 \
	wan_gateway=10.99.0.1 wanup=1 chilli_enable=1 chilli_interface=wlan0 chilli_net=192.168.182.0/24; do
	nvram set "$kv"
done
# The stand-in daemon: runs the up hook with the tunnel's variables, and the down hook at SIGTERM.
mkdir -p /tmp/standin-bin
cat >/tmp/standin-bin/chilli <<'EOS'
#!/bin/sh
conf=$(echo "$@" | sed -n 's/.*-c \([^ ]*\).*/\1/p')
up=$(sed -n 's/^ipup //p' "$conf"); down=$(sed -n 's/^ipdown //p' "$conf")
export DEV=tun0 NET=192.168.182.0 MASK=255.255.255.0
(
	trap 'sh "$down"; exit 0' TERM
	sh "$up"
	while :; do sleep 0.2; done
) </dev/null >/dev/null 2>&1 &
EOS
chmod 755 /tmp/standin-bin/chilli
export PATH=/tmp/standin-bin:$PATH
# The daemon runs its hooks on its own time: wait (bounded) until the rules are what is asked.
settle() { for _ in $(seq 50); do [ "$(rules | tr '\n' ' ')" = "$1" ] && break; sleep 0.1; done; }
rules() {
	iptables -S INPUT | grep -c -- '-i tun0 -j ACCEPT'
	iptables -S FORWARD | grep -cE -- '-(i|o) tun0 -j ACCEPT'
	iptables -S INPUT | grep -c -- '! -s 192.168.182.0/24 -i wlan0 -j DROP'
	iptables -t nat -S POSTROUTING | grep -c -- '-s 192.168.182.0/24 -o ixp1 -j SNAT --to-source 10.99.0.2'
}
service firewall start >/dev/null 2>&1
settle "1 2 1 1 "
echo "started: $(rules | tr '\n' ' ')"
service firewall restart >/dev/null 2>&1
settle "1 2 1 1 "
echo "after a firewall restart: $(rules | tr '\n' ' ')"
service chilli stop >/dev/null 2>&1
settle "0 0 0 0 "
echo "stopped: $(rules | tr '\n' ' ')"
EOF

out=$(sb "$ROUTER" 2>&1)
[[ -z ${SHOW:-} ]] || echo "$out"
expect 'started: 1 2 1 1 '
expect 'after a firewall restart: 1 2 1 1 '
expect 'stopped: 0 0 0 0 '
echo "hotspot_hooks: 1 passed, 0 failed"
