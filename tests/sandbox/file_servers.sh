#!/bin/bash
# The file and authentication servers for real, used from the LAN client: smbclient lists and
# reads a share as a configured user, is refused a write to the read-only share and a wrong
# password; an FTP login of a configured user lists its home (the share's directory in it) and a
# wrong password is refused; radtest against the router's FreeRADIUS is accepted for a
# configured user and rejected for a wrong password.
#
# Adapters for Debian's daemons, which differ from the board's (none of this is the
# controller's): /etc/passwd is a link to the account file the controller writes, as on the
# router; Samba's state directories exist and the daemons read a copy of smb.conf without the
# board-only "printing = none" (through the user's own /jffs/etc/smb.conf, which the controller
# prefers); proftpd is told where its configuration is; FreeRADIUS's tree stands where the image
# has it, runs as root and answers to the board's program name.
source "$(dirname "$0")/sandbox_common.bash"
for p in smbd smbclient proftpd freeradius radtest curl; do
	command -v $p >/dev/null || fail "$p is not installed (tools/install-deps)"
done

read -r -d '' ROUTER <<'EOF' || true
for s in devinit sysinit post_sysinit lan; do service $s start >/dev/null 2>&1; done
sandbox-lan ip addr add 192.168.1.50/24 dev eth0
mkdir -p /mnt/sda1/data /mnt/sda1/pub /tmp/bin
echo "hello from the share" >/mnt/sda1/data/hello.txt
ln -sf /tmp/etc/passwd /etc/passwd
mkdir -p /var/lib/samba/private /var/log/samba /run/samba /jffs/etc
printf '#!/bin/sh\nexec /usr/sbin/proftpd -c /tmp/proftpd/etc/proftpd.conf "$@"\n' >/tmp/bin/proftpd
chmod 755 /tmp/bin/proftpd
ln -s /usr/sbin/freeradius /tmp/bin/radiusd
cp -a /etc/freeradius/3.0 /tmp/image && rm -rf /etc/freeradius && mv /tmp/image /etc/freeradius
sed -i 's#^raddbdir = .*#raddbdir = /jffs/etc/freeradius#; s/^\s*\(user\|group\) = .*//' /etc/freeradius/radiusd.conf
chmod 755 /etc/freeradius/certs/bootstrap
mkdir -p /var/log/freeradius /var/run/freeradius
export PATH=/tmp/bin:$PATH
set_all() { for kv in "$@"; do nvram set "$kv"; done; }
set_all samba3_enable=1 router_name=gw samba3_srvstr=Router samba3_workgrp=WORKGROUP samba3_guest=Never \
	samba3_min_proto=SMB2 samba3_max_proto=SMB3 proftpd_enable=1 proftpd_port=21 radius_enabled=1 \
	'samba3_users=[{"name":"alice","password":"Secret 1","smb":1,"ftp":1},{"name":"bob","password":"x","smb":0,"ftp":0}]' \
	'samba3_shares=[{"mountpoint":"/mnt/sda1","subdir":"/data","label":"data","access":"ro","public":0,"users":["alice"]}]' \
	'radius_clients=[{"ip":"192.168.1.50","secret":"s3cret","enabled":1}]' \
	'radius_users=[{"name":"carol","password":"wifi pass","enabled":1},{"name":"dave","password":"x","enabled":0}]'

service samba3 start >/dev/null 2>&1
grep -v '^printing = none$' /tmp/smb.conf >/jffs/etc/smb.conf
service samba3 stop >/dev/null 2>&1
service samba3 start
for _ in $(seq 50); do pidof smbd >/dev/null && break; sleep 0.1; done
lan_smb() { sandbox-lan smbclient //192.168.1.1/data "$@" 2>&1; }
lan_smb -U 'alice%Secret 1' -c 'ls' | grep -q 'hello.txt' && echo "smb: listed"
lan_smb -U 'alice%Secret 1' -c 'get hello.txt /dev/stdout' | grep -q '^hello from the share$' && echo "smb: read"
sandbox-lan sh -c 'echo x >/tmp/up.txt'
lan_smb -U 'alice%Secret 1' -c 'put /tmp/up.txt up.txt' | grep -q 'NT_STATUS_ACCESS_DENIED' && echo "smb: write refused"
[ -e /mnt/sda1/data/up.txt ] && echo "smb: written"
lan_smb -U 'alice%wrong' -c 'ls' | grep -q 'NT_STATUS_LOGON_FAILURE' && echo "smb: wrong password refused"
lan_smb -U 'bob%x' -c 'ls' | grep -q 'NT_STATUS_LOGON_FAILURE' && echo "smb: user without SMB refused"
service samba3 stop >/dev/null
pidof smbd nmbd >/dev/null || echo "smb: stopped"

service ftpsrv start
for _ in $(seq 50); do pidof proftpd >/dev/null && break; sleep 0.1; done
sandbox-lan curl -s --max-time 10 'ftp://alice:Secret%201@192.168.1.1/' | grep -q ' data$' && echo "ftp: listed"
sandbox-lan curl -s --max-time 10 'ftp://alice:wrong@192.168.1.1/' >/dev/null || echo "ftp: wrong password refused"
service ftpsrv stop
pidof proftpd >/dev/null || echo "ftp: stopped"
[ -e /tmp/proftpd/etc/passwd ] || echo "ftp: account file removed"

service freeradius start >/dev/null 2>&1
for _ in $(seq 100); do pidof radiusd >/dev/null && break; sleep 0.1; done
lan_rad() { sandbox-lan radtest "$1" "$2" 192.168.1.1 0 s3cret 0 192.168.1.50 2>&1 | grep -o 'Received Access-[A-Za-z]*'; }
for _ in $(seq 30); do [ -n "$(lan_rad carol 'wifi pass')" ] && break; sleep 0.2; done
echo "radius carol: $(lan_rad carol 'wifi pass')"
echo "radius wrong: $(lan_rad carol wrong)"
echo "radius disabled: $(lan_rad dave x)"
[ -e /jffs/etc/freeradius/certs/server.pem ] && echo "radius: certificate made"
grep -q "$(nvram get radius_passphrase)" /jffs/etc/freeradius/certs/server.cnf && echo "radius: own passphrase"
service freeradius stop >/dev/null
pidof radiusd >/dev/null || echo "radius: stopped"
EOF

out=$(sb "$ROUTER")
[[ -z ${SHOW:-} ]] || echo "$out"
expect 'smb: listed'
expect 'smb: read'
expect 'smb: write refused'
grep -qx 'smb: written' <<<"$out" && fail "a write reached the read-only share"
expect 'smb: wrong password refused'
expect 'smb: user without SMB refused'
expect 'smb: stopped'
expect 'ftp: listed'
expect 'ftp: wrong password refused'
expect 'ftp: stopped'
expect 'ftp: account file removed'
expect 'radius carol: Received Access-Accept'
expect 'radius wrong: Received Access-Reject'
expect 'radius disabled: Received Access-Reject'
expect 'radius: certificate made'
expect 'radius: own passphrase'
expect 'radius: stopped'
echo "file_servers: 3 passed, 0 failed"
