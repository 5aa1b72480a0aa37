#!/bin/sh
# shellcheck disable=SC2154 # openvpn hands $dev, $ifconfig_* and $route_* in the environment
export PATH=/sbin:/usr/sbin:/bin:/usr/bin
umask 022
# /tmp is open to every user: a file there is made new (what stood at the path goes, and
# nothing that appears meanwhile is written through) or added to while it is our own.
new_file() { rm -f "$1" && (set -C && : > "$1"); }
brctl addif br0 tap1
ifconfig tap1 0.0.0.0 up
ifconfig tap1 192.168.1.250 netmask 255.255.255.0 up
new_file /tmp/openvpncl_fw.sh || exit 1
cat << EOF > /tmp/openvpncl_fw.sh
#!/bin/sh
export PATH=/sbin:/usr/sbin:/bin:/usr/bin
insmod ebtables
insmod ebtable_filter
insmod ebtable_nat
insmod ebt_pkttype
ebtables -t nat -D POSTROUTING -o $dev --pkttype-type multicast -j DROP
ebtables -t nat -I POSTROUTING -o $dev --pkttype-type multicast -j DROP
EOF
chmod +x /tmp/openvpncl_fw.sh
/tmp/openvpncl_fw.sh
exit 0
