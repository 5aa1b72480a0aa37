#!/bin/bash
# The router's own radio as an access point on the full kernel: settings in, `service
# configurewifi` (run by the LAN start at boot) writes the file and starts hostapd; a station on
# the LAN client's simulated radio associates with WPA2-PSK using Debian's wpa_supplicant, takes
# a lease from the router's dnsmasq through the bridge and reaches the ISP. A killed hostapd is
# brought back by `service checkhostapd`; `service deconfigurewifi` leaves no wireless interface
# or daemon.
source "$(dirname "$0")/../sandbox/sandbox_common.bash"

read -r -d '' ROUTER <<'EOF2' || true
lan() { sandbox-lan sh -c "$1"; }
# Debian's hostapd does not know the board's own keys: it is given a copy of the file without them.
mkdir -p /tmp/debian-bin
cat > /tmp/debian-bin/hostapd <<'EOW'
#!/bin/bash
args=("$@")
conf=${args[-1]}
grep -Ev '^(dynamic_ht40|frequency|signal_connect|signal_stay|signal_poll_time|signal_strikes)=' "$conf" >"$conf.debian"
args[-1]=$conf.debian
exec /usr/sbin/hostapd "${args[@]}"
EOW
chmod 700 /tmp/debian-bin/hostapd
export PATH=/tmp/debian-bin:$PATH
service devinit start 2>/dev/null
service sysinit start 2>/dev/null
service post_sysinit start 2>/dev/null
for kv in wlan0_mode=ap wlan0_net_mode=mixed wlan0_channel=2437 wlan0_channelbw=20 wlan0_ssid=router-ap \
	wlan0_akm=psk2 wlan0_crypto=aes "wlan0_wpa_psk=correct horse battery" wlan0_bridged=1; do nvram set "$kv"; done
service init_start start >/dev/null 2>&1
for i in $(seq 100); do [ "$(nvram get wanup)" = 1 ] && break; sleep 0.1; done
echo "hostapd runs: $(pidof hostapd >/dev/null && echo yes || echo no)"
echo "wlan0 in $(basename "$(readlink /sys/class/net/wlan0/master)")"
echo "file mode $(stat -c %a /tmp/wlan0_hostap.conf)"
station() {
	lan "umask 077; printf 'ctrl_interface=/var/run/wpa_supplicant\nnetwork={\n\tssid=\"router-ap\"\n\tpsk=\"correct horse battery\"\n\tkey_mgmt=WPA-PSK\n}\n' > /tmp/sta.conf
		/usr/sbin/wpa_supplicant -B -i wlan1 -c /tmp/sta.conf -P /var/run/sta.pid >/dev/null 2>&1
		for i in \$(seq 60); do wpa_cli -i wlan1 status 2>/dev/null | grep -q '^wpa_state=COMPLETED' && break; sleep 0.5; done
		echo \"$1: \$(wpa_cli -i wlan1 status | grep -E '^(wpa_state|ssid|key_mgmt)=' | tr '\n' ' ')\""
}
station first
lan 'cat > /tmp/lease.sh <<EOS
#!/bin/sh
case \$1 in bound)
	ip addr add \$ip/\$mask dev \$interface
	ip route add default via \$router
	echo "lease ip=\$ip router=\$router"
esac
EOS
chmod 700 /tmp/lease.sh
ip link set eth0 down
busybox udhcpc -i wlan1 -n -q -t 10 -T 1 -s /tmp/lease.sh 2>/dev/null
ping -c2 -W3 10.99.0.1 >/dev/null 2>&1 && echo "isp reached over the radio"'
lan 'kill $(cat /var/run/sta.pid)'

# A daemon that dies (no clean exit: its pid file stays behind).
kill -9 "$(cat /var/run/wlan0_hostapd.pid)"
for i in $(seq 50); do pidof hostapd >/dev/null || break; sleep 0.1; done
echo "after kill: $(pidof hostapd >/dev/null && echo running || echo gone)"
service checkhostapd start >/dev/null 2>&1
for i in $(seq 50); do pidof hostapd >/dev/null && break; sleep 0.1; done
echo "after check: $(pidof hostapd >/dev/null && echo running || echo gone)"
station again

service deconfigurewifi start >/dev/null 2>&1
sleep 1
echo "left: interfaces=$(ls /sys/class/net | grep -c '^wlan') daemons=$(pidof hostapd wpa_supplicant | wc -w)"
EOF2

out=$(sb --kernel --radios router,lan "$ROUTER" 2>&1) || fail "the guest or the sandbox failed (status $?)"
[ -n "${KERNEL_VERBOSE:-}" ] && echo "$out"
expect 'hostapd runs: yes'
expect 'wlan0 in br0'
expect 'file mode 600'
for when in first again; do
	for f in wpa_state=COMPLETED ssid=router-ap key_mgmt=WPA2-PSK; do
		grep -qE "^$when: (.* )?$f " <<<"$out" || fail "station ($when): no $f"
	done
done
expect 'lease ip=192\.168\.1\.[0-9]+ router=192\.168\.1\.1'
expect 'isp reached over the radio'
expect 'after kill: gone'
expect 'after check: running'
expect 'left: interfaces=0 daemons=0'
echo "wireless_ap: 1 passed, 0 failed"
