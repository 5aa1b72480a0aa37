# Sourced by the sandbox scenarios: the build directory ($1 or BUILD_DIR), the source tree, and
# small helpers. `sb` runs tools/sandbox on that build; `expect RE` checks that a whole line of
# $out matches the extended regular expression RE.
set -euo pipefail
build=${1:-${BUILD_DIR:?}}
src=${SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
fail() { echo "FAIL: $*" >&2; exit 1; }
sb() { "$src/tools/sandbox" --build "$build" "$@"; }
expect() { grep -qxE "$1" <<<"$out" || fail "missing: $1"; }
