#!/bin/bash
# Simulated radios on the full kernel: the router holds two (wlan0, wlan1), the LAN client one
# (wlan2). An access point on the router's wlan0 (hostapd, WPA2-PSK, from a file this scenario
# writes) and a station on the client's radio (wpa_supplicant) associate, and traffic passes over
# the radio; a wrong passphrase is refused. Dual link then fills its tables on the two radios.
source "$(dirname "$0")/../sandbox/sandbox_common.bash"

read -r -d '' ROUTER <<'EOF2' || true
lan() { sandbox-lan sh -c "$1"; }
echo "router radios: $(ls /sys/class/net | grep -c '^wlan[01]$')"
echo "lan radios: $(lan 'ls /sys/class/net | grep -c "^wlan2$"')"
umask 077
cat > /tmp/ap.conf <<EOC
interface=wlan0
driver=nl80211
ssid=sandbox-ap
hw_mode=g
channel=6
wpa=2
wpa_key_mgmt=WPA-PSK
rsn_pairwise=CCMP
wpa_passphrase=correct horse battery
ctrl_interface=/var/run/hostapd
EOC
/usr/sbin/hostapd -B -P /var/run/ap.pid /tmp/ap.conf >/tmp/ap.log 2>&1; echo "hostapd rc=$?"
ip addr add 10.77.0.1/24 dev wlan0
station() {
	lan "umask 077; printf 'ctrl_interface=/var/run/wpa_supplicant\nnetwork={\n\tssid=\"sandbox-ap\"\n\tpsk=\"%s\"\n\tkey_mgmt=WPA-PSK\n}\n' '$1' > /tmp/sta.conf
		/usr/sbin/wpa_supplicant -B -i wlan2 -c /tmp/sta.conf -P /var/run/sta.pid >/dev/null 2>&1
		for i in \$(seq $3); do wpa_cli -i wlan2 status 2>/dev/null | grep -q '^wpa_state=COMPLETED' && break; sleep 0.5; done
		echo \"$2: \$(wpa_cli -i wlan2 status | grep -E '^(wpa_state|ssid|key_mgmt|pairwise_cipher)=' | tr '\n' ' ')\"
		kill \$(cat /var/run/sta.pid); sleep 0.5"
}
# The wrong one is given 8 s, several handshake attempts.
station 'wrong horse battery' wrong 16
station 'correct horse battery' right 60
lan "/usr/sbin/wpa_supplicant -B -i wlan2 -c /tmp/sta.conf >/dev/null 2>&1
	for i in \$(seq 60); do wpa_cli -i wlan2 status 2>/dev/null | grep -q '^wpa_state=COMPLETED' && break; sleep 0.5; done
	ip addr add 10.77.0.2/24 dev wlan2 && ping -c2 -W3 10.77.0.1 >/dev/null && echo 'ping over the radio ok'"
echo "ap stations: $(hostapd_cli -p /var/run/hostapd -i wlan0 list_sta | grep -c :)"

ip link set wlan1 up
ip addr add 10.78.0.7/24 dev wlan1
for kv in duallink=master wlan0_ipaddr=10.77.0.1 wlan0_netmask=255.255.255.0 wlan0_duallink_parent=10.77.0.2 \
	wlan1_ipaddr=10.78.0.7 wlan1_netmask=255.255.255.0 wlan1_duallink_parent=10.78.0.1; do nvram set "$kv"; done
service duallink start; echo "duallink rc=$?"
ip route show table 100 | sed 's/^/t100: /'
ip route show table 200 | sed 's/^/t200: /'
ip rule | grep fwmark | sed 's/^[0-9]*:\s*/rule: /'
EOF2

out=$(sb --kernel --radios router,router,lan "$ROUTER" 2>&1) || fail "the guest or the sandbox failed (status $?)"
[ -n "${KERNEL_VERBOSE:-}" ] && echo "$out"
expect 'router radios: 2'
expect 'lan radios: 1'
expect 'hostapd rc=0'
grep -qE '^wrong: .*wpa_state=COMPLETED' <<<"$out" && fail "a wrong passphrase associated"
for f in wpa_state=COMPLETED ssid=sandbox-ap pairwise_cipher=CCMP key_mgmt=WPA2-PSK; do
	grep -qE "^right: (.* )?$f " <<<"$out" || fail "station: no $f"
done
expect 'ping over the radio ok'
expect 'ap stations: 1'
expect 'duallink rc=0'
expect 't100: 10.77.0.0/24 dev wlan0 scope link src 10.77.0.1 '
expect 't100: default via 10.77.0.2 dev wlan0 '
expect 't200: 10.78.0.0/24 dev wlan1 scope link src 10.78.0.7 (linkdown )?'
expect 't200: default via 10.78.0.1 dev wlan1 (linkdown )?'
expect 'rule: from all fwmark 0x1 lookup 200'
echo "radios: 1 passed, 0 failed"
