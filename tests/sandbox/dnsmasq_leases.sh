#!/bin/bash
# The DNS and DHCP server for real on the LAN, with the leases kept in the settings store: a
# static lease for the LAN client's MAC gives it the fixed address, its name reaches the hosts
# file and resolves through the router, and dnsmasq's lease script stores the lease as
# dnsmasq_lease_<address>; a client that sends a hostile host name gets a lease whose stored
# name ran nothing. The stop removes the upstream resolver file.
source "$(dirname "$0")/sandbox_common.bash"

read -r -d '' ROUTER <<'EOF2' || true
for s in devinit sysinit post_sysinit lan; do service $s start >/dev/null 2>&1; done
mac=$(sandbox-lan cat /sys/class/net/eth0/address)
nvram set dhcpd_usenvram=1
nvram set static_leasenum=1
nvram set "static_leases=$mac=printer=192.168.1.20="
nvram set lan_domain=home
service dnsmasq start
sandbox-lan sh -c '
printf "#!/bin/sh\ncase \$1 in bound) ip addr add \$ip/\$mask dev \$interface; echo lease \$ip ;; esac\n" > /tmp/lease.sh
chmod 700 /tmp/lease.sh
busybox udhcpc -i eth0 -n -q -t 10 -T 1 -x hostname:"x;touch /tmp/pwned" -s /tmp/lease.sh 2>/dev/null'
for _ in $(seq 30); do [ -n "$(nvram get dnsmasq_lease_192.168.1.20)" ] && break; sleep 0.1; done
echo "stored: $(nvram get dnsmasq_lease_192.168.1.20 | cut -d' ' -f2-)" | sed "s/$mac/MAC/"
grep -c '^dhcp-script=/etc/lease_update.sh$' /tmp/dnsmasq.conf
sed 's/\t/ TAB /; s/^/hosts: /' /tmp/hosts | grep printer
sandbox-lan sh -c 'busybox nslookup printer.home 192.168.1.1 2>&1 | sed -n "s/^Address:[[:space:]]*\(192\.[0-9.]*\)$/resolved \1/p"'
[ -e /tmp/pwned ] && echo "hostile name ran" || echo "hostile name ran nothing"
[ -e /tmp/resolv.dnsmasq ] && echo "resolver list written"
service dnsmasq stop
pidof dnsmasq >/dev/null && echo "still running" || echo "stopped"
[ -e /tmp/resolv.dnsmasq ] && echo "resolver list kept" || echo "resolver list removed"
EOF2

out=$(sb "$ROUTER")
[[ -z ${SHOW:-} ]] || echo "$out"
expect 'lease 192\.168\.1\.20'
expect 'stored: MAC 192\.168\.1\.20 [*A-Za-z0-9._-]+ [*0-9a-f:]+'
expect '1'
expect 'hosts: 192\.168\.1\.20 TAB printer\.home'
expect 'resolved 192\.168\.1\.20'
expect 'hostile name ran nothing'
expect 'resolver list written'
expect 'stopped'
expect 'resolver list removed'
echo "dnsmasq_leases: 1 passed, 0 failed"
