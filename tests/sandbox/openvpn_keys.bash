# Sourced text (POSIX sh) for the OpenVPN scenarios: makes key material in /tmp/k with openssl
# and openvpn (a CA, server and client certificates with their key usages, DH parameters of a
# named group, a TLS key), then stores it in the server's and the client's settings.
mkdir -p /tmp/k && cd /tmp/k || exit 1
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=ca \
	-keyout ca.key -out ca.crt 2>/dev/null
for who in server client; do
	eku=serverAuth
	[ $who = client ] && eku=clientAuth
	printf 'extendedKeyUsage=%s\nkeyUsage=digitalSignature,keyAgreement\n' $eku >$who.ext
	openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=$who \
		-keyout $who.key -out $who.csr 2>/dev/null
	openssl x509 -req -in $who.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 \
		-extfile $who.ext -out $who.crt 2>/dev/null
done
openssl genpkey -genparam -algorithm DH -pkeyopt group:ffdhe2048 -out dh.pem 2>/dev/null
openvpn --genkey secret ta.key
cd / || exit 1
nvram set openvpn_ca="$(cat /tmp/k/ca.crt)" >/dev/null
nvram set openvpn_crt="$(cat /tmp/k/server.crt)" >/dev/null
nvram set openvpn_key="$(cat /tmp/k/server.key)" >/dev/null
nvram set openvpn_dh="$(cat /tmp/k/dh.pem)" >/dev/null
nvram set openvpn_tlsauth="$(cat /tmp/k/ta.key)" >/dev/null
nvram set openvpncl_ca="$(cat /tmp/k/ca.crt)" >/dev/null
nvram set openvpncl_client="$(cat /tmp/k/client.crt)" >/dev/null
nvram set openvpncl_key="$(cat /tmp/k/client.key)" >/dev/null
nvram set openvpncl_tlsauth="$(cat /tmp/k/ta.key)" >/dev/null
# Both ends of one tunnel: routed over UDP with TLS authentication, as the web pages set it.
for kv in openvpn_switch=1 openvpn_tuntap=tun openvpn_proto=udp openvpn_port=1194 \
	openvpn_tunmask=255.255.255.0 openvpn_auth=SHA256 openvpn_cipher=AES-256-CBC \
	openvpn_dc1=AES-256-GCM openvpn_lzo=off openvpn_scramble=off openvpn_tlscip=0 openvpn_dupcn=0 \
	openvpn_proxy=0 openvpn_dh_btn=0 openvpn_onwan=0 openvpncl_tuntap=tun openvpncl_proto=udp \
	openvpncl_remoteport=1194 openvpncl_auth=SHA256 openvpncl_cipher=AES-256-CBC \
	openvpncl_dc1=AES-256-GCM openvpncl_lzo=off openvpncl_scramble=off openvpncl_tlscip=0 \
	openvpncl_certtype=1 lan_ipaddr=192.168.1.1 lan_netmask=255.255.255.0 \
	wan_proto=static wan_ifname=ixp1 wan_gateway=10.99.0.1; do
	nvram set "$kv" >/dev/null
done
# The management port of a daemon: what a command answers (the web pages read it so).
mgmt() {
	python3 -c '
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), 3)
f = s.makefile("rwb")
f.readline()
f.write((sys.argv[2] + "\n").encode()); f.flush()
for line in f:
    line = line.decode(errors="replace").rstrip()
    if line == "END":
        break
    print(line)
f.write(b"quit\n"); f.flush()' "$@" 2>/dev/null
}
# Files written by a start in record mode: nothing runs, the files are real.
record_start() { SERVICE_SANDBOX=0 SERVICE_RECORD=/tmp/.record SERVICE_RECORD_FAIL=/tmp/.fail service "$1" start; }
echo 'ip rule delete from 0/0 to 0/0 table 10 2' >/tmp/.fail
