#!/bin/bash
# cmake --install into a temporary root, by prefix and by DESTDIR: the programs, the boot
# environment's links, the manual pages and the completion where the image expects them, and
# the installed programs and completion work from there.
set -uo pipefail
src=${SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
build=${1:-$src/build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

expected="f 755 sbin/rc
f 755 sbin/service
l startservice sbin/start_single_service
f 755 sbin/startservice
l startservice sbin/startservice_f
l startservice sbin/startservices
l startservice sbin/stopservice
l startservice sbin/stopservices
f 755 usr/bin/nvram
f 644 usr/share/bash-completion/completions/nvram
f 644 usr/share/bash-completion/completions/service
f 644 usr/share/man/man8/nvram.8
f 644 usr/share/man/man8/service.8"

# The tree below $1: one line per file or link (type, mode or target, path).
tree_of()
{
	(cd "$1" && find . \( -type f -o -type l \) -printf '%y %m %l %P\n' | sed -E 's/^f ([0-7]+)  /f \1 /; s/^l [0-7]+ /l /' | sort -k3)
}

(umask 022 && cmake --install "$build" --prefix "$work/root" >"$work/log" 2>&1) || { cat "$work/log"; fail "install by prefix"; }
(umask 022 && DESTDIR=$work/dest cmake --install "$build" --prefix / >"$work/log" 2>&1) || { cat "$work/log"; fail "install by DESTDIR"; }
for root in "$work/root" "$work/dest"; do
	got=$(tree_of "$root")
	[[ $got == "$expected" ]] || { fail "tree below ${root##*/}:"; diff <(echo "$expected") <(echo "$got"); }
done

root=$work/root
out=$("$root/sbin/service" 2>&1)
[[ $? == 255 && $out == *"List of services:"* ]] || fail "installed service does not list the services"
NVRAM_DIR=$work/store NVRAM_IMAGE=$work/image "$root/usr/bin/nvram" set a=1 &&
	[[ $(NVRAM_DIR=$work/store NVRAM_IMAGE=$work/image "$root/usr/bin/nvram" get a) == 1 ]] ||
	fail "installed nvram does not keep a setting"
mandoc -T lint -W warning "$root"/usr/share/man/man8/*.8 || fail "installed manual pages"

# bash-completion finds the installed completion by the command's name.
if [ -r /usr/share/bash-completion/bash_completion ]; then
	for c in service nvram; do
		got=$(XDG_DATA_DIRS=$root/usr/share bash -c \
			". /usr/share/bash-completion/bash_completion; __load_completion $c; complete -p $c" 2>&1)
		[[ $got == "complete -F _$c $c" ]] || fail "bash-completion loads for $c: $got"
	done
fi
[ $failed -eq 0 ] && echo "install tree: as expected"
exit $failed
