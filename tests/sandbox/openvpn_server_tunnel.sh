#!/bin/bash
# The router's OpenVPN server, for real: `service openvpnserver start` runs openvpn as
# "openvpnserver"; the ISP runs a client from the router's own client files (written by
# `service openvpn start` in record mode, then copied over). Both reach "Initialization
# Sequence Completed" (the server's log read through its management port); the ISP reaches the
# server's tunnel address and, through the pushed LAN route, the LAN client; the route-up hook,
# run by openvpn with nothing but its own variables, wrote /tmp/openvpnsrv_fw.sh and its rule is
# loaded. The stop ends the daemon and removes its files but the client hooks.
source "$(dirname "$0")/sandbox_common.bash"

ROUTER="$(cat "$src/tests/sandbox/openvpn_keys.bash")"
read -r -d '' STEPS <<'EOF2' || true
ip link set ixp1 up && ip addr add 10.99.0.2/24 dev ixp1
ip link set ixp0 up && ip addr add 192.168.1.1/24 dev ixp0
echo 1 > /proc/sys/net/ipv4/ip_forward
sandbox-lan sh -c 'ip addr add 192.168.1.100/24 dev eth0 && ip route add default via 192.168.1.1'
for kv in openvpn_enable=1 openvpn_net=10.8.0.0 openvpn_redirgate=2 openvpn_allowcnlan=1 \
	openvpncl_enable=1 openvpncl_remoteip=10.99.0.2; do nvram set "$kv" >/dev/null; done
service openvpnserver start
sleep 1
echo "server: $(ps -eo comm= | grep -x openvpnserver)"
record_start openvpn
tar -C /tmp -c openvpncl | sandbox-isp sh -c 'tar -C /tmp -x &&
	sed -i "/^syslog\$/d" /tmp/openvpncl/openvpn.conf &&
	openvpn --config /tmp/openvpncl/openvpn.conf --daemon --log /tmp/client.log'
for i in $(seq 100); do
	sandbox-isp grep -q "Initialization Sequence Completed" /tmp/client.log && break
	sleep 0.2
done
sandbox-isp grep -o "Initialization Sequence Completed" /tmp/client.log | sed 's/^/client: /'
mgmt 14 "log all" | grep -o "Initialization Sequence Completed" | sed 's/^/server: /'
sandbox-isp sh -c 'ping -c1 -W3 10.8.0.1 >/dev/null && echo "isp reached the server through the tunnel"'
sandbox-isp sh -c 'ip route get 192.168.1.100 | grep -q "dev tun1" && ping -c1 -W3 192.168.1.100 >/dev/null && echo "isp reached the lan through the tunnel"'
iptables -t nat -S POSTROUTING | sed 's/^/nat: /'
shellcheck -s sh -S warning /tmp/openvpnsrv_fw.sh && echo "fw script clean"
service openvpnserver stop
sleep 0.5
echo "after stop: $(ps -eo comm= | grep -xc openvpnserver) running"
for f in /tmp/openvpn/openvpn.conf /tmp/openvpn/key.pem /tmp/openvpnsrv_fw.sh /tmp/openvpn/clcon.sh; do
	[ -e $f ] && echo "kept $f" || echo "removed $f"
done
EOF2

out=$(sb "$ROUTER
$STEPS" 2>&1)
[[ -z ${SHOW:-} ]] || echo "$out"
expect 'server: openvpnserver'
expect 'client: Initialization Sequence Completed'
expect 'server: Initialization Sequence Completed'
expect 'isp reached the server through the tunnel'
expect 'isp reached the lan through the tunnel'
expect 'nat: -A POSTROUTING -s 10.8.0.0/24 -o br\+ -j MASQUERADE'
expect 'fw script clean'
expect 'after stop: 0 running'
expect 'removed /tmp/openvpn/openvpn.conf'
expect 'removed /tmp/openvpn/key.pem'
expect 'removed /tmp/openvpnsrv_fw.sh'
expect 'kept /tmp/openvpn/clcon.sh'
echo "openvpn_server_tunnel: 1 passed, 0 failed"
