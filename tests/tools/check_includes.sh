#!/bin/bash
# tools/check-includes on a small tree: each include that runs against the direction of the
# layout is reported with its file and line, each allowed one is not.
set -euo pipefail
src=${SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/{platform,core,cli,boot,lan}
put() { printf '%s\n' "${@:2}" >"$tree/$1"; }
put platform/a.cpp '#include <sys/stat.h>' '#include "platform/net/b.h"' '#include "core/core.h"' '#include "build_config.h"' \
	'#include "platform/b.h"'
put core/a.cpp '#include "platform/store/b.h"' '#include "core/core.h"' '#include "boot/boot.h"'
put boot/a.cpp '#include "boot/init_steps.h"' '#include "lan/lan.h"' '#include "lan/bridge.h"' \
	'#include "cli/init.h"' '#include <lan/vlan.h>' '#include "local.h"'
put lan/a.cpp '#include "boot/boot.h"' '#include "core/dispatcher.h"'
put cli/a.cpp '#include "boot/boot.h"' '#include "cli/init.h"' '#include "boot/defaults.h"'

expected="boot/a.cpp:3: boot/ may not include lan/bridge.h
boot/a.cpp:4: boot/ may not include cli/init.h
boot/a.cpp:5: boot/ may not include lan/vlan.h
cli/a.cpp:3: cli/ may not include boot/defaults.h
core/a.cpp:3: core/ may not include boot/boot.h
platform/a.cpp:3: platform/ may not include core/core.h
platform/a.cpp:5: platform headers live in a sub-folder: platform/b.h"
status=0
out=$("$src/tools/check-includes" "$tree") || status=$?
got=$(sort <<<"$out")
if [ "$got" != "$expected" ] || [ $status -ne 1 ]; then
	echo "FAIL: check-includes (exit $status)"
	diff <(echo "$expected") <(echo "$got") || true
	exit 1
fi
# The project's own tree keeps the rule.
"$src/tools/check-includes" "$src" || { echo "FAIL: the source tree breaks the include rule"; exit 1; }
echo "check_includes: 2 passed, 0 failed"
