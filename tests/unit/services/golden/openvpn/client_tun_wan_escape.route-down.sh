#!/bin/sh
# shellcheck disable=SC2154 # openvpn hands $dev, $ifconfig_* and $route_* in the environment
export PATH=/sbin:/usr/sbin:/bin:/usr/bin
umask 022
# /tmp is open to every user: a file there is made new (what stood at the path goes, and
# nothing that appears meanwhile is written through) or added to while it is our own.
ours() { [ -f "$1" ] && [ ! -h "$1" ] && [ -O "$1" ]; }
new_file() { rm -f "$1" && (set -C && : > "$1"); }
if [ "$(nvram get openvpncl_enable)" = 0 ]; then
	while ip rule delete from 0/0 to 0/0 table 10; do true; done
	ip route flush table 10
	ip route flush cache
fi
if ours /tmp/resolv.dnsmasq_isp && new_file /tmp/resolv.dnsmasq; then
	cat /tmp/resolv.dnsmasq_isp >> /tmp/resolv.dnsmasq && nvram unset openvpn_get_dns
fi
if ours /tmp/OVPNDEL; then
	# shellcheck disable=SC2086 # each line is a command of its words
	while read -r line; do $line > /dev/null 2>&1; done < /tmp/OVPNDEL
	rm -f /tmp/OVPNDEL
fi
iptables -D FORWARD -i br0 -o "$(/sbin/service get_wanface main)" -j vpn-pbr
iptables -F vpn-pbr
iptables -X vpn-pbr
ip route flush cache
exit 0
