#!/bin/bash
# A kept full-kernel guest: --keep runs its command and prints the id last; --enter, --lan and
# --isp run commands there with their own output, errors and exit status, on a router whose state
# lasts from one to the next; --list names it; --stop ends the guest and leaves nothing behind.
source "$(dirname "$0")/../sandbox/sandbox_common.bash"

kept=$(sb --keep --kernel 'ip link add d0 type dummy; echo made') && rc=0 || rc=$?
id=$(tail -n 1 <<<"$kept")
[[ $id =~ ^[A-Za-z0-9]+$ ]] || fail "no id: $kept"
trap 'sb --kernel --stop "$id" 2>/dev/null' EXIT
same "keep: output and status" $'made\n'"$id 0" "$kept $rc"
same "the guest is listed" yes "$(sb --kernel --list | grep -qx "$id" && echo yes)"

out=$(sb --kernel --enter "$id" 'ip -br link show d0 | cut -d" " -f1; echo oops >&2; exit 4' 2>/tmp/kept_err.$$) && rc=0 || rc=$?
same "enter: output, errors, status" $'d0\noops\n4' "$out"$'\n'"$(cat /tmp/kept_err.$$)"$'\n'"$rc"
rm -f /tmp/kept_err.$$
same "lan" eth0 "$(sb --kernel --lan "$id" 'ls /sys/class/net | grep -x eth0')"
same "isp" 10.99.0.1/24 "$(sb --kernel --isp "$id" "ip -4 -o addr show eth0 | awk '{print \$4}'")"

sb --kernel --stop "$id"
trap - EXIT
same "after stop: listed" "" "$(sb --kernel --list | grep -x "$id" || true)"
same "after stop: directory" no "$([[ -e ${TMPDIR:-/tmp}/kernel-world.$id ]] && echo yes || echo no)"
same "after stop: processes" "" "$(pgrep -f "kernel-world\.$id/" || true)"
sb --kernel --enter "$id" true 2>/dev/null && fail "a stopped guest took a command"
echo "kept_guest: 1 passed, 0 failed"
