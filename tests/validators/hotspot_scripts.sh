#!/bin/bash
# The scripts the hotspot gateway and the splash gateway write are read by the router's shell
# (`busybox sh -n`) and by `shellcheck -s sh` without a complaint, for the free and the hosted mode
# with a masqueraded and a translated WAN. Made in record mode in a sandbox, so nothing runs. A
# deliberately bad script proves that the check can fail.
source "$(dirname "$0")/../sandbox/sandbox_common.bash"
command -v shellcheck >/dev/null || fail "shellcheck is not installed (tools/install-deps)"

read -r -d '' ROUTER <<'EOF' || true
export SERVICE_SANDBOX=0 SERVICE_RECORD=/tmp/record
out=/tmp/scripts
mkdir -p $out
set_all() { for kv in "$@"; do nvram set "$kv"; done; }
keep() { for f in ip-up.sh ip-down.sh; do cp /tmp/chilli/$f $out/$1.$f 2>/dev/null || echo "missing $f for $1"; done; }
set_all wan_proto=static wan_ifname=ixp1 wan_ipaddr=198.51.100.7 wanup=1 log_level=2
set_all chilli_enable=1 chilli_interface=wlan0
service chilli start >/dev/null 2>&1; keep free
set_all wan_proto=disabled hotss_enable=1 hotss_interface=wlan1
service chilli start >/dev/null 2>&1; keep hosted
set_all NC_enable=1 wan_proto=static
service splashd start >/dev/null 2>&1
cp /tmp/start_splashd.sh $out/start_splashd.sh 2>/dev/null || echo "missing start_splashd.sh"
printf '#!/bin/sh\nif [ -n "$DEV" ; then\n echo x\n' >$out/bad.sh
cd $out
for f in *.sh; do
	busybox sh -n "$f" >/dev/null 2>&1 && sh_rc=0 || sh_rc=1
	shellcheck -s sh "$f" >/dev/null 2>&1 && sc_rc=0 || sc_rc=1
	echo "== $f sh=$sh_rc shellcheck=$sc_rc"
done
EOF

out=$(sb "$ROUTER" 2>&1)
failed=0
grep -q '^missing' <<<"$out" && { echo "FAIL: a script was not written"; failed=1; }
for f in free.ip-up.sh free.ip-down.sh hosted.ip-up.sh hosted.ip-down.sh start_splashd.sh; do
	grep -qx "== $f sh=0 shellcheck=0" <<<"$out" || { echo "FAIL: $f was refused"; failed=1; }
done
grep -qx '== bad.sh sh=1 shellcheck=1' <<<"$out" || { echo "FAIL: the bad script was not caught"; failed=1; }
if [ $failed -ne 0 ]; then
	echo "$out"
	exit 1
fi
echo "hotspot_scripts: 6 passed, 0 failed"
