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
[ -n "$ifconfig_netmask" ] && vpn_netmask="/$ifconfig_netmask"
new_file /tmp/openvpncl_fw.sh || exit 1
cat << EOF > /tmp/openvpncl_fw.sh
#!/bin/sh
export PATH=/sbin:/usr/sbin:/bin:/usr/bin
iptables -D POSTROUTING -t nat -o $dev -j MASQUERADE 2> /dev/null
iptables -I POSTROUTING -t nat -o $dev -j MASQUERADE
iptables -t raw -D PREROUTING ! -i $dev -d $ifconfig_local$vpn_netmask -j DROP 2> /dev/null
iptables -t raw -I PREROUTING ! -i $dev -d $ifconfig_local$vpn_netmask -j DROP
iptables -D INPUT -i $dev -m state --state NEW -j ACCEPT 2> /dev/null
iptables -I INPUT -i $dev -m state --state NEW -j ACCEPT
iptables -D FORWARD -i $dev -m state --state NEW -j ACCEPT 2> /dev/null
iptables -I FORWARD -i $dev -m state --state NEW -j ACCEPT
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
	dns=${vpn_dns%% *}
	if is_ip "$dns" && own_file /tmp/OVPNDEL; then
		logger -p user.info "OpenVPN split DNS invoked"
		echo "iptables -t nat -D PREROUTING -p udp -s 192.168.1.100 --dport 53 -j DNAT --to $dns" >> /tmp/OVPNDEL
		echo "iptables -t nat -D PREROUTING -p udp -s 192.168.1.100 --dport 53 -j DNAT --to $dns > /dev/null 2>&1" >> /tmp/openvpncl_fw.sh
		echo "iptables -t nat -I PREROUTING -p udp -s 192.168.1.100 --dport 53 -j DNAT --to $dns" >> /tmp/openvpncl_fw.sh
		echo "iptables -t nat -D PREROUTING -p tcp -s 192.168.1.100 --dport 53 -j DNAT --to $dns" >> /tmp/OVPNDEL
		echo "iptables -t nat -D PREROUTING -p tcp -s 192.168.1.100 --dport 53 -j DNAT --to $dns > /dev/null 2>&1" >> /tmp/openvpncl_fw.sh
		echo "iptables -t nat -I PREROUTING -p tcp -s 192.168.1.100 --dport 53 -j DNAT --to $dns" >> /tmp/openvpncl_fw.sh
		echo "iptables -t nat -D PREROUTING -p udp -s 192.168.1.0/24 --dport 53 -j DNAT --to $dns" >> /tmp/OVPNDEL
		echo "iptables -t nat -D PREROUTING -p udp -s 192.168.1.0/24 --dport 53 -j DNAT --to $dns > /dev/null 2>&1" >> /tmp/openvpncl_fw.sh
		echo "iptables -t nat -I PREROUTING -p udp -s 192.168.1.0/24 --dport 53 -j DNAT --to $dns" >> /tmp/openvpncl_fw.sh
		echo "iptables -t nat -D PREROUTING -p tcp -s 192.168.1.0/24 --dport 53 -j DNAT --to $dns" >> /tmp/OVPNDEL
		echo "iptables -t nat -D PREROUTING -p tcp -s 192.168.1.0/24 --dport 53 -j DNAT --to $dns > /dev/null 2>&1" >> /tmp/openvpncl_fw.sh
		echo "iptables -t nat -I PREROUTING -p tcp -s 192.168.1.0/24 --dport 53 -j DNAT --to $dns" >> /tmp/openvpncl_fw.sh
		echo "iptables -t nat -D PREROUTING -p udp -i br1 --dport 53 -j DNAT --to $dns" >> /tmp/OVPNDEL
		echo "iptables -t nat -D PREROUTING -p udp -i br1 --dport 53 -j DNAT --to $dns > /dev/null 2>&1" >> /tmp/openvpncl_fw.sh
		echo "iptables -t nat -I PREROUTING -p udp -i br1 --dport 53 -j DNAT --to $dns" >> /tmp/openvpncl_fw.sh
		echo "iptables -t nat -D PREROUTING -p tcp -i br1 --dport 53 -j DNAT --to $dns" >> /tmp/OVPNDEL
		echo "iptables -t nat -D PREROUTING -p tcp -i br1 --dport 53 -j DNAT --to $dns > /dev/null 2>&1" >> /tmp/openvpncl_fw.sh
		echo "iptables -t nat -I PREROUTING -p tcp -i br1 --dport 53 -j DNAT --to $dns" >> /tmp/openvpncl_fw.sh
	fi
else
	logger -p user.warning "OpenVPN No VPN DNS servers available"
fi
/tmp/openvpncl_fw.sh
for i in $(ip rule | grep 'from all lookup 10' | cut -d: -f1); do ip rule del prior "$i"; done
ip route add 0.0.0.0/1 via "$route_vpn_gateway" table 10
ip route add 128.0.0.0/1 via "$route_vpn_gateway" table 10
# shellcheck disable=SC2086 # the words of a route are ip's arguments
ip route show | grep -Ev '^default |^0.0.0.0/1 |^128.0.0.0/1 ' | while read -r route; do ip route add $route table 10 >/dev/null 2>&1; done
ip route flush cache
if own_file /tmp/gateway.txt; then
	echo "$ifconfig_remote" >> /tmp/gateway.txt
	echo "$route_vpn_gateway" >> /tmp/gateway.txt
	echo "$ifconfig_local" >> /tmp/gateway.txt
fi
exit 0
