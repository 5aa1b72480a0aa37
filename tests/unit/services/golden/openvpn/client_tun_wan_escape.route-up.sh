#!/bin/sh
# shellcheck disable=SC2154 # openvpn hands $dev, $ifconfig_* and $route_* in the environment
export PATH=/sbin:/usr/sbin:/bin:/usr/bin
umask 022
# /tmp is open to every user: a file there is made new (what stood at the path goes, and
# nothing that appears meanwhile is written through) or added to while it is our own.
ours() { [ -f "$1" ] && [ ! -h "$1" ] && [ -O "$1" ]; }
new_file() { rm -f "$1" && (set -C && : > "$1"); }
own_file() { ours "$1" || new_file "$1"; }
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
	dns=$(nvram get wan_dns | awk '{ print $1 }')
	[ -n "$dns" ] || dns=$(nvram get wan_get_dns | awk '{ print $1 }')
	if is_ip "$dns" && own_file /tmp/OVPNDEL; then
		logger -p user.info "OpenVPN split DNS invoked"
		echo "iptables -t nat -D PREROUTING -p udp -s 192.168.1.100 --dport 53 -j DNAT --to $dns" >> /tmp/OVPNDEL
		echo "iptables -t nat -D PREROUTING -p udp -s 192.168.1.100 --dport 53 -j DNAT --to $dns > /dev/null 2>&1" >> /tmp/openvpncl_fw.sh
		echo "iptables -t nat -I PREROUTING -p udp -s 192.168.1.100 --dport 53 -j DNAT --to $dns" >> /tmp/openvpncl_fw.sh
		echo "iptables -t nat -D PREROUTING -p tcp -s 192.168.1.100 --dport 53 -j DNAT --to $dns" >> /tmp/OVPNDEL
		echo "iptables -t nat -D PREROUTING -p tcp -s 192.168.1.100 --dport 53 -j DNAT --to $dns > /dev/null 2>&1" >> /tmp/openvpncl_fw.sh
		echo "iptables -t nat -I PREROUTING -p tcp -s 192.168.1.100 --dport 53 -j DNAT --to $dns" >> /tmp/openvpncl_fw.sh
	fi
else
	logger -p user.warning "OpenVPN No VPN DNS servers available"
fi
logger -p user.info "OpenVPN firewall PBR via WAN escape"
echo "iptables -N vpn-pbr" >> /tmp/openvpncl_fw.sh
echo "iptables -A vpn-pbr -s 192.168.1.100 -j ACCEPT " >> /tmp/openvpncl_fw.sh
echo "iptables -A vpn-pbr -p tcp --dport 443 -j ACCEPT " >> /tmp/openvpncl_fw.sh
echo "iptables -A vpn-pbr -p udp --dport 443 -j ACCEPT " >> /tmp/openvpncl_fw.sh
echo "iptables -D FORWARD -i br0 -o \"\$(/sbin/service get_wanface main)\" -j vpn-pbr 2> /dev/null" >> /tmp/openvpncl_fw.sh
echo "iptables -I FORWARD -i br0 -o \"\$(/sbin/service get_wanface main)\" -j vpn-pbr" >> /tmp/openvpncl_fw.sh
/tmp/openvpncl_fw.sh
for i in $(ip rule | grep 'from all lookup 10' | cut -d: -f1); do ip rule del prior "$i"; done
# shellcheck disable=SC2086 # the words of a route are ip's arguments
ip route show | grep -Ev '^default |^0.0.0.0/1 |^128.0.0.0/1 ' | while read -r route; do ip route add $route table 10 >/dev/null 2>&1; done
ip route flush cache
if own_file /tmp/gateway.txt; then
	echo "$ifconfig_remote" >> /tmp/gateway.txt
	echo "$route_vpn_gateway" >> /tmp/gateway.txt
	echo "$ifconfig_local" >> /tmp/gateway.txt
fi
exit 0
