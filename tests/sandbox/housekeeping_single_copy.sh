#!/bin/bash
# A second start of a housekeeping daemon that is running stops the running copy first: two
# starts leave exactly one process, a new one.
source "$(dirname "$0")/sandbox_common.bash"

read -r -d '' ROUTER <<'EOF' || true
for name in watchdog process_monitor radio_timer wland; do
	service "$name" start -f
	first=$(pidof "$name")
	service "$name" start -f
	second=$(pidof "$name")
	same=no; [ "$first" = "$second" ] && same=yes
	echo "$name copies=$(echo $second | wc -w) same=$same"
done
EOF

out=$(sb "$ROUTER")
for name in watchdog process_monitor radio_timer wland; do
	grep -qx "$name copies=1 same=no" <<<"$out" || fail "$name: two starts did not leave one new process"
done
echo "housekeeping_single_copy: 4 passed, 0 failed"
