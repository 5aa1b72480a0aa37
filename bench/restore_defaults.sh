#!/usr/bin/env bash
# Whole-process cost of `service restore_defaults start`: on an empty store (a full restore that
# writes the whole defaults table) and on a store that already holds every default (nothing to
# fill in), measured in one hyperfine run against exec of /bin/true.
# Usage: bench/restore_defaults.sh [BUILD_DIR]   (run as root inside tests/isolate or a sandbox)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset SERVICE_RECORD SERVICE_SANDBOX SERVICE_LOG
export SERVICE_RECORD=$work/record # host effects (none expected here) are only recorded
full_store() { NVRAM_DIR=$work/full NVRAM_IMAGE=$work/full.img "$@"; }
empty_store() { NVRAM_DIR=$work/empty NVRAM_IMAGE=$work/empty.img "$@"; }
full_store "$build/service" restore_defaults start
export -f empty_store full_store
export work build
hyperfine -N -i --warmup 5 --runs 200 --export-json "$work/r.json" \
	-n true '/bin/true' >/dev/null 2>&1 || true
hyperfine -i --shell=bash --warmup 5 --runs 200 --export-json "$work/r2.json" \
	--prepare 'rm -rf "$work/empty" "$work/empty.img"' \
	-n full_restore 'empty_store "$build/service" restore_defaults start' \
	-n nothing_missing 'full_store "$build/service" restore_defaults start' \
	-n shell_floor ':' >/dev/null 2>&1 || true
python3 - "$work/r.json" "$work/r2.json" <<'PY'
import json, sys
t = json.load(open(sys.argv[1]))["results"][0]["mean"]
r = {x["command"]: x for x in json.load(open(sys.argv[2]))["results"]}
floor = r["shell_floor"]["mean"]
print(f"/bin/true                  {t*1e3:7.2f} ms")
for name in ("full_restore", "nothing_missing"):
    m = r[name]["mean"] - floor
    print(f"{name:26s} {m*1e3:7.2f} ms  (stddev {r[name]['stddev']*1e3:.2f} ms, shell start-up subtracted)")
PY
