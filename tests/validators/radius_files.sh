#!/bin/bash
# The RADIUS server's tree that `service freeradius start` makes is read by the real FreeRADIUS:
# `freeradius -XC` checks the whole configuration with our clients and users files and the
# patched site, and a short `freeradius -X` run binds the listeners, which catches two
# listeners on one port (a check alone does not). The files are made in a sandbox in record
# mode, so neither the certificate run nor the daemon starts there.
#
# The router's image carries its sample tree at /etc/freeradius; Debian keeps its own in
# /etc/freeradius/3.0, names its program freeradius and runs it as freerad. The sandbox's /etc
# takes Debian's tree in the image's place, its directory variable pointing where the router
# runs it from and without the change of user (the router's server runs as root). Controls: a
# users file with a broken line, and the old fault of every "port = 0" patched, must fail.
source "$(dirname "$0")/../sandbox/sandbox_common.bash"
command -v freeradius >/dev/null || fail "freeradius is not installed (tools/install-deps)"
[ -d /etc/freeradius/3.0 ] || fail "Debian's FreeRADIUS tree /etc/freeradius/3.0 is missing"

read -r -d '' ROUTER <<'EOF' || true
set -u
export SERVICE_SANDBOX=0 SERVICE_RECORD=/tmp/record TZ=UTC
cp -a /etc/freeradius/3.0 /tmp/image && rm -rf /etc/freeradius && mv /tmp/image /etc/freeradius
sed -i 's#^raddbdir = .*#raddbdir = /jffs/etc/freeradius#; s/^\s*\(user\|group\) = .*//' /etc/freeradius/radiusd.conf
mkdir -p /var/log/freeradius /var/run/freeradius
nvram set radius_enabled=1
nvram set radius_port=1812
nvram set 'radius_clients=[{"ip":"192.168.1.0/24","secret":"s3cret","enabled":1},
 {"ip":"10.0.0.1","secret":"off","enabled":0},
 {"ip":"1.2.3.4\n}\nclient 0.0.0.0/0 {","secret":"x","enabled":1}]'
nvram set 'radius_users=[{"name":"alice","password":"pw","enabled":1,"expiration":19000,"downstream":1000,"upstream":500},
 {"name":"bob","password":"50%off","enabled":1,"upstream":64},
 {"name":"carol@example.org","password":"pw","enabled":1,"downstream":2048},
 {"name":"DEFAULT","password":"open","enabled":1},
 {"name":"mallory","password":"x\"\n\tReply-Message := \"hi","enabled":1}]'
service freeradius start >/dev/null 2>&1
t=/jffs/etc/freeradius
xc() { freeradius -XC -d $t >/tmp/xc 2>&1; echo "$1 xc rc=$?"; grep -q 'Configuration appears to be OK' /tmp/xc && echo "$1 xc ok"; }
run() { timeout 4 freeradius -X -d $t >/tmp/x 2>&1; grep -q 'Ready to process requests' /tmp/x && echo "$1 ready"; grep -q 'Address already in use' /tmp/x && echo "$1 port taken"; }
xc good; run good
grep -c '^client ' $t/clients.conf | sed 's/^/clients: /'
grep -q '0.0.0.0/0' $t/clients.conf && echo "injected: a client for everyone"
grep -qE '^DEFAULT +Cleartext|Reply-Message' $t/mods-config/files/authorize && echo "injected: a user entry"
grep -q 'whatever' $t/mods-available/eap && echo "sample passphrase in the EAP module"
cp $t/mods-config/files/authorize /tmp/authorize.good
printf 'broken        Cleartext-Password "no operator"\n' >>$t/mods-config/files/authorize
xc broken
cp /tmp/authorize.good $t/mods-config/files/authorize
sed -i 's/^\(\s*\)port = 0$/\1port = 1812/' $t/sites-available/default
run allports
cat /tmp/x | grep -iE 'error|failed' | head -3
EOF

out=$(sb "$ROUTER" 2>&1)
[[ -z ${SHOW:-} ]] || echo "$out"
expect 'good xc rc=0'
expect 'good xc ok'
expect 'good ready'
expect 'clients: 1'
grep -q 'injected\|sample passphrase' <<<"$out" && fail "a hostile entry reached a file, or the sample passphrase stayed"
grep -qx 'broken xc ok' <<<"$out" && fail "control: a broken users file passed"
grep -qx 'good port taken' <<<"$out" && fail "the accounting listener was moved onto the authentication port"
expect 'allports port taken'
echo "radius_files: 4 passed, 0 failed"
