#!/usr/bin/env bash
# A settings restore as the user does it: `nvram import FILE` then `nvram commit`, and the
# two in one process (`nvram import FILE commit`), with 3,000
# keys in the store (the factory defaults topped up with settings of a configured router),
# against its floor, measured in one hyperfine run: one process that reads the image, writes a
# copy, fsyncs and renames it (bench/image_copy_floor.c). The runtime store is in RAM
# (/dev/shm), the images on the disk under TMPDIR, as the flash is on the board. The commit
# also syncs the image's directory, so that a commit reported done survives a power cut; the
# floor is measured with that step too. Prints the medians and import + commit as a multiple
# of the floor.
# Usage: bench/nvram_import.sh [BUILD_DIR] [RUNS] [ROUNDS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
runs=${2:-30}
rounds=${3:-5}
keys=3000
work=$(mktemp -d)
shm=$(mktemp -d /dev/shm/nvram_import.XXXXXX)
trap 'rm -rf "$work" "$shm"' EXIT
unset SERVICE_SANDBOX SERVICE_LOG NVRAM_DIR NVRAM_IMAGE
export SERVICE_RECORD=$work/record # restore_defaults only fills the store; anything else is recorded
export NVRAM_DIR=$shm/store NVRAM_IMAGE=$work/settings.img

"$build/service" restore_defaults start >/dev/null 2>&1
have=$("$build/nvram" show 2>/dev/null | grep -c '=' || true)
args=()
for ((i = have; i < keys; i++)); do
	args+=("user_setting_$i=value of setting $i, $((i * 7919 % 100000))")
done
if [ ${#args[@]} -gt 0 ] && ! "$build/nvram" set "${args[@]}" 2>/dev/null; then
	for a in "${args[@]}"; do "$build/nvram" set "$a"; done # a build without the bulk set
fi
"$build/nvram" export "$work/backup.img"
echo "store: $("$build/nvram" show 2>&1 >/dev/null | sed 's/size: //'), image $(stat -c %s "$work/backup.img") bytes"

# Rounds of the four, so that the disk's load (shared machine) weighs on each alike; the
# ratios are taken per round, their median printed.
for round in $(seq "$rounds"); do
	hyperfine -N --warmup 3 --runs "$runs" --export-json "$work/r.$round.json" \
		-n floor "$build/bench/image_copy_floor $work/backup.img $work/floor.img" \
		-n floor_dirsync "$build/bench/image_copy_floor $work/backup.img $work/floor.img --sync-dir" \
		-n import "$build/nvram import $work/backup.img" \
		-n commit "$build/nvram commit" \
		-n import_commit "$build/nvram import $work/backup.img commit" \
		-n true /bin/true >/dev/null 2>&1
done
python3 - "$work" "$rounds" <<'PY'
import glob, json, statistics, sys
med = statistics.median
rounds = []
for path in sorted(glob.glob(sys.argv[1] + "/r.*.json")):
    rounds.append({x["command"]: x["median"] * 1e3 for x in json.load(open(path))["results"]})
def show(label, f, ratio=None):
    v = med(f(r) for r in rounds)
    extra = f" = {med(ratio(r) for r in rounds):.2f} x the floor" if ratio else ""
    print(f"  {label:38s} {v:7.2f} ms{extra}")
print(f"medians of {sys.argv[2]} rounds")
show("/bin/true", lambda r: r["true"])
show("floor (read, copy, fsync, rename)", lambda r: r["floor"])
show("floor, the directory synced too", lambda r: r["floor_dirsync"])
show("nvram import", lambda r: r["import"])
show("nvram commit", lambda r: r["commit"])
show("import + commit (two processes)", lambda r: r["import"] + r["commit"], lambda r: (r["import"] + r["commit"]) / r["floor"])
show("nvram import FILE commit (one)", lambda r: r["import_commit"], lambda r: r["import_commit"] / r["floor"])
show("  against the floor with the directory", lambda r: r["import_commit"], lambda r: r["import_commit"] / r["floor_dirsync"])
PY
