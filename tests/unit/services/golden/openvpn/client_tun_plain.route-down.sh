#!/bin/sh
# shellcheck disable=SC2154 # openvpn hands $dev, $ifconfig_* and $route_* in the environment
export PATH=/sbin:/usr/sbin:/bin:/usr/bin
umask 022
# /tmp is open to every user: a file there is made new (what stood at the path goes, and
# nothing that appears meanwhile is written through) or added to while it is our own.
ours() { [ -f "$1" ] && [ ! -h "$1" ] && [ -O "$1" ]; }
new_file() { rm -f "$1" && (set -C && : > "$1"); }
if ours /tmp/resolv.dnsmasq_isp && new_file /tmp/resolv.dnsmasq; then
	cat /tmp/resolv.dnsmasq_isp >> /tmp/resolv.dnsmasq && nvram unset openvpn_get_dns
fi
ip route flush cache
exit 0
