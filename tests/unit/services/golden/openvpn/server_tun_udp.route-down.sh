#!/bin/sh
# shellcheck disable=SC2154 # openvpn hands $dev, $ifconfig_* and $route_* in the environment
export PATH=/sbin:/usr/sbin:/bin:/usr/bin
umask 022
iptables -D INPUT -i "$dev" -m state --state NEW -j DROP
iptables -D FORWARD -i "$dev" -m state --state NEW -j DROP
iptables -t raw -D PREROUTING ! -i "$dev" -d "$ifconfig_local/$ifconfig_netmask" -j DROP
iptables -t nat -D POSTROUTING -s 10.8.0.0/255.255.255.0 -o "$(/sbin/service get_wanface main)" -j MASQUERADE
iptables -t nat -D POSTROUTING -o br+ -s 10.8.0.0/255.255.255.0 -j MASQUERADE
