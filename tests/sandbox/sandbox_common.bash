# Sourced by every scenario that runs the router in tools/sandbox: the build directory ($1 or
# BUILD_DIR), the source tree, and the steps they share.
#   sb ARGS...                   tools/sandbox on that build
#   expect RE                    a whole line of $out (what the router printed) matches the
#                                extended regular expression RE
#   same WHAT EXPECTED ACTUAL    the two texts are equal; otherwise the scenario fails showing
#                                the difference, line by line ("-" expected, "+" what came)
#   fail MESSAGE                 ends the scenario, showing $out when there is any
set -euo pipefail
build=${1:-${BUILD_DIR:?}}
src=${SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
out=
fail()
{
	echo "FAIL: $*" >&2
	[[ -z $out ]] || printf '%s\n%s\n' "--- the router printed:" "$out" >&2
	exit 1
}
sb() { "$src/tools/sandbox" --build "$build" "$@"; }
expect() { grep -qxE "$1" <<<"$out" || fail "missing: $1"; }
same()
{
	[[ $2 == "$3" ]] && return 0
	echo "FAIL: $1" >&2
	diff -u --label expected --label got <(printf '%s\n' "$2") <(printf '%s\n' "$3") >&2 || true
	exit 1
}
