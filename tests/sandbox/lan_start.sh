#!/bin/bash
# `service lan start` on the real kernel: br0 with the LAN address and its broadcast, ixp0 in
# the bridge and ixp1 kept out as the WAN port (DHCP WAN), the loopback up, the port walk's
# lines on standard error and the hosts file; `service lan stop` removes the bridge; with the
# WAN disabled both ports join; a hostile host name runs nothing and adds no line.
source "$(dirname "$0")/sandbox_common.bash"

read -r -d '' ROUTER <<'EOF2' || true
for kv in wan_proto=dhcp lan_ipaddr=192.168.7.1 lan_netmask=255.255.255.0 lan_domain=home \
	wan_hostname=rtr lan_gateway=0.0.0.0; do nvram set "$kv"; done
master() { l=$(readlink /sys/class/net/$1/brport/bridge) && basename "$l" || echo none; }
service lan start 2>/tmp/err
sed 's/^/err: /' /tmp/err
ip -4 -o addr show br0 | awk '{print "br0:", $4, $5, $6}'
ip -4 -o addr show lo | awk '{print "lo:", $4}'
echo "ixp0=$(master ixp0) ixp1=$(master ixp1) wan=$(nvram get wan_ifname)"
sed 's/\t/ TAB /; s/^/hosts: /' /tmp/hosts
service lan stop
[ -e /sys/class/net/br0 ] && echo "br0 kept" || echo "br0 removed"

nvram set wan_proto=disabled
nvram set 'wan_hostname=$(touch /tmp/pwned)x'
service lan start 2>/dev/null
echo "disabled: ixp0=$(master ixp0) ixp1=$(master ixp1) wan=[$(nvram get wan_ifname)]"
[ -e /tmp/pwned ] && echo "hostile name ran" || echo "hostile name ran nothing"
sed 's/\t/ TAB /; s/^/hosts2: /' /tmp/hosts
EOF2

out=$(sb "$ROUTER")
expected_err='err: check ixp0
err: name=[ixp0] lan_ifname=[br0]
err: check ixp1'
same "port walk lines" "$expected_err" "$(grep '^err: ' <<<"$out")"
expect 'br0: 192.168.7.1/24 brd 192.168.7.255'
expect 'lo: 127.0.0.1/8'
expect 'ixp0=br0 ixp1=none wan=ixp1'
same "hosts file" 'hosts: 127.0.0.1 TAB localhost
hosts: 192.168.7.1 TAB rtr
hosts: 192.168.7.1 TAB rtr.home' "$(grep '^hosts: ' <<<"$out")"
expect 'br0 removed'
expect 'disabled: ixp0=br0 ixp1=br0 wan=\[\]'
expect 'hostile name ran nothing'
same "hosts file after a hostile host name" 'hosts2: 127.0.0.1 TAB localhost' "$(grep '^hosts2: ' <<<"$out")"
echo "lan_start: 1 passed, 0 failed"
