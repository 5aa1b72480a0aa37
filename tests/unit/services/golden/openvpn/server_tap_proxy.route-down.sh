#!/bin/sh
# shellcheck disable=SC2154 # openvpn hands $dev, $ifconfig_* and $route_* in the environment
export PATH=/sbin:/usr/sbin:/bin:/usr/bin
umask 022
brctl delif br0 "$dev"
ifconfig "$dev" down
