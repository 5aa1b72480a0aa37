#!/bin/bash
# The SNMP agent for real: `service snmp start` runs Debian's snmpd on the file it wrote, the LAN
# client reads the system name with the read community and is refused with a wrong one; a second
# start with nothing changed leaves the agent running, a changed name reaches the agent by a
# reload (SIGHUP) or a restart; the stop ends it.
source "$(dirname "$0")/sandbox_common.bash"
command -v snmpd >/dev/null && command -v snmpget >/dev/null || fail "snmpd or snmpget is not installed"

read -r -d '' ROUTER <<'EOF' || true
for s in devinit sysinit post_sysinit lan; do service $s start >/dev/null 2>&1; done
sandbox-lan ip addr add 192.168.1.50/24 dev eth0
# Debian's agent also reads its package's own file, which keeps it on loopback; the board's has none.
: >/etc/snmp/snmpd.conf
nvram set snmpd_enable=1; nvram set snmpd_sysname=edge; nvram set snmpd_rocommunity=public
name() { sandbox-lan snmpget -v2c -c "${1:-public}" -r 0 -t 1 -Oqv 192.168.1.1 .1.3.6.1.2.1.1.5.0 2>&1 | tail -1; }
service snmp start >/dev/null 2>&1
for _ in $(seq 30); do [ "$(name)" = '"edge"' ] && break; sleep 0.1; done
echo "name: $(name)"
echo "wrong community: $(name private)"
pid=$(pidof snmpd)
service snmp start >/dev/null 2>&1
[ "$(pidof snmpd)" = "$pid" ] && echo "unchanged: left running"
nvram set snmpd_sysname=core
service snmp start >/dev/null 2>&1
for _ in $(seq 30); do [ "$(name)" = '"core"' ] && break; sleep 0.1; done
echo "renamed: $(name)"
service snmp stop >/dev/null 2>&1
pidof snmpd >/dev/null && echo "still running" || echo "stopped"
EOF

out=$(sb "$ROUTER" 2>&1)
[[ -z ${SHOW:-} ]] || echo "$out"
expect 'name: "edge"'
expect 'wrong community: Timeout: No Response from 192\.168\.1\.1\.?'
expect 'unchanged: left running'
expect 'renamed: "core"'
expect 'stopped'
echo "snmp_agent: 1 passed, 0 failed"
