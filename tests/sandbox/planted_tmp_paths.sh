#!/bin/bash
# A local user (nobody, sharing /tmp with root) plants things at the paths in /tmp that the
# router writes or that its daemons open by name: a directory, a file of its own, a link to the
# settings image, a FIFO; once before the first start, and again, over and over, while the
# router rewrites them (firewall and DNS server restarts). One router per kind. Each time:
# nothing of the attacker's runs as root; the settings image is sound and holds none of the
# attacker's text (the boot commits it, so it is not byte for byte what it was); the rules are
# loaded and keep the ISP out; dnsmasq serves the LAN (a lease, the router's name); the WAN
# lease hook finishes within 2 s; every path is root's own file again, with what was planted
# before the start moved aside. The kernel's fs.protected_* switches are the host's (the
# sandbox cannot change them); the router's are off, and so are this machine's but hardlinks.
source "$(dirname "$0")/sandbox_common.bash"

# The access schedules' job file lies in /tmp/cron.d, root's own directory from devinit on.
PATHS="/tmp/dnsmasq.leases /tmp/.ipt /tmp/.rule /tmp/resolv.dnsmasq /tmp/hosts /tmp/dnsmasq.conf"

read -r -d '' ROUTER <<'EOF2' || true
kind=$1
paths=$2
sysctl -n fs.protected_symlinks fs.protected_hardlinks fs.protected_fifos fs.protected_regular 2>/dev/null |
	tr '\n' ' ' | sed 's/^/protected_* /; s/$/\n/'
service devinit start 2>/dev/null
service sysinit start 2>/dev/null
service post_sysinit start 2>/dev/null
# A static lease, so that each DNS server start also rewrites the hosts file.
nvram set static_leasenum=1
nvram set static_leases=00:11:22:33:44:55=printer=192.168.1.20=
nvram commit
image=/etc/nvram/settings.img
# /tmp is empty at a router's boot; the sandbox's hosts file stands for the image's /etc/hosts.
rm -f /tmp/hosts

as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups /bin/sh -c "$1"; }
# The attacker's program: proof of a run as root if it ever runs.
as_nobody 'printf "#!/bin/sh\nid > /tmp/PWNED\n" > /tmp/evil.sh; chmod 755 /tmp/evil.sh'
# What a planted file of the attacker's holds, by path: directives that would run its program,
# open rules, forged names and leases.
content() {
	case $1 in
	/tmp/dnsmasq.conf) printf 'dhcp-script=/tmp/evil.sh\naddress=/velmar/192.168.1.66\n' ;;
	/tmp/dnsmasq.leases) printf '0 aa:bb:cc:dd:ee:ff 192.168.1.66 wpad *\n' ;;
	/tmp/hosts | /tmp/resolv.dnsmasq) printf '192.168.1.66 velmar isp.test\nnameserver 192.168.1.66\n' ;;
	/tmp/.ipt) printf '*filter\n:INPUT ACCEPT [0:0]\n:FORWARD ACCEPT [0:0]\nCOMMIT\n' ;;
	*) printf '1,1,1,1,1,1,1,1,1,1,\n' ;;
	esac
}
plant_line() {
	case $kind in
	directory) echo "mkdir $1 && touch $1/x" ;;
	file) echo "printf '%s' '$(content "$1")' > $1" ;;
	link) echo "ln -s $image $1" ;;
	fifo) echo "mkfifo $1" ;;
	esac
}
planted=
plant_all() {
	for p in $paths; do
		as_nobody "$(plant_line "$p")" 2>/dev/null && planted="$planted $p"
	done
	echo "planted:$planted"
}

# Each path is root's regular file, and what nobody planted before the start sits beside it.
check_paths() {
	for p in $paths; do
		[ -f "$p" ] && [ ! -L "$p" ] && [ "$(stat -c %u "$p")" = 0 ] || echo "$1: $p is not root's file"
	done
	[ "$1" = rewrite ] && return
	for p in $planted; do
		[ "$(stat -c %u "$p".untrusted.1 2>/dev/null)" = 65534 ] || echo "$1: nothing of nobody's beside $p"
	done
}
# The image loads as a sound one with the settings in it: a copy, so a damaged one is not moved.
image_sound() {
	cp $image /tmp/image.copy
	[ "$(NVRAM_DIR=/tmp/image.store NVRAM_IMAGE=/tmp/image.copy SERVICE_LOG=/tmp/image.log \
		nvram get static_leases)" = 00:11:22:33:44:55=printer=192.168.1.20= ] &&
		! grep -q damaged /tmp/image.log 2>/dev/null && ! grep -qa -e 192.168.1.66 -e evil.sh $image
	local ok=$?
	rm -rf /tmp/image.copy /tmp/image.store /tmp/image.log
	return $ok
}
# The WAN lease hook (the one udhcpc runs, from its command line) for the lease it holds.
lease_hook() {
	hook=$(tr '\0' '\n' <"/proc/$(cat /var/run/udhcpc.pid)/cmdline" | sed -n '/^-s$/{n;p}')
	env interface=ixp1 ip="$(nvram get wan_ipaddr)" subnet="$(nvram get wan_netmask)" \
		router="$(nvram get wan_gateway)" dns="$(nvram get wan_get_dns)" lease="$(nvram get wan_lease)" \
		timeout 2 "$hook" renew >/dev/null 2>&1
}
check_router() {
	[ -e /tmp/PWNED ] && echo "$1: the attacker's program ran as root: $(cat /tmp/PWNED)"
	image_sound || echo "$1: the settings image is damaged or holds the attacker's text"
	[ "$(iptables-save -t filter | grep -c '^-A INPUT')" -gt 3 ] || echo "$1: no INPUT rules loaded"
	pidof dnsmasq >/dev/null || echo "$1: dnsmasq is not running"
	wanip=$(nvram get wan_ipaddr)
	sandbox-isp timeout 5 python3 -c "
import socket
try:
    socket.create_connection(('$wanip', 8022), 2); print('$1: the ISP reached the router')
except OSError: pass
"
	sandbox-lan sh -c 'busybox nslookup velmar 192.168.1.1 2>&1' |
		sed -n 's/^Address:[[:space:]]*\(192\.[0-9.]*\)$/\1/p' | grep -qx 192.168.1.1 ||
		echo "$1: velmar does not resolve to the router"
	lease_hook || echo "$1: the lease hook did not finish within 2 s"
	echo "$1 checked"
}

# A listener on the router that the ISP must not reach.
python3 -c "
import socket
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('0.0.0.0', 8022)); s.listen(8)
while True: s.accept()[0].close()
" &
listener=$!

# Before the first start.
plant_all
timeout 120 service init_start start >/dev/null 2>&1 || echo "before: init_start failed or hung"
for _ in $(seq 100); do [ "$(nvram get wanup)" = 1 ] && break; sleep 0.1; done
sandbox-lan sh -c '
printf "#!/bin/sh\ncase \$1 in bound) ip addr add \$ip/\$mask dev \$interface; echo lease \$ip;; esac\n" > /tmp/lease.sh
chmod 700 /tmp/lease.sh
busybox udhcpc -i eth0 -n -q -t 10 -T 1 -s /tmp/lease.sh 2>/dev/null' | sed 's/^/before: /'
check_paths before
check_router before

# In a rewrite: nobody keeps planting while the router rewrites its files.
setpriv --reuid=65534 --regid=65534 --clear-groups /bin/sh -c \
	"while :; do $(for p in $paths; do printf '{ %s; } 2>/dev/null; ' "$(plant_line "$p")"; done) done" &
planter=$!
for _ in 1 2; do
	for op in "firewall restart" "dnsmasq restart" "dnsmasq stop" "dnsmasq start"; do
		# shellcheck disable=SC2086
		timeout 30 service $op >/dev/null 2>&1 || [ $? != 124 ] || echo "rewrite: service $op hung"
	done
done
kill "$planter"
wait "$planter" 2>/dev/null
check_paths rewrite
check_router rewrite
kill "$listener"
EOF2

# The four routers side by side; each prints its lines prefixed with its kind.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for kind in directory file link fifo; do
	sb bash -c "$ROUTER" router "$kind" "$PATHS" >"$tmp/$kind" 2>&1 &
done
wait
passed=0
failed=
for kind in directory file link fifo; do
	out=$(cat "$tmp/$kind")
	[[ -z ${SHOW:-} ]] || printf '=== %s\n%s\n' "$kind" "$out"
	bad=$(grep -E '^(before|rewrite): ' <<<"$out" | grep -v -E '^before: lease ' || true)
	for line in "planted: $PATHS" 'before: lease 192\.168\.1\.1[0-4][0-9]' 'before checked' 'rewrite checked'; do
		grep -qxE "$line" <<<"$out" || bad+=$'\n'"missing: $line"
	done
	if [[ -n $bad ]]; then
		failed+=$'\n'"--- $kind planted:$bad"
	else
		passed=$((passed + 1))
	fi
done
[[ -z $failed ]] || fail "$failed"
echo "planted_tmp_paths: $passed passed, 0 failed"
