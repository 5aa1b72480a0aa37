#!/bin/bash
# `service set_routes start` on the real kernel: static routes into the main and a numbered
# table and policy rules, read back with `ip route show table all` and `ip rule`; a second run
# leaves every rule once; rules listed in /tmp/pbr_old go; malformed entries run nothing.
source "$(dirname "$0")/sandbox_common.bash"

read -r -d '' ROUTER <<'EOF2' || true
ip link set ixp1 up && ip addr add 192.0.2.2/24 dev ixp1
ip link set ixp0 up && ip addr add 198.51.100.1/24 dev ixp0
nvram set lan_gateway=0.0.0.0
nvram set wan_proto=dhcp
nvram set wan_gateway=192.0.2.1
nvram set static_route='10.1.0.0:255.255.0.0:192.0.2.1:0:any 10.2.0.0>255.255.255.0>198.51.100.9>5>ixp0>x>4>>>100 10.3.0.0:255.255.0.0:192.0.2.1;touch$IFS/tmp/pwned:0:any 10.4.0.0:255.255.0.0:192.0.2.1:0:any:x:4:::$(touch$IFS/tmp/pwned)'
nvram set pbr_rule='86:192.168.5.0/24:10.9.0.0/16:::::100 82:192.168.6.0/24::::::200 82:192.168.7.0/24::::::`touch$IFS/tmp/pwned`'
service set_routes start
service set_routes start
ip rule add from 192.168.8.0/24 table 300
echo '82:192.168.8.0/24::::::300' > /tmp/pbr_old
service set_routes start
ip -4 route show table all | grep -v '^local\|^broadcast' | sed 's/^/route: /'
ip rule | sed 's/^/rule: /'
[ -e /tmp/pwned ] && echo "hostile entry ran" || echo "hostile entry ran nothing"
[ -e /tmp/pbr_old ] && echo "pbr_old kept" || echo "pbr_old removed"
EOF2

out=$(sb "$ROUTER")
expect 'route: default via 192.0.2.1 dev ixp1 ?'
expect 'route: 10.1.0.0/16 via 192.0.2.1 dev ixp1 ?'
expect 'route: 10.2.0.0/24 via 198.51.100.9 dev ixp0 table 100 metric 5 ?'
grep -q '10\.[34]\.0\.0' <<<"$out" && fail "malformed static route installed"
[ "$(grep -c 'rule: .*from 192.168.5.0/24 to 10.9.0.0/16 lookup 100' <<<"$out")" = 1 ] || fail "rule 100"
[ "$(grep -c 'rule: .*from 192.168.6.0/24 lookup 200' <<<"$out")" = 1 ] || fail "rule 200"
grep -q 'rule: .*192.168.[78].0/24' <<<"$out" && fail "stale or malformed rule left"
expect 'hostile entry ran nothing'
expect 'pbr_old removed'
echo "wan_set_routes: 1 passed, 0 failed"
