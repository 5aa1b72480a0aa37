#!/bin/bash
# The manual pages: mandoc's lint finds no warning or error in them, and every command of the
# nvram program's usage text is described in nvram(8).
set -uo pipefail
src=${SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
build=${1:-$src/build}
failed=0
if ! out=$(mandoc -T lint -W warning "$src"/man/*.8 2>&1); then
	echo "FAIL: mandoc -T lint:"
	echo "$out"
	failed=1
fi
commands=$(NVRAM_DIR=/nonexistent "$build/nvram" 2>&1 | awk '$1 == "usage:" { print $3 } $1 == "nvram" { print $2 }' | sort -u)
[ -n "$commands" ] || { echo "FAIL: no commands in nvram's usage text"; failed=1; }
for c in $commands; do
	grep -Eq "^\.It Cm $c( |$)" "$src/man/nvram.8" ||
		{ echo "FAIL: nvram $c is not described in nvram(8)"; failed=1; }
done
for m in start stop restart main; do
	grep -q "^\.It Cm $m\$" "$src/man/service.8" || { echo "FAIL: method $m missing in service(8)"; failed=1; }
done
# Every environment variable the README names is described in service(8).
for v in $(grep -o '`\(SERVICE\|NVRAM\)_[A-Z_]*' "$src/README.md" | tr -d '`' | sort -u); do
	grep -Eq "^\.It Ev .*\<$v\>" "$src/man/service.8" || { echo "FAIL: $v missing in service(8)"; failed=1; }
done
[ $failed -eq 0 ] && echo "man pages: lint clean, every command described"
exit $failed
