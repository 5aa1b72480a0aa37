#!/bin/bash
# The files of the small daemons are read by the real programs: snmpd.conf by Debian's snmpd in
# the foreground on a loopback port ("Unknown token" names a refused line), privoxy.conf by
# `privoxy --config-test` (which exits 0 whatever it finds: its "Error" lines count). Made in
# record mode in a sandbox; a community holding a line break must add no directive, and a
# deliberately bad file of each proves that the check can fail.
source "$(dirname "$0")/../sandbox/sandbox_common.bash"
command -v snmpd >/dev/null && command -v privoxy >/dev/null || fail "snmpd or privoxy is not installed"

read -r -d '' ROUTER <<'EOF' || true
export SERVICE_SANDBOX=0 SERVICE_RECORD=/tmp/record
out=/tmp/check
mkdir -p $out
nvram set snmpd_enable=1; nvram set snmpd_sysname=edge; nvram set snmpd_syslocation="attic, rack 2"
nvram set snmpd_rocommunity=public; nvram set snmpd_rwcommunity="x
extend evil /bin/sh -c id"
service snmp start >/dev/null 2>&1; cp /tmp/snmpd.conf $out/snmpd.conf
printf 'rocommunity public\nbogustoken 1\n' >$out/bad.snmpd.conf
nvram set privoxy_enable=1; nvram set lan_ipaddr=192.168.1.1; nvram set privoxy_maxclient=64
nvram set privoxy_whitel=".example.net"
service privoxy start >/dev/null 2>&1; cp /tmp/privoxy.conf $out/privoxy.conf
printf 'confdir /etc/privoxy\nactionsfile /nonexistent.action\n' >$out/bad.privoxy.conf
cd $out
grep -q extend snmpd.conf && echo "injected: extend"
for f in snmpd.conf bad.snmpd.conf; do
	n=$(timeout 2 snmpd -f -Lo -C -c $f -r udp:127.0.0.1:16161 2>&1 | grep -c 'Unknown token\|line [0-9]*: Error')
	echo "== $f errors=$n"
done
for f in privoxy.conf bad.privoxy.conf; do
	n=$(privoxy --no-daemon --config-test $f 2>&1 | grep -c 'Error\|Fatal')
	echo "== $f errors=$n"
done
EOF

out=$(sb "$ROUTER" 2>&1)
failed=0
grep -q '^injected' <<<"$out" && { echo "FAIL: a community added a directive"; failed=1; }
for f in snmpd.conf privoxy.conf; do
	grep -qx "== $f errors=0" <<<"$out" || { echo "FAIL: $f was refused"; failed=1; }
	grep -qx "== bad.$f errors=0" <<<"$out" && { echo "FAIL: the bad $f was not caught"; failed=1; }
done
if [ $failed -ne 0 ]; then
	echo "$out"
	exit 1
fi
echo "small_daemon_files: 4 passed, 0 failed"
