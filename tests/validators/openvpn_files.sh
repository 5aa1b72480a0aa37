#!/bin/bash
# The OpenVPN server and client files of the unit tests (tests/unit/services/golden/openvpn,
# which the unit tests keep equal to what the services write) run through the real openvpn:
# each configuration, its key paths pointed at real PEM files made here with openssl and its
# syslog line dropped, runs for 5 s in a network namespace of its own without an option or a
# fatal error, and a TLS server reaches "Initialization Sequence Completed". Controls prove the check
# can fail: an unknown option and fragments over TCP. Every hook script passes busybox sh -n
# (the router's shell) and shellcheck -s sh; a control of each must fail. Then the scripts'
# address check is run by busybox sh and dash over a table of values a server might push.
set -euo pipefail
SOURCE_DIR=${SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
fail() { echo "FAIL: $*" >&2; exit 1; }
for p in openvpn openssl busybox shellcheck unshare; do
	command -v "$p" >/dev/null || fail "$p not installed"
done
golden=$SOURCE_DIR/tests/unit/services/golden/openvpn
w=$(mktemp -d)
trap 'rm -rf "$w"' EXIT
k=$w/keys
mkdir -p "$k/ccd" "$k/db"

# Key material: a CA, a server and a client certificate (EC keys), DH parameters of a named
# group, a CRL, the TLS and static keys, a PKCS#12 bundle, credentials.
(
	cd "$k"
	ossl() { openssl "$@" >/dev/null 2>&1 || fail "openssl $1 failed"; }
	ossl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=ca \
		-keyout ca.key -out ca.crt
	for who in server client; do
		eku=serverAuth
		[ $who = client ] && eku=clientAuth
		printf 'extendedKeyUsage=%s\nkeyUsage=digitalSignature,keyAgreement\n' $eku >$who.ext
		ossl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=$who \
			-keyout $who.key -out $who.csr
		ossl x509 -req -in $who.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 \
			-extfile $who.ext -out $who.crt
	done
	ossl genpkey -genparam -algorithm DH -pkeyopt group:ffdhe2048 -out dh.pem
	: >db/index.txt
	printf '[ca]\ndefault_ca=c\n[c]\ndatabase=%s/db/index.txt\ndefault_md=sha256\ndefault_crl_days=2\n' "$k" >ca.cnf
	ossl ca -gencrl -config ca.cnf -keyfile ca.key -cert ca.crt -out ca.crl
	ossl pkcs12 -export -passout pass: -inkey server.key -in server.crt -certfile ca.crt -out server.p12
	openvpn --genkey secret ta.key >/dev/null 2>&1 || fail "openvpn --genkey failed"
	cp ta.key static.key
	printf 'alice\nsecret\n' >credentials
	chmod 600 ./*.key credentials
)

# A configuration as the daemon here can read it: the working directories are the key
# directory with the server's or the client's names, the logs go to a file, and the hooks are
# harmless (the scripts are checked below).
prepare() {
	local f=$1 out=$2
	sed -e "s#/tmp/openvpn/cert.pem#$k/server.crt#; s#/tmp/openvpn/key.pem#$k/server.key#" \
		-e "s#/tmp/openvpn/cert.p12#$k/server.p12#; s#/tmp/openvpncl/client.crt#$k/client.crt#" \
		-e "s#/tmp/openvpncl/client.key#$k/client.key#; s#/tmp/openvpncl/cert.p12#$k/server.p12#" \
		-e "s#/tmp/openvpn\(cl\)\{0,1\}/#$k/#g; s#/var/run/#$w/#" \
		-e 's#^\(route-up\|route-pre-down\|client-connect\|client-disconnect\) .*#\1 /bin/true#' \
		-e '/^syslog$/d' "$f" >"$out"
}

# Runs a configuration for 5 s in a network namespace with lo up; it must still run then.
run_conf() {
	local conf=$1 log=$2
	# An option error found before the log is opened goes to standard error: into the log too.
	unshare --net sh -c 'ip link set lo up; timeout 5 openvpn --config "$1" --log "$2"; rc=$?; cat "$2.err" >>"$2"; exit $rc' \
		sh "$conf" "$log" >"$log.err" 2>&1
}

confs=("$golden"/*.conf)
[ ${#confs[@]} -ge 8 ] || fail "no configuration files to check"
pids=()
for f in "${confs[@]}"; do
	n=$(basename "$f" .conf)
	prepare "$f" "$w/$n.conf"
	(
		rc=0
		run_conf "$w/$n.conf" "$w/$n.log" || rc=$?
		echo "$rc" >"$w/$n.rc"
	) &
	pids+=($!)
done
printf 'dev tun\nno-such-option 1\n' >"$w/control_unknown.conf"
grep -v '^proto' "$w/server_tun_udp.conf" >"$w/control_tcp.conf"
echo 'proto tcp-server' >>"$w/control_tcp.conf"
for n in control_unknown control_tcp; do
	( rc=0; run_conf "$w/$n.conf" "$w/$n.log" || rc=$?; echo "$rc" >"$w/$n.rc" ) &
	pids+=($!)
done
wait "${pids[@]}"
passed=0
for f in "${confs[@]}"; do
	n=$(basename "$f" .conf)
	rc=$(cat "$w/$n.rc")
	if [ "$rc" != 124 ] || grep -qE 'Options error|fatal error' "$w/$n.log"; then
		cat "$w/$n.log" >&2
		fail "openvpn refused $n.conf (exit $rc)"
	fi
	# A TLS server is up before any client comes (a static-key peer waits for its other end).
	if grep -qx tls-server "$f"; then
		grep -q 'Initialization Sequence Completed' "$w/$n.log" || { cat "$w/$n.log" >&2; fail "$n: the server did not come up"; }
	fi
	passed=$((passed + 1))
done
for n in control_unknown control_tcp; do
	[ "$(cat "$w/$n.rc")" != 124 ] && grep -q 'Options error' "$w/$n.log" || fail "control $n passed"
done

scripts=("$golden"/*.sh)
[ ${#scripts[@]} -ge 8 ] || fail "no scripts to check"
for s in "${scripts[@]}"; do
	busybox sh -n "$s" || fail "busybox sh -n refused $(basename "$s")"
	shellcheck -s sh -S warning "$s" || fail "shellcheck found faults in $(basename "$s")"
	passed=$((passed + 1))
done
printf '#!/bin/sh\nif then fi\n' >"$w/control_syntax.sh"
! busybox sh -n "$w/control_syntax.sh" 2>/dev/null || fail "control: a syntax error passed busybox sh -n"
printf '#!/bin/sh\niptables -o $(get_wanface) -j DROP\n' >"$w/control_unquoted.sh"
! shellcheck -s sh -S warning "$w/control_unquoted.sh" >/dev/null || fail "control: an unquoted substitution passed shellcheck"

# The address check of the client's route-up.sh, as a server's pushed values meet it.
sed -n '/^is_ip() {/,/^}/p' "$golden/client_tun_plain.route-up.sh" >"$w/is_ip.sh"
[ -s "$w/is_ip.sh" ] || fail "no is_ip in client_tun_plain.route-up.sh"
cat >>"$w/is_ip.sh" <<'EOF2'
while IFS= read -r v; do
	if is_ip "$v"; then echo "yes $v"; else echo "no $v"; fi
done
EOF2
values='10.8.0.1
0.0.0.0
255.255.255.255
256.1.1.1
1.2.3
1.2.3.4.5
1..2.3
.1.2.3
1.2.3.
1234.1.1.1
1.2.3.4;reboot
$(reboot)
1.2.3.4 5
*
'
want=$(printf '%s' "$values" | awk 'NR <= 3 { print "yes " $0; next } { print "no " $0 }')
for sh in "busybox sh" dash; do
	command -v "${sh%% *}" >/dev/null || continue
	got=$(printf '%s' "$values" | $sh "$w/is_ip.sh")
	[ "$got" = "$want" ] || { diff <(echo "$want") <(echo "$got") >&2; fail "is_ip under $sh"; }
	passed=$((passed + 1))
done
echo "openvpn_files: $passed passed, 0 failed"
