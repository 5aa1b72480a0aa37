#!/usr/bin/env bash
# Cost of generating a large rule set against loading it: `service firewall start` in record
# mode (the whole generation, nothing run) and `iptables-restore --test` of the file it wrote,
# both as whole processes, measured in one hyperfine run, for three sizes of configuration.
#   x1: 50 UPnP forwards, 200 two-protocol port forwards on a dual-access WAN, 100 two-protocol
#       port ranges, 10 one-to-one forwards, three remote management services from a range of
#       62 blocks (about 2,300 lines)
#   x2, x4: two and four times the port forwards, ranges and one-to-one forwards (the UPnP
#       daemon's 50 slots stay 50); x4 is the large configuration, about 7,800 lines
#   acc: x4 plus 20 access rules on schedules, each with 10 MACs, 10 address words, 5 port
#       groups, 10 services (the two telemetry ones among them) and 20 web words
# Prints the line counts, generation as a share of each back-end's restore, and how the
# generation time grows when the entries double (x2 / x1 and x4 / x2), as medians.
# Usage: bench/firewall_generation.sh [BUILD_DIR]   (runs in private mount and network namespaces)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
if [ "${FW_BENCH_ISOLATED:-}" != 1 ]; then
	FW_BENCH_ISOLATED=1 exec unshare --mount --propagation private --net "$0" "$build"
fi
# A private /run too: iptables-legacy takes /run/xtables.lock, which other users of the host's
# iptables would otherwise hold across our runs.
mount -t tmpfs -o mode=1777 none /tmp
mount -t tmpfs -o mode=755 none /run
work=$(mktemp -d)
stubs=$build/tests/xtables_stubs
sysdir=$(pkg-config --variable=xtlibdir xtables 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/xtables)
export XTABLES_LIBDIR=$stubs:$sysdir

# configure SCALE DIR: a settings store for the configuration.
configure() {
	local k=$1 dir=$2 forwards="" ranges="" one="" i
	export NVRAM_DIR=$dir/store NVRAM_IMAGE=$dir/image
	for ((i = 0; i < 200 * k; i++)); do
		forwards+="f$i:on:both:$((10000 + i))>192.168.$((1 + i / 250)).$((2 + i % 250)):$((20000 + i)) "
	done
	for ((i = 0; i < 100 * k; i++)); do
		ranges+="r$i:on:both:$((30000 + 10 * i)):$((30000 + 10 * i + 9)):$((2 + i % 250)) "
	done
	for ((i = 0; i < 10 * k; i++)); do one+="o$i:on:10.99.1.$((1 + i)):192.168.1.$((100 + i)) "; done
	{
		echo wk_mode=gateway lan_ifname=br0 lan_ipaddr=192.168.1.1 lan_netmask=255.255.255.0
		echo wan_proto=pppoe_dual wan_ifname=ixp1 pppoe_ifname=ppp0 wan_ipaddr=10.99.0.5 filter=on
		echo remote_management=1 http_wanport=8080 remote_mgt_ssh=1 sshd_enable=1 sshd_port=22
		echo sshd_wanport=2222 remote_mgt_telnet=1 telnetd_enable=1 telnet_wanport=2323
		echo remote_ip_any=0 upnp_enable=1
	} | xargs -n 1 "$build/nvram" set
	"$build/nvram" set "remote_ip=0.0.0.1 255.255.255.254"
	"$build/nvram" set "forward_spec=${forwards% }"
	"$build/nvram" set "forward_port=${ranges% }"
	"$build/nvram" set "forward_ip=${one% }"
	for ((i = 0; i < 50; i++)); do
		"$build/nvram" set "forward_port$i=$((40000 + i))>192.168.1.$((20 + i)):$((40000 + i)):both:on:upnp$i"
	done
}

# access_rules: the 20 access rules of configuration acc, into the current store.
access_rules() {
	local n i macs ips ports web
	local svcs="windows-telemetry<&nbsp;>ubnt-telemetry<&nbsp;>custom<&nbsp;>ftp<&nbsp;>http<&nbsp;>"
	svcs+="bittorrent<&nbsp;>skypetoskype<&nbsp;>edonkey<&nbsp;>ssh<&nbsp;>dns<&nbsp;>"
	"$build/nvram" set "filter_services=\$NAME:017:windows-telemetry\$PROT:003:tcp\$PORT:003:443<&nbsp;>\$NAME:014:ubnt-telemetry\$PROT:003:udp\$PORT:004:1234<&nbsp;>\$NAME:006:custom\$PROT:004:both\$PORT:009:5000:5010<&nbsp;>"
	for ((n = 1; n <= 20; n++)); do
		macs="" ips="" ports="" web=""
		for ((i = 0; i < 10; i++)); do
			macs+="$(printf '00:11:22:%02x:%02x:%02x' "$n" "$i" "$((i * 7))") "
			if ((i % 2)); then ips+="$((10 + i * 10))-$((15 + i * 10)) "; else ips+="$((100 + i)) "; fi
		done
		for ((i = 0; i < 5; i++)); do ports+="both:$((6000 + 100 * i)):$((6050 + 100 * i)) "; done
		for ((i = 0; i < 20; i++)); do web+="word$n-$i.example<&nbsp;>"; done
		"$build/nvram" set "filter_rule$n=\$STAT:$((1 + n % 2))\$NAME:r$n\$\$"
		"$build/nvram" set "filter_tod$n=$((n % 24)):0 $(((n + 8) % 24)):30 1-5"
		"$build/nvram" set "filter_mac_grp$n=${macs% }"
		"$build/nvram" set "filter_ip_grp$n=${ips% }"
		"$build/nvram" set "filter_dport_grp$n=${ports% }"
		"$build/nvram" set "filter_port_grp$n=$svcs"
		"$build/nvram" set "filter_web_url$n=$web"
	done
}

cmds=()
for k in 1 2 4 acc; do
	mkdir -p "$work/x$k"
	if [ "$k" = acc ]; then
		configure 4 "$work/x$k"
		access_rules
	else
		configure "$k" "$work/x$k"
	fi
	SERVICE_RECORD=$work/x$k/record "$build/service" firewall start
	cp /tmp/.ipt "$work/x$k/rules.ipt"
	echo "x$k: $(grep -c '^-[AI] ' "$work/x$k/rules.ipt") rule lines, $(wc -l <"$work/x$k/rules.ipt") lines"
	for be in legacy nft; do
		"iptables-$be-restore" --test "$work/x$k/rules.ipt" 2>/dev/null || { echo "iptables-$be-restore refused x$k"; exit 1; }
	done
	cmds+=(-n "gen_x$k" "env NVRAM_DIR=$work/x$k/store NVRAM_IMAGE=$work/x$k/image SERVICE_RECORD=$work/x$k/record $build/service firewall start")
	for be in legacy nft; do
		cmds+=(-n "${be}_x$k" "iptables-$be-restore --test $work/x$k/rules.ipt")
	done
done
hyperfine -N --warmup 5 --runs 30 --export-json "$work/r.json" "${cmds[@]}" >/dev/null 2>&1
python3 - "$work/r.json" <<'PY'
import json, sys
res = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
# Medians of the wall-clock time (a busy shared machine gives a few runs of seconds) and the
# mean CPU time (user + system) beside them.
wall = {k: v["median"] for k, v in res.items()}
cpu = {k: v["user"] + v["system"] for k, v in res.items()}
for k in (1, 2, 4, "acc"):
    g = f"gen_x{k}"
    print(f"x{k}: generation {wall[g]*1e3:6.2f} ms ({cpu[g]*1e3:6.2f} cpu)", end="")
    for be in ("legacy", "nft"):
        t = f"{be}_x{k}"
        print(f" | {be} --test {wall[t]*1e3:7.2f} ms ({cpu[t]*1e3:7.2f} cpu): generation {100*wall[g]/wall[t]:4.1f}%", end="")
    print()
print(f"entries doubled: generation x2 / x1 = {wall['gen_x2']/wall['gen_x1']:.2f}, x4 / x2 = {wall['gen_x4']/wall['gen_x2']:.2f}")
PY
