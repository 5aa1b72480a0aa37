#!/bin/sh
# shellcheck disable=SC2154 # openvpn hands $dev, $ifconfig_* and $route_* in the environment
export PATH=/sbin:/usr/sbin:/bin:/usr/bin
umask 022
# /tmp is open to every user: a file there is made new (what stood at the path goes, and
# nothing that appears meanwhile is written through) or added to while it is our own.
new_file() { rm -f "$1" && (set -C && : > "$1"); }
startservice set_routes -f
/sbin/service firewall restart
sleep 5
new_file /tmp/openvpnsrv_fw.sh || exit 1
cat << EOF > /tmp/openvpnsrv_fw.sh
#!/bin/sh
export PATH=/sbin:/usr/sbin:/bin:/usr/bin
iptables -I INPUT -i $dev -m state --state NEW -j DROP
iptables -I FORWARD -i $dev -m state --state NEW -j DROP
iptables -t raw -D PREROUTING ! -i $dev -d $ifconfig_local/$ifconfig_netmask -j DROP
iptables -t raw -I PREROUTING ! -i $dev -d $ifconfig_local/$ifconfig_netmask -j DROP
iptables -t nat -D POSTROUTING -s 10.8.0.0/255.255.255.0 -o "$(/sbin/service get_wanface main)" -j MASQUERADE
iptables -t nat -A POSTROUTING -s 10.8.0.0/255.255.255.0 -o "$(/sbin/service get_wanface main)" -j MASQUERADE
iptables -t nat -D POSTROUTING -o br+ -s 10.8.0.0/255.255.255.0 -j MASQUERADE
iptables -t nat -A POSTROUTING -o br+ -s 10.8.0.0/255.255.255.0 -j MASQUERADE
EOF
chmod +x /tmp/openvpnsrv_fw.sh
/tmp/openvpnsrv_fw.sh
