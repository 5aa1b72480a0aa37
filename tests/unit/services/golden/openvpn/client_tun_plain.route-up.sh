#!/bin/sh
# shellcheck disable=SC2154 # openvpn hands $dev, $ifconfig_* and $route_* in the environment
export PATH=/sbin:/usr/sbin:/bin:/usr/bin
umask 022
# /tmp is open to every user: a file there is made new (what stood at the path goes, and
# nothing that appears meanwhile is written through) or added to while it is our own.
ours() { [ -f "$1" ] && [ ! -h "$1" ] && [ -O "$1" ]; }
new_file() { rm -f "$1" && (set -C && : > "$1"); }
# A dotted quad: four decimal fields of one to three digits, each at most 255.
is_ip() {
	case "$1" in
	"" | *[!0-9.]* | *..* | .* | *.) return 1 ;;
	esac
	rest=$1.
	n=0
	while [ -n "$rest" ]; do
		o=${rest%%.*}
		rest=${rest#*.}
		n=$((n + 1))
		if [ ${#o} -gt 3 ] || [ "$o" -gt 255 ]; then return 1; fi
	done
	[ "$n" -eq 4 ]
}
new_file /tmp/openvpncl_fw.sh || exit 1
cat << EOF > /tmp/openvpncl_fw.sh
#!/bin/sh
export PATH=/sbin:/usr/sbin:/bin:/usr/bin
EOF
chmod +x /tmp/openvpncl_fw.sh
alldns="$(env | grep 'dhcp-option DNS' |  awk '{ printf "%s ",$3 }')"
vpn_dns=
for dns in $alldns; do
	if is_ip "$dns"; then vpn_dns="$vpn_dns$dns "; fi
done
if [ -n "$vpn_dns" ]; then
	spbr=$(nvram get openvpncl_spbr)
	splitdns=$(nvram get openvpncl_splitdns)
	if ours /tmp/resolv.dnsmasq && new_file /tmp/resolv.dnsmasq_isp; then
		cat /tmp/resolv.dnsmasq >> /tmp/resolv.dnsmasq_isp
	fi
	replace=1
	if [ "$spbr" = 1 ] && [ "$splitdns" != 0 ]; then replace=; fi
	if [ -n "$replace" ]; then
		new_file /tmp/resolv.dnsmasq || replace=
		nvram set openvpn_get_dns="$vpn_dns"
	fi
	for dns in $vpn_dns; do
		if [ -n "$replace" ]; then echo "nameserver $dns" >> /tmp/resolv.dnsmasq; fi
		if ! grep -qxF "dhcp-option DNS $dns" /tmp/openvpncl/openvpn.conf; then
			ip route add "$dns" via "$route_vpn_gateway" dev "$dev"
		fi
	done
else
	logger -p user.warning "OpenVPN No VPN DNS servers available"
fi
/tmp/openvpncl_fw.sh
exit 0
