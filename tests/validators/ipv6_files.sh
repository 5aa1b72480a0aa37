#!/bin/bash
# The IPv6 files are read by the real programs: radvd.conf by `radvd -c` for each uplink kind
# (an MTU below the IPv6 minimum included), dhcp6c.conf and dhcp6s.conf by Debian's DHCPv6
# client and server in the foreground (a parse error ends them with "syntax error" or "failed to
# parse"), with the DUID files we write read back as the daemons' own, and the IPv6 filter's
# restore file by `ip6tables-restore --test` for each kind with the filter and remote management.
# Made in record mode in a sandbox; a deliberately bad file of each kind proves that every check
# can fail, and a domain from the provider that would add a statement adds none.
source "$(dirname "$0")/../sandbox/sandbox_common.bash"
for p in radvd dhcp6c dhcp6s ip6tables-restore; do
	command -v $p >/dev/null || fail "$p is not installed"
done

read -r -d '' ROUTER <<'EOF2' || true
export SERVICE_SANDBOX=0 SERVICE_RECORD=/tmp/record
out=/tmp/check
mkdir -p $out /var/lib/dhcpv6
# the daemons look the LAN bridge up when they read their files
ip link add br0 type bridge 2>/dev/null; ip link set br0 up
set_all() { for kv in "$@"; do nvram set "$kv"; done; }
for kv in ipv6_enable=1 wan_proto=dhcp wan_ifname=ixp1 lan_ifname=br0 wan_mtu=1500 radvd_enable=1 \
	dhcp6s_enable=1 ipv6_prefix=2001:db8:1:2:: ipv6_pf_len=56 lan_hwaddr=00:11:22:33:44:55 \
	et0macaddr_safe=00:11:22:33:44:56 ipv6_get_dns="2001:db8::53 2001:db8::54" dnsmasq_enable=0 \
	remote_management=1 http_wanport=8080 remote_mgt_ssh=1 sshd_wanport=2222 sshd_enable=1 sshd_port=22 \
	remote_mgt_telnet=1 telnet_wanport=2323 telnetd_enable=1 block_wan=1 filter=on; do
	nvram set "$kv"
done
for typ in ipv6native ipv6pd ipv6in4 ipv6to4 ipv6rd; do
	set_all ipv6_typ=$typ ipv6_tun_end_ipv4=203.0.113.1
	service radvd start >/dev/null 2>&1; cp /tmp/radvd.conf $out/$typ.radvd
	service firewall6 start >/dev/null 2>&1; cp /tmp/.ipt6 $out/$typ.ipt6
done
set_all ipv6_typ=ipv6pd ipv6_mtu=1000 dhcp6s_hosts="host a { duid 00:01:02; };"
service radvd start >/dev/null 2>&1; cp /tmp/radvd.conf $out/mtu0.radvd
set_all filter=off remote_management=0 remote_mgt_ssh=0 remote_mgt_telnet=0
service firewall6 start >/dev/null 2>&1; cp /tmp/.ipt6 $out/open.ipt6
service dhcp6c start >/dev/null 2>&1; cp /tmp/dhcp6c.conf $out/dhcp6c.conf
cp /var/dhcp6c_duid /var/lib/dhcpv6/dhcp6c_duid
set_all dhcp6s_seq_ips=1 ipv6_get_domain=example.net
service dhcp6s start >/dev/null 2>&1; cp /tmp/dhcp6s.conf $out/dhcp6s.conf
set_all dhcp6s_seq_ips=0 ipv6_get_domain='x"; option refreshtime 1; #'
service dhcp6s start >/dev/null 2>&1; cp /tmp/dhcp6s.conf $out/hostile.dhcp6s.conf
cp /var/dhcp6s_duid /var/lib/dhcpv6/dhcp6s_duid
printf 'interface br0\n{\n AdvSendAdvert on\n};\n' >$out/bad.radvd
printf 'interface ixp1 {\n send bogus-option;\n};\n' >$out/bad.dhcp6c.conf
printf 'option refreshtime 900;\noption bogus-option 1;\n' >$out/bad.dhcp6s.conf
printf '*filter\n-F INPUT\n-A INPUT -p icmpv6 --bogus -j ACCEPT\nCOMMIT\n' >$out/bad.ipt6
cd $out
grep -q 'refreshtime 1' hostile.dhcp6s.conf && echo "injected: refreshtime"
for f in *.radvd; do
	radvd -c -C $f >/dev/null 2>&1; echo "== $f status=$?"
done
for f in dhcp6c.conf bad.dhcp6c.conf; do
	[ -s $f ] || { echo "== $f missing"; continue; }
	n=$(timeout 2 dhcp6c -f -D -c $f ixp1 2>&1 | grep -c 'syntax error\|failed to parse\|failed to get a DUID')
	echo "== $f errors=$n"
done
for f in dhcp6s.conf hostile.dhcp6s.conf bad.dhcp6s.conf; do
	[ -s $f ] || { echo "== $f missing"; continue; }
	n=$(timeout 2 dhcp6s -f -D -c $f br0 2>&1 | grep -c 'syntax error\|failed to parse\|failed to get a DUID')
	echo "== $f errors=$n"
done
for f in *.ipt6; do
	ip6tables-restore --test --noflush $f >/dev/null 2>&1; echo "== $f status=$?"
done
EOF2

out=$(sb "$ROUTER" 2>&1)
failed=0
passed=0
grep -q '^injected' <<<"$out" && { echo "FAIL: the provider's domain added a statement"; failed=1; }
while read -r _ f verdict; do
	case "$f:$verdict" in
	bad.*:status=0 | bad.*:errors=0) echo "FAIL: the bad $f was not caught"; failed=1 ;;
	bad.*) passed=$((passed + 1)) ;;
	*:status=0 | *:errors=0) passed=$((passed + 1)) ;;
	*) echo "FAIL: $f was refused ($verdict)"; failed=1 ;;
	esac
done < <(grep '^== ' <<<"$out")
[ "$passed" -ge 19 ] || { echo "FAIL: only $passed files were checked"; failed=1; }
if [ $failed -ne 0 ]; then
	echo "$out"
	exit 1
fi
echo "ipv6_files: $passed passed, 0 failed"
