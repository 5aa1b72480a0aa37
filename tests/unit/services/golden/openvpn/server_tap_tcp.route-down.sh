#!/bin/sh
# shellcheck disable=SC2154 # openvpn hands $dev, $ifconfig_* and $route_* in the environment
export PATH=/sbin:/usr/sbin:/bin:/usr/bin
umask 022
ebtables -t nat -D POSTROUTING -o "$dev" --pkttype-type multicast -j DROP
ebtables -t nat -D PREROUTING -i "$dev" -p ipv4 --ip-proto udp --ip-sport 67:68 --ip-dport 67:68 -j DROP
ebtables -t nat -D POSTROUTING -o "$dev" -p ipv4 --ip-proto udp --ip-sport 67:68 --ip-dport 67:68 -j DROP
iptables -t nat -D POSTROUTING -s 10.8.0.0/255.255.255.0 -o "$(/sbin/service get_wanface main)" -j MASQUERADE
brctl delif br0 "$dev"
ifconfig "$dev" down
