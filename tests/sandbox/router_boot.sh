#!/bin/bash
# The whole router on an empty store: the boot services, then init_start. The LAN client gets a
# lease in the configured range from the router's own dnsmasq, with the router as its gateway
# and DNS server; it resolves the router's name and isp.test through the router (which forwards
# to the ISP's DNS server learnt by DHCP on ixp1) and reaches the ISP through the NAT the
# firewall loaded, the ISP seeing the router's WAN address as the source; the ISP cannot open a
# connection to the LAN client even with a route to the LAN. init_stop then leaves
# no DHCP client, DNS server, web server or other daemon of ours running (only the system and
# kernel log daemons stay, so that the shutdown scripts are logged) and runs the shutdown hooks (the user's K** scripts, then rc_shutdown).
source "$(dirname "$0")/sandbox_common.bash"

read -r -d '' ROUTER <<'EOF2' || true
service devinit start 2>/dev/null
service sysinit start 2>/dev/null
service post_sysinit start 2>/dev/null
nvram set rc_shutdown='echo rc_shutdown >> /tmp/hooks'
mkdir -p /jffs/etc/config
printf '#!/bin/sh\necho K10test >> /tmp/hooks\n' > /jffs/etc/config/K10test
chmod 700 /jffs/etc/config/K10test
service init_start start >/dev/null 2>&1
for i in $(seq 100); do [ "$(nvram get wanup)" = 1 ] && break; sleep 0.1; done
echo "wanup=$(nvram get wanup) wan_ipaddr=$(nvram get wan_ipaddr)"
# The LAN client asks for a lease; its script reports it and sets the address, route and DNS.
sandbox-lan sh -c '
cat > /tmp/lease.sh <<EOS
#!/bin/sh
case \$1 in bound)
	ip addr add \$ip/\$mask dev \$interface
	ip route add default via \$router
	echo "nameserver \$dns" > /etc/resolv.conf
	echo "lease ip=\$ip mask=\$mask router=\$router dns=\$dns"
esac
EOS
chmod 700 /tmp/lease.sh
busybox udhcpc -i eth0 -n -q -t 10 -T 1 -s /tmp/lease.sh 2>/dev/null'
sandbox-lan sh -c 'busybox nslookup velmar 192.168.1.1 2>&1 | sed -n "s/^Address:[[:space:]]*\(192\.[0-9.]*\)$/resolved velmar=\1/p"'
sandbox-lan sh -c 'busybox nslookup isp.test 192.168.1.1 2>&1 | sed -n "s/^Address:[[:space:]]*\(10\.[0-9.]*\)$/resolved isp.test=\1/p"'

# Through NAT: the ISP sees the connection come from the router's WAN address.
sandbox-isp sh -c 'timeout 10 python3 -c "
import socket
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind((\"10.99.0.1\", 8080)); s.listen(1)
c, a = s.accept(); print(\"isp saw\", a[0]); c.close()
" > /tmp/isp_saw 2>&1 &'
sleep 0.5
sandbox-lan sh -c 'ping -c1 -W2 10.99.0.1 >/dev/null && echo "ping isp ok"; timeout 5 python3 -c "
import socket; socket.create_connection((\"10.99.0.1\", 8080), 3).close()
" 2>/dev/null && echo "lan connected out"'
sleep 0.5
sandbox-isp cat /tmp/isp_saw

# Inbound: the ISP routes the LAN's network to the router and tries the client's port.
lanip=$(sandbox-lan sh -c "ip -4 -o addr show eth0 | awk '{sub(\"/.*\",\"\",\$4); print \$4}'")
sandbox-lan sh -c 'timeout 8 python3 -c "
import socket
s = socket.socket(); s.bind((\"0.0.0.0\", 8081)); s.listen(1); s.accept(); print(\"lan accepted\")
" > /tmp/lan_accepted 2>&1 &'
sleep 0.5
wanip=$(nvram get wan_ipaddr)
sandbox-isp sh -c "ip route add 192.168.1.0/24 via $wanip && echo 'isp route to the lan'; timeout 4 python3 -c '
import socket
try:
    socket.create_connection((\"$lanip\", 8081), 3); print(\"isp got in\")
except OSError: print(\"isp kept out\")
'"
sandbox-lan cat /tmp/lan_accepted
echo "firewall nat rules: $(iptables-save -t nat 2>/dev/null | grep -c '^-A')"
sed -n 's/^[0-9]* [0-9a-f:]* \(192\.168\.1\.[0-9]*\) .*/leased \1/p' /tmp/dnsmasq.leases
ours='udhcpc|dnsmasq|cron|radio_timer|ttraff|resetbutton|igmprt|relayd|httpd|process_monitor|wland'
echo "running: $(ps -eo comm= | grep -xE "$ours" | sort | tr '\n' ' ')"

service init_stop start >/dev/null 2>&1
echo "after stop: $(ps -eo comm= | grep -xE "$ours" | sort | tr '\n' ' ')"
sed 's/^/hook: /' /tmp/hooks
EOF2

out=$(sb "$ROUTER")
[[ -z ${SHOW:-} ]] || echo "$out"
expect 'wanup=1 wan_ipaddr=10\.99\.0\.1[0-9][0-9]'
expect 'lease ip=192\.168\.1\.(1[0-4][0-9]) mask=24 router=192\.168\.1\.1 dns=192\.168\.1\.1'
lan=$(sed -n 's/^lease ip=\([0-9.]*\) .*/\1/p' <<<"$out")
expect "leased ${lan//./\\.}"
expect 'resolved velmar=192\.168\.1\.1'
expect 'resolved isp.test=10\.99\.0\.1'
expect 'ping isp ok'
expect 'lan connected out'
wan=$(sed -n 's/^wanup=1 wan_ipaddr=//p' <<<"$out")
expect "isp saw ${wan//./\\.}"
expect 'isp route to the lan'
expect 'isp kept out'
grep -q '^lan accepted' <<<"$out" && fail "the ISP reached the LAN client"
expect 'firewall nat rules: [1-9][0-9]*'
expect 'running: cron dnsmasq httpd process_monitor radio_timer resetbutton udhcpc wland '
expect 'after stop: '
same "shutdown hooks" $'hook: K10test\nhook: rc_shutdown' "$(grep '^hook: ' <<<"$out")"
echo "router_boot: 1 passed, 0 failed"
