#!/bin/bash
# The WAN's state through changes a user makes and faults an event meets, on a booted router:
#  - a lease event killed halfway (kill -9 after the lease is stored, with dnsmasq gone and the
#    rules flushed) is finished by the next renew with the very same lease: rules and dnsmasq
#    are back and the LAN client gets a lease;
#  - a switch from DHCP to a static address keeps the address the user set, also when a
#    deconfig of the client that goes away comes late;
#  - with the WAN disabled, the LAN bridge stays up after init_start and after a WAN stop, and
#    the LAN client reaches the router.
source "$(dirname "$0")/sandbox_common.bash"

read -r -d '' ROUTER <<'EOF2' || true
wait_key() { for i in $(seq 150); do [ "$(nvram get "$1")" = "$2" ] && return 0; sleep 0.1; done; echo "timeout: $1=$2"; }
rules() { iptables-save -t filter 2>/dev/null | grep -c '^-A'; }
lan_lease() {
	sandbox-lan sh -c 'ip addr flush dev eth0; printf "#!/bin/sh\n[ \"\$1\" = bound ] && echo \"lan lease \$ip\"\n" >/tmp/l.sh
		chmod 700 /tmp/l.sh; busybox udhcpc -i eth0 -n -q -t 5 -T 1 -s /tmp/l.sh 2>/dev/null' | sed "s/^/$1 /"
}
service devinit start 2>/dev/null
service sysinit start 2>/dev/null
service post_sysinit start 2>/dev/null
# A user script that, once, kills the lease event running it, after dnsmasq has been stopped:
# what a kill in the middle of the event's work leaves behind.
mkdir -p /jffs/etc/config
cat >/jffs/etc/config/killer.ipup <<'EOS'
#!/bin/sh
[ -e /tmp/kill_once ] || exit 0
rm -f /tmp/kill_once
kill -9 $(pidof dnsmasq) 2>/dev/null
iptables -F
kill -9 $PPID
EOS
chmod 700 /jffs/etc/config/killer.ipup
touch /tmp/kill_once
service init_start start >/dev/null 2>&1
for i in $(seq 150); do [ -e /tmp/kill_once ] || break; sleep 0.1; done
sleep 0.5
echo "killed: unfinished=$(nvram get dhcpc_unfinished) dhcpc_done=[$(nvram get dhcpc_done)] rules=$(rules) dnsmasq=$(pidof dnsmasq >/dev/null && echo up || echo gone)"
kill -USR1 "$(cat /var/run/udhcpc.pid)"
wait_key dhcpc_done 1
echo "renewed: unfinished=[$(nvram get dhcpc_unfinished)] wanup=$(nvram get wanup) rules=$(rules) dnsmasq=$(pidof dnsmasq >/dev/null && echo up || echo gone)"
lan_lease renewed
grep 'finishing the work' /tmp/.sandbox/log | tail -1 | cut -d' ' -f2- # without its time stamp

# The user switches the WAN to a static address.
for kv in wan_proto=static wan_ipaddr=10.99.0.7 wan_netmask=255.255.255.0 wan_gateway=10.99.0.1 wan_dns=10.99.0.1; do
	nvram set "$kv"
done
service wan stop >/dev/null 2>&1
service wan_boot start >/dev/null 2>&1
# A deconfig of a client of the old type, arriving late.
interface=ixp1 /tmp/udhcpc deconfig
echo "static: wan_ipaddr=$(nvram get wan_ipaddr) wanup=$(nvram get wanup)"
ip -4 -o addr show ixp1 | awk '{print "static addr:", $4}'
ip route show default | sed 's/^/static route: /'
ping -c1 -W2 10.99.0.1 >/dev/null && echo "static: ISP reachable"

# No WAN at all: the LAN bridge carries the router.
nvram set wan_proto=disabled
service wan stop >/dev/null 2>&1
service init_start start >/dev/null 2>&1
ip -o link show br0 | grep -q ',UP' && echo "disabled: br0 up" || echo "disabled: br0 down"
ip -4 -o addr show br0 | awk '{print "disabled: br0", $4}'
sandbox-lan sh -c 'ip addr flush dev eth0; ip addr add 192.168.1.50/24 dev eth0; ping -c1 -W2 192.168.1.1 >/dev/null && echo "disabled: lan reaches the router"'
service wan stop >/dev/null 2>&1
ip -o link show br0 | grep -q ',UP' && echo "disabled stop: br0 up" || echo "disabled stop: br0 down"
EOF2

out=$(sb "$ROUTER" 2>&1)
[[ -z ${SHOW:-} ]] || echo "$out"
grep -q timeout <<<"$out" && fail "a wait timed out"
expect 'killed: unfinished=1 dhcpc_done=\[\] rules=0 dnsmasq=gone'
expect 'renewed: unfinished=\[\] wanup=1 rules=[1-9][0-9]* dnsmasq=up'
expect 'renewed lan lease 192\.168\.1\.[0-9]+'
expect 'udhcpc: finishing the work of an earlier lease event'
expect 'static: wan_ipaddr=10.99.0.7 wanup=1'
expect 'static addr: 10.99.0.7/24'
expect 'static route: default via 10.99.0.1 dev ixp1 ?'
expect 'static: ISP reachable'
expect 'disabled: br0 up'
expect 'disabled: br0 192.168.1.1/24'
expect 'disabled: lan reaches the router'
expect 'disabled stop: br0 up'
echo "wan_switch_and_resume: 1 passed, 0 failed"
