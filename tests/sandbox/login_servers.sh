#!/bin/bash
# The SSH server for real: the first change of the web password opens the shell logins, the host
# key is generated and kept in the settings, the LAN client logs in with the stored authorized key
# and runs a command; a password is refused until password logins are switched on; a start with
# nothing changed leaves the running server alone, a changed setting restarts it, and the host key
# stays the same across restarts and after /tmp is lost (a reboot restores it from the settings).
source "$(dirname "$0")/sandbox_common.bash"

read -r -d '' ROUTER <<'EOF' || true
for s in devinit sysinit post_sysinit lan; do service $s start >/dev/null 2>&1; done
# The image's /etc/passwd is the one the router writes (root's home is /tmp/root), and it has
# no shadow database that the server would take the host's root password from.
ln -sf /tmp/etc/passwd /etc/passwd
rm -f /etc/shadow
sed -i 's/^shadow:.*/shadow: files/' /etc/nsswitch.conf
sandbox-lan ip addr add 192.168.1.50/24 dev eth0
sandbox-lan sh -c 'dropbearkey -t ed25519 -f /tmp/id >/dev/null 2>&1; dropbearkey -y -f /tmp/id' |
	grep '^ssh-' >/tmp/pub
nvram set sshd_authorized_keys="$(cat /tmp/pub)"
listening() { for _ in $(seq 50); do ss -ltn | grep -q ":$1 " && return 0; sleep 0.1; done; return 1; }
login() { sandbox-lan dbclient -y -i /tmp/id -p "${1:-22}" root@192.168.1.1 'echo key login as $(id -u)' 2>/dev/null; }
# A password login through OpenSSH's client, which takes the password from an askpass program.
sandbox-lan sh -c 'printf "#!/bin/sh\necho s3cret\n" >/tmp/askpass; chmod 700 /tmp/askpass'
password() {
	sandbox-lan env SSH_ASKPASS=/tmp/askpass SSH_ASKPASS_REQUIRE=force DISPLAY=none \
		ssh -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o PubkeyAuthentication=no \
		-o NumberOfPasswordPrompts=1 root@192.168.1.1 'echo password login' </dev/null 2>&1 | tail -1
}
fingerprint() { dropbearkey -y -f /tmp/root/.ssh/ssh_host_rsa_key | sed -n 's/^Fingerprint: //p'; }

service sshd start
pidof dropbear >/dev/null && echo "started with the factory login" || echo "held back by the factory login"
service setuserpasswd main admin s3cret
listening 22 && echo "listening"
login
password
[ -n "$(nvram get sshd_rsa_host_key)" ] && echo "host key stored"
# The direct start of the password change recorded nothing; the first start through the dispatcher
# restarts the server and records its settings.
service sshd start
listening 22
key=$(fingerprint); pid=$(pidof dropbear)
service sshd start
[ "$(pidof dropbear)" = "$pid" ] && echo "unchanged: left running"
nvram set sshd_passwd_auth=1
service sshd start
[ "$(pidof dropbear)" != "$pid" ] && echo "changed: restarted"
listening 22; password
[ "$(fingerprint)" = "$key" ] && echo "same key after a restart"
service sshd stop; rm -rf /tmp/root
service mkfiles start; service sshd start
listening 22 && login
[ "$(fingerprint)" = "$key" ] && echo "same key after a reboot"
nvram set sshd_port=2222; service sshd start
listening 2222 && login 2222
EOF

out=$(sb "$ROUTER" 2>&1)
[[ -z ${SHOW:-} ]] || echo "$out"
expect 'held back by the factory login'
expect 'listening'
expect 'key login as 0'
expect '.*Permission denied \(publickey\)\..*'
expect 'host key stored'
expect 'unchanged: left running'
expect 'changed: restarted'
expect 'password login'
expect 'same key after a restart'
expect 'same key after a reboot'
[[ $(grep -c '^key login as 0$' <<<"$out") == 3 ]] || fail "the key login did not work after the reboot or on the new port"
echo "login_servers: 1 passed, 0 failed"
