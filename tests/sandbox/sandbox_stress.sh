#!/bin/bash
# Many sandboxes started at the same moment all start, all run their command, and all leave
# nothing behind: no process that belongs to one of them, no file in the temporary directory, no
# interface or mount in the host's tables. A start slowed down by the others is not a failure.
source "$(dirname "$0")/sandbox_common.bash"
results=$(mktemp -d)
export TMPDIR=$(mktemp -d)
trap 'rm -rf "$TMPDIR" "$results"' EXIT
count=40

links() { ip -o link show | awk -F': ' '{print $2}' | sort; }
links0=$(links)
mounts0=$(sort /proc/mounts)

for i in $(seq "$count"); do
	(
		rc=0
		sb 'service syslog start && pidof syslogd >/dev/null' >"$results/$i.out" 2>&1 || rc=$?
		echo "$rc" >"$results/$i.rc"
	) &
done
wait

failed=
for i in $(seq "$count"); do
	rc=$(<"$results/$i.rc")
	[[ $rc == 0 ]] || failed+=" #$i exit $rc: $(tr '\n' ' ' <"$results/$i.out")"$'\n'
done
[[ -z $failed ]] || fail "sandboxes that did not run their command:"$'\n'"$failed"

# Every process of a sandbox (the world, its three inits, the unshare parents) names the
# sandbox's directory, which lies under our TMPDIR; a world gone takes its namespaces along.
left=$(pgrep -af -- "$TMPDIR/" || true)
[[ -z $left ]] || fail "processes left: $left"
[[ -z $(ls -A "$TMPDIR") ]] || fail "left in the temporary directory: $(ls -A "$TMPDIR")"
[[ $(links) == "$links0" ]] || fail "host interfaces changed: $(diff <(echo "$links0") <(links))"
[[ $(sort /proc/mounts) == "$mounts0" ]] || fail "host mounts changed"
echo PASS
