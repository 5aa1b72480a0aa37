#!/bin/bash
# The router is never left without rules, with the real iptables: a refused restart reports the
# failure (standard error, exit status) and loads the last good rules again; a first load that
# is refused on empty tables leaves the closed set; a full /tmp during a restart keeps the rules
# that were loaded; an invalid LAN address leaves its rules out and the router closed; a start
# killed while it holds the lock costs the next start no wait, and a live holder is waited for;
# something another user planted at the lock's path does not stop the start. After each step
# the ISP probes a port the router listens on: it never gets in.
source "$(dirname "$0")/sandbox_common.bash"

read -r -d '' ROUTER <<'EOF2' || true
ip link add br0 type bridge && ip link set br0 up && ip addr add 192.168.1.1/24 dev br0
ip link set ixp1 up && ip addr add 10.99.0.2/24 dev ixp1
for kv in wk_mode=gateway lan_ifname=br0 lan_ipaddr=192.168.1.1 lan_netmask=255.255.255.0 \
	wan_proto=static wan_ifname=ixp1 wan_ipaddr=10.99.0.2 wan_netmask=255.255.255.0 filter=on \
	block_wan=1 log_level=0 "forward_spec=web:on:tcp:8080>192.168.1.10:80"; do nvram set "$kv"; done
# A service of the router that must never be reachable from the ISP.
python3 -c '
import socket, os
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("0.0.0.0", 7000)); s.listen(16)
if os.fork() == 0:
    while True:
        c, a = s.accept(); c.close()
' </dev/null >/dev/null 2>&1
probe() { # what the ISP gets from the router's port 7000
	sandbox-isp python3 -c '
import socket
try:
    socket.create_connection(("10.99.0.2", 7000), 1).close(); print("'"$1"' probe open")
except OSError:
    print("'"$1"' probe closed")'
}
rules() { for t in mangle nat filter; do iptables-save -t $t; done | grep -v "^#" | sed "s/\[[0-9]*:[0-9]*\]//"; }
# A kernel that refuses the newly generated file at its filter table: the tables before it are
# committed, as iptables-restore does. Every other file (the last good one, the closed set on
# standard input) loads as usual.
mkdir /tmp/shim
cat > /tmp/shim/iptables-restore <<EOS
#!/bin/sh
[ "\$1" = /tmp/.ipt ] || exec $(command -v iptables-restore) "\$@"
sed '/^\*filter/,\$d' /tmp/.ipt | $(command -v iptables-restore)
echo "iptables-restore: line 99 failed" >&2
exit 1
EOS
chmod 755 /tmp/shim/iptables-restore
refusing() { PATH=/tmp/shim:$PATH "$@"; }
probe unfiltered

# First boot: the kernel refuses the first file, nothing was ever loaded: the closed set.
refusing service firewall start 2>/tmp/err; echo "first status $?"
grep -q "refused /tmp/.ipt" /tmp/err && echo first-told
iptables -S INPUT | grep -qx -- "-P INPUT DROP" && echo first-closed-policy
iptables -S INPUT | grep -qx -- "-A INPUT -i br0 -j ACCEPT" && echo first-lan-open
probe first

service firewall start; echo "good status $?"
rules > /tmp/good
probe good

# A refused restart: the last good rules are loaded again, the caller is told.
nvram set forward_spec="web:on:tcp:8081>192.168.1.10:80"
refusing service firewall restart 2>/tmp/err; echo "refused status $?"
grep -q "loaded the last good rules again" /tmp/err && echo refused-told
rules | cmp -s - /tmp/good && echo refused-kept-rules
probe refused

# A full /tmp: the new file cannot be written, the loaded rules stay.
mount -o remount,size=512k /tmp
dd if=/dev/zero of=/tmp/fill bs=4k 2>/dev/null
service firewall restart 2>/tmp/err_full; echo "full status $?"
rules | cmp -s - /tmp/good && echo full-kept-rules
probe full
rm -f /tmp/fill
mount -o remount,size=64m /tmp

# An address that is not one: its rules are left out, the rest loads, the router stays closed.
nvram set lan_ipaddr=192.168.1.256
service firewall restart 2>/dev/null; echo "bad-lan status $?"
rules | grep -c -- "192.168.1.256" | sed "s/^/bad-lan mentions /"
rules | grep -qx -- "-A INPUT -j DROP" && echo bad-lan-closed
probe bad-lan
nvram set lan_ipaddr=192.168.1.1

# A start killed while it holds the lock (its hook still running): the kernel released the lock,
# the next start does not wait for it.
nvram set rc_firewall='echo $$ > /tmp/hook.pid; exec sleep 60'
service firewall start & holder=$!
for i in $(seq 100); do [ -s /tmp/hook.pid ] && break; sleep 0.1; done
flock -n /tmp/.fw_lock true || echo lock-held-while-running
kill -9 $holder; wait $holder 2>/dev/null
kill -9 "$(cat /tmp/hook.pid)"
nvram unset rc_firewall
flock -n /tmp/.fw_lock true && echo lock-free-after-kill
timeout 8 service firewall start; echo "after-kill status $?"
probe after-kill

# A live holder is waited for, never taken over.
( flock 9; echo held >> /tmp/order; sleep 1; echo released >> /tmp/order ) 9</tmp/.fw_lock &
for i in $(seq 100); do [ -s /tmp/order ] && break; sleep 0.05; done
service firewall start; echo "start done" >> /tmp/order
wait
paste -sd, /tmp/order | sed "s/^/order /"

# Planted by another user before a start: moved aside, the rules load.
mv /tmp/.fw_lock /tmp/.fw_lock.ours
setpriv --reuid=65534 --regid=65534 --clear-groups mkdir /tmp/.fw_lock
service firewall restart; echo "planted status $?"
[ -f /tmp/.fw_lock ] && [ -d /tmp/.fw_lock.untrusted.1 ] && echo planted-moved-aside
rules | grep -qx -- "-A INPUT -j DROP" && echo planted-closed
probe planted
EOF2

out=$(sb bash -c "$ROUTER" 2>&1)
expect 'unfiltered probe open'
expect 'first status 1'
expect first-told
expect first-closed-policy
expect first-lan-open
expect 'first probe closed'
expect 'good status 0'
expect 'good probe closed'
expect 'refused status 1'
expect refused-told
expect refused-kept-rules
expect 'refused probe closed'
expect 'full status 1'
expect full-kept-rules
expect 'full probe closed'
expect 'bad-lan status 0'
expect 'bad-lan mentions 0'
expect bad-lan-closed
expect 'bad-lan probe closed'
expect lock-held-while-running
expect lock-free-after-kill
expect 'after-kill status 0'
expect 'after-kill probe closed'
expect 'order held,released,start done'
expect 'planted status 0'
expect planted-moved-aside
expect planted-closed
expect 'planted probe closed'
echo PASS
