#!/bin/sh
# shellcheck disable=SC2154 # openvpn hands $dev, $ifconfig_* and $route_* in the environment
export PATH=/sbin:/usr/sbin:/bin:/usr/bin
umask 022
# /tmp is open to every user: a file there is made new (what stood at the path goes, and
# nothing that appears meanwhile is written through) or added to while it is our own.
new_file() { rm -f "$1" && (set -C && : > "$1"); }
brctl addif br0 tap2
ifconfig tap2 0.0.0.0 up
new_file /tmp/openvpnsrv_fw.sh || exit 1
cat << EOF > /tmp/openvpnsrv_fw.sh
#!/bin/sh
export PATH=/sbin:/usr/sbin:/bin:/usr/bin
EOF
chmod +x /tmp/openvpnsrv_fw.sh
/tmp/openvpnsrv_fw.sh
