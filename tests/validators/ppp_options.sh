#!/bin/bash
# The PPP files the WAN bring-up writes are read by the real parsers: each options file by
# `pppd file F dryrun` (exit 0 parsed, 2 an option error) and xl2tpd.conf by xl2tpd in the
# foreground (a bad line is reported as "parse_config: line N"). The files are made in a sandbox
# by the services themselves; pppd checks them in a private mount namespace there, with /dev/ppp
# a node, an empty /etc/ppp/options and nic- naming the sandbox's WAN port. Only the check maps
# the options this pppd lacks (the board's compression and stateless MPPE, the plugin's board
# path). A PPTP link without a WAN address gets its file too (no local bind). A password holding
# a quote must not add an option; one holding a newline writes no file;
# a deliberately bad file proves that the check can fail.
set -euo pipefail
BUILD_DIR=${1:-${BUILD_DIR:?}}
SOURCE_DIR=${SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}

read -r -d '' CHECK <<'EOF' || true
set -e
w=$(mktemp -d)
mkdir -p "$w/olddev"
mount --rbind /dev "$w/olddev"
mount -t tmpfs -o mode=755 none /dev
mknod /dev/ppp c 1 3
for n in null zero urandom random; do touch /dev/$n; mount --bind "$w/olddev/$n" /dev/$n; done
mkdir -p /etc/ppp
: > /etc/ppp/options
for f in "$@"; do
	# Demand files without IPv6CP (this pppd enables it by default); xl2tpd gives pppd the
	# tunnel as its device, here a pty.
	case $f in l2tp*) extra="noipv6 pty true" ;; *.demand) extra=noipv6 ;; *) extra= ;; esac
	sed -e 's|^plugin /usr/lib/rp-pppoe.so$|plugin rp-pppoe.so|' -e '/^mppc$/d' -e '/^nomppc$/d' \
		-e 's/^mppe required,stateless$/require-mppe-128/' "$f" > "$w/opts"
	set +e
	out=$(/usr/sbin/pppd file "$w/opts" dryrun nodetach dump $extra 2>&1)
	rc=$?
	set -e
	echo "== $f rc=$rc"
	echo "$out"
done
EOF

read -r -d '' ROUTER <<EOF || true
set -u
out=/tmp/ppp_check
mkdir -p \$out
keys="wan_proto ppp_username ppp_passwd ppp_demand ppp_idletime pppoe_service mtu_enable wan_mtu
ppp_compression ppp_mppe ipv6_enable pptp_use_dhcp wan_ipaddr_static wan_netmask_static
pptp_wan_gateway_static pptp_server_name wan_ipaddr wan_netmask pptp_wan_gateway pptp_reorder
pptp_synchronous pptp_encrypt l2tp_use_dhcp l2tp_server_ip l2tp_server_name ppp_redialperiod"
set_all() { for kv in "\$@"; do nvram set "\$kv"; done; }
reset() { for k in \$keys; do nvram unset \$k; done; set_all wan_ifname=ixp1 ppp_username=joe ppp_passwd=secret; rm -f /tmp/ppp/options.* /tmp/xl2tpd/xl2tpd.conf; }
keep() { cp "\$1" "\$out/\$2" 2>/dev/null || echo "missing \$1 for \$2"; }

reset; set_all wan_proto=pppoe
service wan_boot start >/dev/null 2>&1; keep /tmp/ppp/options.pppoe pppoe
reset; set_all wan_proto=pppoe ppp_demand=1 ppp_idletime=5 pppoe_service='fast lane' mtu_enable=1 wan_mtu=1492 \
	ppp_compression=1 ppp_mppe=require-mppe-128 ipv6_enable=1
service wan_boot start >/dev/null 2>&1; keep /tmp/ppp/options.pppoe pppoe.demand
reset; set_all wan_proto=pppoe_dual pptp_use_dhcp=0 wan_ipaddr_static=192.0.2.10 wan_netmask_static=255.255.255.0 \
	pptp_wan_gateway_static=192.0.2.1 ipv6_enable=1
service wan_boot start >/dev/null 2>&1; keep /tmp/ppp/options.pppoe pppoe_dual
reset; set_all wan_proto=pptp pptp_use_dhcp=0 pptp_server_name=vpn.example.net wan_ipaddr=192.0.2.10 \
	wan_netmask=255.255.255.0 pptp_wan_gateway=192.0.2.1 pptp_reorder=0 pptp_synchronous=1 mtu_enable=1 wan_mtu=1400
service wan_boot start >/dev/null 2>&1; keep /tmp/ppp/options.pptp pptp
reset; set_all wan_proto=pptp pptp_use_dhcp=0 pptp_server_name=vpn.example.net wan_ipaddr=192.0.2.10 \
	wan_netmask=255.255.255.0 pptp_wan_gateway=192.0.2.1 pptp_encrypt=0 ppp_demand=1 ppp_idletime=3
service wan_boot start >/dev/null 2>&1; keep /tmp/ppp/options.pptp pptp.demand
reset; set_all wan_proto=pptp pptp_use_dhcp=0 pptp_server_name=vpn.example.net wan_ipaddr= \
	wan_netmask=255.255.255.0 pptp_wan_gateway=192.0.2.1
service wan_boot start >/dev/null 2>&1; keep /tmp/ppp/options.pptp pptp.nobind
reset; set_all wan_proto=l2tp l2tp_use_dhcp=1 l2tp_server_ip=198.51.100.7 l2tp_server_name=lns.example.net \
	ppp_demand=1 ipv6_enable=1 mtu_enable=1 wan_mtu=1400
service l2tp_boot start >/dev/null 2>&1; keep /tmp/ppp/options.l2tp l2tp.demand; keep /tmp/xl2tpd/xl2tpd.conf xl2tpd.conf
reset; set_all wan_proto=pppoe ppp_passwd="x' ip-up-script '/tmp/evil"
service wan_boot start >/dev/null 2>&1; keep /tmp/ppp/options.pppoe quote
reset; set_all wan_proto=pppoe ppp_passwd="x'
ip-up-script /tmp/evil
#"
service wan_boot start >/dev/null 2>&1
[ -e /tmp/ppp/options.pppoe ] && echo "newline password: options.pppoe written"
printf 'noauth\nuser a b c\n' > \$out/bad
cat > /tmp/ppp_check.sh <<'INNER'
$CHECK
INNER
cd \$out
unshare --mount --propagation private sh /tmp/ppp_check.sh pppoe pppoe.demand pppoe_dual pptp pptp.demand pptp.nobind l2tp.demand quote bad
for conf in xl2tpd.conf bad; do
	echo "== xl2tpd \$conf"
	[ \$conf = bad ] && printf '[lac x\nlns 1.2.3.4\n' > bad.xl2tpd && conf=bad.xl2tpd
	timeout 3 /usr/sbin/xl2tpd -D -c \$out/\$conf -C /tmp/l2tp-ctl -p /tmp/xl2tpd.pid 2>&1 | head -5
done
EOF

out=$("$SOURCE_DIR/tools/sandbox" --build "$BUILD_DIR" "$ROUTER" 2>&1)
fail=0
section() { sed -n "/^== $1 rc=/,/^== /p" <<<"$out"; }
for f in pppoe pppoe.demand pppoe_dual pptp pptp.demand pptp.nobind l2tp.demand quote; do
	s=$(section "$f")
	if ! grep -q "^== $f rc=0$" <<<"$s"; then
		echo "FAIL: pppd refused $f"
		fail=1
	fi
done
grep -q '^missing\|written$' <<<"$out" && { echo "FAIL: a file is missing or a refused one written"; fail=1; }
grep -q "^user joe" <<<"$(section pppoe)" || { echo "FAIL: the user is not one option"; fail=1; }
grep -qi 'ip-up-script' <<<"$(section quote)" && { echo "FAIL: the quoted password added an option"; fail=1; }
grep -q '^== bad rc=[1-9]' <<<"$out" || { echo "FAIL: the bad options file was not caught"; fail=1; }
xl2tpd_good=$(sed -n '/^== xl2tpd xl2tpd.conf/,/^== xl2tpd bad/p' <<<"$out")
xl2tpd_bad=$(sed -n '/^== xl2tpd bad/,$p' <<<"$out")
grep -q 'xl2tpd version' <<<"$xl2tpd_good" || { echo "FAIL: xl2tpd did not start on xl2tpd.conf"; fail=1; }
grep -q parse_config <<<"$xl2tpd_good" && { echo "FAIL: xl2tpd refused xl2tpd.conf"; fail=1; }
grep -q parse_config <<<"$xl2tpd_bad" || { echo "FAIL: the bad xl2tpd.conf was not caught"; fail=1; }
[ -n "${PPP_CHECK_VERBOSE:-}" ] && echo "$out"
if [ $fail -ne 0 ]; then
	echo "$out"
	exit 1
fi
echo "ppp_options: 8 passed, 0 failed"
