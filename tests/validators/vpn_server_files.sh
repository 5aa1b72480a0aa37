#!/bin/bash
# The PPTP and PPPoE servers' files are read by the real programs: each pppd options file by
# `pppd file F dryrun` (exit 0 parsed, 2 an option error), the link scripts by the router's
# shell (`busybox sh -n`) and `shellcheck -s sh`, for local users and for RADIUS, with the WAN
# on PPP and not. Made in record mode in a sandbox, so nothing runs. Only the check maps what
# this pppd lacks (the board's compression and stateless MPPE, its secrets-file and domain
# options). A deliberately bad options file and a bad script prove that the checks can fail.
source "$(dirname "$0")/../sandbox/sandbox_common.bash"
command -v shellcheck >/dev/null || fail "shellcheck is not installed (tools/install-deps)"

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
	# The board's secrets-file option is this pppd's /etc/ppp/chap-secrets.
	: > /etc/ppp/chap-secrets
	[ -e "${f%%.*}.chap-secrets" ] && cp "${f%%.*}.chap-secrets" /etc/ppp/chap-secrets
	sed -e '/^mppc$/d' -e '/^nomppc$/d' -e '/^nolzs$/d' -e '/^ms-ignore-domain$/d' \
		-e '/^chap-secrets /d' -e '/^mppe stateless$/d' \
		-e 's/^mppe required,stateless,no40,no56$/require-mppe-128/' "$f" > "$w/opts"
	set +e
	out=$(/usr/sbin/pppd file "$w/opts" dryrun nodetach pty true 2>&1)
	rc=$?
	set -e
	echo "== $f rc=$rc"
	echo "$out"
done
EOF

read -r -d '' ROUTER <<EOF || true
export SERVICE_SANDBOX=0 SERVICE_RECORD=/tmp/record
out=/tmp/vpn_check
mkdir -p \$out
set_all() { for kv in "\$@"; do nvram set "\$kv"; done; }
keep() { for f in "\$@"; do cp "\$f" "\$out/\$tag.\${f##*/}" 2>/dev/null || echo "missing \$f for \$tag"; done; }
set_all lan_ipaddr=192.168.1.1 lan_netmask=255.255.255.0 lan_ifname=br0 wan_proto=dhcp wan_dns=9.9.9.9
set_all pptpd_enable=1 pptpd_conn=5 pptpd_lip=192.168.1.1 pptpd_rip=192.168.1.100-110 'pptpd_auth=joe * pw *'
set_all pptpd_mtu=1400 pptpd_mru=1400 dnsmasq_enable=0 pptpd_wins1=192.168.1.3 ipv6_enable=1
tag=pptp; service pptpd start >/dev/null 2>&1; keep /tmp/pptpd/options.pptpd /tmp/pptpd/ip-up /tmp/pptpd/ip-down /tmp/pptpd/chap-secrets
set_all pptpd_radius=1 pptpd_radserver=192.168.1.5 pptpd_radpass=s3cret pptpd_acctport=1813 pptpd_forcemppe=1 pptpd_mtu= pptpd_mru=
tag=pptp_radius; service pptpd start >/dev/null 2>&1; keep /tmp/pptpd/options.pptpd /tmp/pptpd/ip-up /tmp/pptpd/ip-down
set_all pppoeserver_enabled=1 pppoeserver_interface=br0 pppoeserver_sessionlimit=2 pppoeserver_clcount=10
set_all pppoeserver_pool=10.10.0.10 pppoeserver_chaps=alice:pw:0.0.0.0:on pppoeserver_mtu=1492 pppoeserver_mru=1492
set_all pppoeserver_lcpechoint=10 pppoeserver_lcpechofail=5 pppoeserver_idle=0 filter=on wan_wins=192.168.1.4
tag=pppoe; service pppoeserver start >/dev/null 2>&1
keep /tmp/pppoeserver/chap-secrets /tmp/pppoeserver/pppoe-server-options /tmp/pppoeserver/ip-up.sh /tmp/pppoeserver/ip-down.sh
set_all pppoeradius_enabled=1 pppoeserver_authserverip=192.168.1.5 pppoeserver_authserverport=1812
set_all pppoeserver_acctserverport=1813 pppoeserver_sharedkey=k wan_proto=pppoe pppoeserver_encryption=1
set_all pppoeserver_bsdcomp=1 pppoeserver_deflate=1 pppoeserver_interface=eth2 eth2_ipaddr=10.10.0.1
tag=pppoe_radius; service pppoeserver start >/dev/null 2>&1
keep /tmp/pppoeserver/pppoe-server-options /tmp/pppoeserver/ip-up.sh /tmp/pppoeserver/ip-down.sh
printf 'noauth\nmtu\n' > \$out/bad.options
printf '#!/bin/sh\nif [ -n "\$1" ; then\n echo x\n' > \$out/bad.sh
cat > /tmp/vpn_check.sh <<'INNER'
$CHECK
INNER
cd \$out
unshare --mount --propagation private sh /tmp/vpn_check.sh *options*
for f in *ip-up* *ip-down* bad.sh; do
	busybox sh -n "\$f" >/dev/null 2>&1 && sh_rc=0 || sh_rc=1
	shellcheck -s sh "\$f" > sc.out 2>&1 && sc_rc=0 || sc_rc=1
	echo "== \$f sh=\$sh_rc shellcheck=\$sc_rc"
	[ \$sc_rc = 0 ] || [ \$f = bad.sh ] || cat sc.out
done
EOF

out=$(sb "$ROUTER" 2>&1)
failed=0
grep -q '^missing' <<<"$out" && { echo "FAIL: a file was not written"; failed=1; }
for f in pptp.options.pptpd pptp_radius.options.pptpd pppoe.pppoe-server-options pppoe_radius.pppoe-server-options; do
	grep -qx "== $f rc=0" <<<"$out" || { echo "FAIL: pppd refused $f"; failed=1; }
done
grep -q '^== bad.options rc=[1-9]' <<<"$out" || { echo "FAIL: the bad options file was not caught"; failed=1; }
for t in pptp pptp_radius pppoe pppoe_radius; do
	for s in ip-up ip-down ip-up.sh ip-down.sh; do
		case $t.$s in pptp*.sh | pppoe*[pn]) continue ;; esac
		grep -qx "== $t.$s sh=0 shellcheck=0" <<<"$out" || { echo "FAIL: $t.$s was refused"; failed=1; }
	done
done
grep -qx '== bad.sh sh=1 shellcheck=1' <<<"$out" || { echo "FAIL: the bad script was not caught"; failed=1; }
if [ $failed -ne 0 ]; then
	echo "$out"
	exit 1
fi
echo "vpn_server_files: 13 checks passed"
