#!/usr/bin/env bash
# Start-up cost of one invocation: `service` printing its usage listing, `nvram get` and
# `nvram set` on a store of 3,000 keys, each against exec of /bin/true, measured in one
# hyperfine run.
# Usage: bench/invocation.sh [BUILD_DIR]   (prints the ratios; runs in a private namespace)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export NVRAM_DIR=$work/store NVRAM_IMAGE=$work/image
for i in $(seq 1 3000); do echo "bench_key_$i=value_$i"; done >"$work/keys"
xargs -a "$work/keys" -n 200 sh -c 'for kv; do "$0" set "$kv"; done' "$build/nvram"
hyperfine -N -i --warmup 50 --runs 1000 --export-json "$work/r.json" \
	-n true '/bin/true' \
	-n service "$build/service" \
	-n nvram_get "$build/nvram get bench_key_1500" \
	-n nvram_set "$build/nvram set bench_key_1500=changed" >/dev/null 2>&1 || true
python3 - "$work/r.json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
t = r["true"]
print(f"/bin/true            {t*1e6:8.1f} us")
for name in ("service", "nvram_get", "nvram_set"):
    print(f"{name:20s} {r[name]*1e6:8.1f} us   ratio {r[name]/t:.2f}x")
PY
