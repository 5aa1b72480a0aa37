#!/bin/bash
# The file servers' configurations of the unit tests (tests/unit/services/golden/samba and
# golden/proftpd, which the unit tests keep equal to what start_samba3 and start_ftpsrv write)
# are read by the real programs: Samba's testparm and proftpd -t.
#
# testparm exits 0 whatever it ignores, so its complaints are read instead. Debian's Samba 4
# refuses "printing = none", which the board's Samba takes: the check reads a copy without that
# line, and the file as written must draw exactly that complaint. proftpd refuses an account
# file that others can read and knows the RADIUS directives only with mod_radius loaded: the
# check gives it a private copy of an account file and loads the module for the RADIUS case.
# Controls prove each check can fail.
set -euo pipefail
SOURCE_DIR=${SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v testparm >/dev/null || fail "testparm not installed (tools/install-deps)"
command -v proftpd >/dev/null || fail "proftpd not installed (tools/install-deps)"
golden=$SOURCE_DIR/tests/unit/services/golden

w=$(mktemp -d)
trap 'rm -rf "$w"' EXIT
passed=0

# testparm's complaints about a file: unknown parameters and refused values.
smb_complaints() { testparm -s "$1" 2>&1 >"$w/parsed" | grep -E 'Unknown parameter|Ignoring|Invalid|Can.t load' || true; }
for f in "$golden"/samba/*.conf; do
	name=$(basename "$f")
	grep -v '^printing = none$' "$f" >"$w/smb.conf"
	c=$(smb_complaints "$w/smb.conf")
	[ -z "$c" ] || fail "testparm refused samba/$name: $c"
	c=$(smb_complaints "$f")
	grep -q "Ignoring invalid value 'none' for parameter 'printing'" <<<"$c" ||
		fail "samba/$name as written: testparm did not name the board-only printing line"
	passed=$((passed + 1))
done
grep -v '^printing = none$' "$golden/samba/shares.conf" >"$w/smb.conf"
testparm -s "$w/smb.conf" >"$w/parsed" 2>/dev/null
grep -qx '\[data\]' "$w/parsed" && grep -qx '	valid users = alice carol' "$w/parsed" ||
	fail "testparm does not read the private share with its SMB users"
grep -v '^printing = none$' "$golden/samba/hostile.conf" >"$w/smb.conf"
testparm -s "$w/smb.conf" >"$w/parsed" 2>/dev/null
! grep -qi 'evil' "$w/parsed" || fail "a hostile value became a section"
! sed -n '/^\[global\]/,/^\[[a-z]/p' "$w/parsed" | grep -qE '	(path|read only) = ' ||
	fail "a hostile value became a parameter of the global section"
printf '[global]\nno such parameter = 1\n' >"$w/unknown.conf"
[ -n "$(smb_complaints "$w/unknown.conf")" ] || fail "control: an unknown parameter passed"

# proftpd.conf with the account file and scoreboard moved into the scratch directory.
install -m 0600 /dev/null "$w/passwd"
ftp_check() {
	local f=$1 prepend=${2:-}
	{ [ -z "$prepend" ] || echo "$prepend"; sed "s#/tmp/proftpd/etc/#$w/#g" "$f"; } >"$w/proftpd.conf"
	proftpd -t -c "$w/proftpd.conf" >"$w/out" 2>&1
}
for f in "$golden"/proftpd/*.conf; do
	name=$(basename "$f")
	load=
	grep -q '^RadiusEngine' "$f" && load='LoadModule mod_radius.c'
	ftp_check "$f" "$load" || { cat "$w/out" >&2; fail "proftpd -t refused proftpd/$name"; }
	passed=$((passed + 1))
done
! ftp_check "$golden/proftpd/radius.conf" || fail "control: RADIUS directives passed without the module"
chmod 0644 "$w/passwd"
! ftp_check "$golden/proftpd/local.conf" || fail "control: a world-readable account file passed"
chmod 0600 "$w/passwd"
{ cat "$golden/proftpd/local.conf"; echo "NoSuchDirective on"; } >"$w/bad.conf"
! ftp_check "$w/bad.conf" || fail "control: an unknown directive passed"
echo "file_servers: $((passed + 4)) passed, 0 failed"
