#!/bin/bash
# Per-client limits hold in both directions through the router, on this kernel (no IMQ, no u32
# mark key, no connmark action: the probe picks the BPF mark filter and the LAN bridge's
# egress for the download). Two LAN clients (two addresses of the LAN namespace) with
# svqos_ips entries of 2/4 and 3/8 Mbit/s up/down on a 20 Mbit/s HTB WAN; both upload to the
# ISP with iperf3 at once, then both download at once. Each flow must stay within 15% above its
# limit and get at least 70% of it (the link has room for both, so only the class holds it).
# A third address, no client of its own, sends and fetches on the port of a bulk service
# (svqos_svcs level 40): its traffic lands in the shared class 1:40 on both devices.
source "$(dirname "$0")/sandbox_common.bash"

read -r -d '' ROUTER <<'EOF2' || true
service devinit start 2>/dev/null
service sysinit start 2>/dev/null
service post_sysinit start 2>/dev/null
service init_start start >/dev/null 2>&1
for i in $(seq 100); do [ "$(nvram get wanup)" = 1 ] && break; sleep 0.1; done
echo "wanup=$(nvram get wanup)"
sandbox-lan sh -c 'for a in 50 51 52; do ip addr add 192.168.1.$a/24 dev eth0 || exit 1; done &&
	ip route add default via 192.168.1.1 && ping -c1 -W2 10.99.0.1 >/dev/null && echo "lan reaches isp"'
sandbox-isp sh -c 'for p in 5201 5202 5203; do iperf3 -s -D -p $p || exit 1; done'
for kv in wshaper_enable=1 wshaper_dev=WAN wshaper_uplink=20000 wshaper_downlink=20000 qos_type=0 \
	svqos_aqd=fq_codel "svqos_svcs=bulk tcp 5203 40 |" "svqos_ips=192.168.1.50 2000 4000 0 0 | 192.168.1.51 3000 8000 0 0 |"; do
	nvram set "$kv"
done
service qos start && echo "qos started"
grep 'qos: no IMQ' /tmp/.sandbox/log | cut -d' ' -f2- # without its time stamp
# One iperf3 per client at once; -O 1 leaves out the first second (slow start, the bucket's
# burst). Prints "<direction> <client> <Mbit/s received>".
run() { # up|down
	sandbox-lan sh -c '
		flag=; [ "$1" = down ] && flag=-R
		iperf3 -c 10.99.0.1 -p 5201 -B 192.168.1.50 -t 4 -O 1 $flag -J >/tmp/50.json &
		iperf3 -c 10.99.0.1 -p 5202 -B 192.168.1.51 -t 4 -O 1 $flag -J >/tmp/51.json
		wait
		for c in 50 51; do
			python3 -c "import json, sys
d = json.load(open(sys.argv[1]))
print(sys.argv[2], sys.argv[3], round(d[\"end\"][\"sum_received\"][\"bits_per_second\"] / 1e6, 2))" \
				/tmp/$c.json "$1" "$c" || echo "$1 $c failed"
		done' rates "$1"
}
run up
run down
bulk() { tc -s class show dev "$1" classid 1:40 | sed -n 's/^ Sent \([0-9]*\) bytes.*/\1/p'; }
before="$(bulk ixp1) $(bulk br0)"
# One server takes one test at a time and needs a moment after each: a client that finds it busy
# tries again.
sandbox-lan sh -c 'flow() { for _ in 1 2 3 4 5 6 7 8 9 10; do
		iperf3 -c 10.99.0.1 -p 5203 -B 192.168.1.52 -t 1 "$@" >/dev/null 2>&1 && return 0; sleep 0.3; done; return 1; }
	flow && flow -R' || echo "bulk flows failed"
echo "bulk class bytes: before $before after $(bulk ixp1) $(bulk br0)"
EOF2

out=$(sb sh -c "$ROUTER")
echo "$out"
expect 'wanup=1'
expect 'lan reaches isp'
expect 'qos started'
expect 'qos: no IMQ: download shaping on br0 .*BPF mark filter.*'
for want in "up 50 2" "up 51 3" "down 50 4" "down 51 8"; do
	read -r dir client limit <<<"$want"
	got=$(awk -v d="$dir" -v c="$client" '$1 == d && $2 == c { print $3 }' <<<"$out")
	[[ -n $got ]] || fail "no rate for $dir of client .$client"
	awk -v g="$got" -v l="$limit" 'BEGIN { exit !(g <= l * 1.15 && g >= l * 0.7) }' ||
		fail "$dir of client .$client: $got Mbit/s against a limit of $limit"
done
read -r up0 down0 up1 down1 < <(sed -n 's/^bulk class bytes: before \([0-9]*\) \([0-9]*\) after \([0-9]*\) \([0-9]*\)$/\1 \2 \3 \4/p' <<<"$out")
[[ -n ${down1:-} ]] || fail "no byte counts of the bulk class"
# A second of iperf3 at the link rate is megabytes; the class saw them in each direction.
((up1 - up0 > 1000000 && down1 - down0 > 1000000)) || fail "the bulk service's traffic missed its class"
echo PASS
