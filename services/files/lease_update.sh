#!/bin/sh
# dnsmasq's lease script when the leases are kept in the settings store (dhcpd_usenvram 1):
# one setting per address, dnsmasq_lease_<address>="<expiry> <mac> <address> <name> <client id>"
# (a line of dnsmasq's lease file).
# dnsmasq runs it with "init" at start (the leases on standard output, one per line) and with
# "add", "old" or "del" MAC ADDRESS [NAME] for each change.
case $1 in
init)
	nvram show 2>/dev/null | sed -n 's/^dnsmasq_lease_[0-9.]*=//p'
	exit 0
	;;
esac
action=$1 mac=$2 ip=$3 name=${4:-*}
case $ip in '' | *[!0-9.]*) exit 0 ;; esac
case $mac in '' | *[!0-9A-Fa-f:-]*) exit 0 ;; esac
case $name in *[!A-Za-z0-9._*-]*) name='*' ;; esac
id=${DNSMASQ_CLIENT_ID:-*}
case $id in *[!0-9A-Fa-f:*]*) id='*' ;; esac
exp=${DNSMASQ_LEASE_EXPIRES:-0}
case $exp in '' | *[!0-9]*) exp=0 ;; esac
case $action in
add | old) nvram set "dnsmasq_lease_$ip=$exp $mac $ip $name $id" ;;
del) nvram unset "dnsmasq_lease_$ip" ;;
esac
exit 0
