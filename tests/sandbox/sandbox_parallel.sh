#!/bin/bash
# Two sandboxes started at the same moment both work, side by side, without seeing each other:
# each has its own board ports, ISP, settings store and stand-ins.
source "$(dirname "$0")/sandbox_common.bash"
export TMPDIR=$(mktemp -d)
ids=()
cleanup() { for id in "${ids[@]}"; do sb --stop "$id" || true; done; rm -rf "$TMPDIR"; }
trap cleanup EXIT

sb --keep >"$TMPDIR/a.id" &
sb --keep >"$TMPDIR/b.id" &
wait
a=$(<"$TMPDIR/a.id")
b=$(<"$TMPDIR/b.id")
rm "$TMPDIR/a.id" "$TMPDIR/b.id"
ids=("$a" "$b")
[[ -n $a && -n $b && $a != "$b" ]] || fail "ids '$a' '$b'"
[[ $(sb --list | sort) == "$(printf '%s\n' "$a" "$b" | sort)" ]] || fail "--list: $(sb --list)"

# The same address on both WAN ports, pinged at the same time, a daemon of the same name in both.
for id in "$a" "$b"; do
	sb --enter "$id" "ip link set ixp1 up && ip addr add 10.99.0.2/24 dev ixp1 && nvram set who=$id && watchdog"
done
sb --enter "$a" 'ping -c3 -i0.2 -W3 10.99.0.1 >/dev/null' & pa=$!
sb --enter "$b" 'ping -c3 -i0.2 -W3 10.99.0.1 >/dev/null' & pb=$!
wait "$pa" || fail "ping in $a"
wait "$pb" || fail "ping in $b"

for id in "$a" "$b"; do
	[[ $(sb --enter "$id" nvram get who) == "$id" ]] || fail "store of $id"
	[[ $(sb --enter "$id" 'pidof watchdog | wc -w') == 1 ]] || fail "one watchdog in $id"
	[[ $(sb --isp "$id" 'ip -o -4 addr show dev eth0' | grep -c 10.99.0.1/24) == 1 ]] || fail "isp of $id"
done

# Stopping one leaves the other running.
sb --stop "$a"
ids=("$b")
sb --enter "$a" true 2>/dev/null && fail "$a still answers after --stop"
sb --enter "$b" 'ping -c1 -W3 10.99.0.1 >/dev/null' || fail "$b stopped with $a"
echo PASS
