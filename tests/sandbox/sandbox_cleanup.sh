#!/bin/bash
# Nothing of a sandbox reaches the host while it runs, and nothing is left once it is gone: no
# interface or mount in the host's tables, no process in any of its namespaces (daemons that
# detached included), no files in the temporary directory.
source "$(dirname "$0")/sandbox_common.bash"
ctl=$(mktemp -d)
export TMPDIR=$(mktemp -d)
trap 'rm -rf "$TMPDIR" "$ctl"' EXIT

links() { ip -o link show | awk -F': ' '{print $2}' | sort; }
mounts() { sort /proc/mounts; }
# Every namespace in use on the host, one "pid kind:[inode]" a line.
namespaces() {
	find /proc/[0-9]*/ns/ -mindepth 1 -maxdepth 1 \( -name net -o -name pid -o -name mnt -o -name uts \) \
		-printf '%h %l\n' 2>/dev/null | sed 's|^/proc/\([0-9]*\)/ns|\1|' || true
}
# Clock ticks since boot.
now_ticks() { awk -v hz="$(getconf CLK_TCK)" '{ printf "%d\n", $1 * hz }' /proc/uptime; }
# Processes in the namespaces $1 (one "kind:[inode]" a line) that started before tick $2. A free
# namespace number is soon reused by whichever sandbox starts next on this machine (other test
# runs included); a process left from ours started before ours ended.
left_in() {
	local ours=$1 before=$2 pid ns stat start
	namespaces | grep -Ff <(sort -u <<<"$ours") | while read -r pid ns; do
		read -r stat 2>/dev/null <"/proc/$pid/stat" || continue
		read -ra stat <<<"${stat##*) }"
		start=${stat[19]}
		((start < before)) && echo "$pid $ns"
	done | sort -u -k2,2 || true
}
links0=$(links)
mounts0=$(mounts)

# Each of the three prints its namespaces after starting daemons that detach from it.
inside='
	for k in net pid mnt uts; do readlink /proc/self/ns/$k; done
	syslogd; setsid sleep 1000 </dev/null >/dev/null 2>&1 &
	sandbox-lan "for k in net pid mnt uts; do readlink /proc/self/ns/\$k; done; setsid sleep 1000 </dev/null >/dev/null 2>&1 &"
	sandbox-isp "for k in net pid mnt uts; do readlink /proc/self/ns/\$k; done"
'
# check_gone NAMESPACES [TICK]: nothing of the sandbox is left; its processes are the ones that
# started before TICK (now when not given).
check_gone() {
	local ns=$1 live ended=${2:-}
	[[ -n $ended ]] || ended=$(now_ticks)
	[[ $(wc -l <<<"$ns") -ge 12 ]] || fail "expected the namespaces of three, got: $ns"
	live=$(left_in "$ns" "$ended")
	[[ -z $live ]] || fail "processes left in: $(tr '\n' ' ' <<<"$live")"
	[[ $(links) == "$links0" ]] || fail "host interfaces changed: $(diff <(echo "$links0") <(links))"
	[[ $(mounts) == "$mounts0" ]] || fail "host mounts changed: $(diff <(echo "$mounts0") <(mounts))"
	[[ -z $(ls -A "$TMPDIR") ]] || fail "left in the temporary directory: $(ls -A "$TMPDIR")"
}

# One run that ends with its command.
ns=$(sb "$inside")
check_gone "$ns"

# A kept one: while it runs the host's tables are untouched; --stop removes everything,
# the world's own namespaces included.
id=$(sb --keep)
dir=$TMPDIR/sandbox.$id
ns=$(sb --enter "$id" "$inside")
world=$(<"$dir/world.pid")
ns+=$'\n'$(for k in net pid mnt uts; do readlink "/proc/$world/ns/$k"; done)
[[ $(links) == "$links0" ]] || fail "host interfaces changed while running"
[[ $(mounts) == "$mounts0" ]] || fail "host mounts changed while running"
[[ -n $(left_in "$ns" $(($(now_ticks) + 1))) ]] || fail "the kept sandbox is not running"
sb --stop "$id"
check_gone "$ns"

# A sandbox whose tools/sandbox is interrupted (SIGTERM) or killed outright (SIGKILL) while its
# command runs is torn down as well.
# The router says when it runs (no guess at how long a start takes on a busy machine); after
# SIGKILL the world goes by itself, which may take a while under load: up to a minute.
mkfifo "$ctl/up"
for sig in TERM KILL; do
	"$src/tools/sandbox" --build "$build" 'syslogd; echo up; exec sleep 30' >"$ctl/up" & pid=$!
	read -r started <"$ctl/up" || true
	[[ $started == up ]] || fail "the sandbox to be ended by SIG$sig did not start"
	d=$(ls -d "$TMPDIR"/sandbox.*)
	ns=$(for p in "$(<"$d/world.pid")" "$(<"$d/router.pid")" "$(<"$d/lan.pid")" "$(<"$d/isp.pid")"; do
		for k in net pid mnt uts; do readlink "/proc/$p/ns/$k"; done; done)
	killed=$(now_ticks)
	kill "-$sig" "$pid"
	wait "$pid" 2>/dev/null && fail "a sandbox ended by SIG$sig exited 0"
	for _ in $(seq 600); do
		[[ -e $d || -n $(left_in "$ns" "$killed") ]] || break
		sleep 0.1
	done
	check_gone "$ns" "$killed"
done
echo PASS
