#!/bin/bash
# The access point and station files the unit tests write are read by Debian's hostapd and
# wpa_supplicant: a file they accept gets as far as the driver ("Failed to initialize driver"),
# a refused one names its lines ("Line N: ..."). Keys only the board's own daemons know are taken
# out for the check. Control files that the daemons must refuse show that the check can fail.
set -u
build=${1:-${BUILD_DIR:-build}}
src=${SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
command -v hostapd >/dev/null || { echo "FAIL: hostapd is not installed"; exit 1; }
out=$(mktemp -d "$build/wireless_files.XXXXXX")
trap 'rm -rf "$out"' EXIT

WIRELESS_FILES_OUT=$out "$src/tests/isolate" "$build/tests/unit_tests" --gtest_filter='HostapdConf.*:SupplicantConf.*' >"$out/unit.log" 2>&1 ||
	{ cat "$out/unit.log"; echo "FAIL: the unit tests that write the files failed"; exit 1; }

board_only='^(dynamic_ht40|frequency|signal_connect|signal_stay|signal_poll_time|signal_strikes)='
# hostapd's verdict on one file: "ok", or the lines it refused.
verdict() {
	grep -Ev "$board_only" "$1" >"$out/check.conf"
	local log
	log=$(cd "$out" && timeout 10 hostapd check.conf 2>&1)
	if grep -q "Failed to initialize driver" <<<"$log" && ! grep -q "^Line [0-9]" <<<"$log"; then
		echo ok
	else
		grep -E "^Line [0-9]|errors found|Invalid|not configured|^[a-z].*:" <<<"$log" | head -5
	fi
}

sta_board_only='^[[:space:]]*(htmode|noscan)='
sta_verdict() {
	grep -Ev "$sta_board_only" "$1" >"$out/check.sta.tmp"
	local log
	log=$(cd "$out" && timeout 10 wpa_supplicant -Dnl80211 -iwlcheck0 -c check.sta.tmp 2>&1)
	if grep -q "Failed to initialize driver\|Could not read interface\|nl80211: Driver does not support\|Failed to add interface" <<<"$log" &&
		! grep -q "^Line [0-9]\|Failed to read or parse" <<<"$log"; then
		echo ok
	else
		grep -E "^Line [0-9]|Failed to read|^[a-z].*:" <<<"$log" | head -5
	fi
}

failed=0
count=0
for f in "$out"/*.sta; do
	count=$((count + 1))
	v=$(sta_verdict "$f")
	[ "$v" = ok ] || { echo "FAIL: wpa_supplicant refused $(basename "$f"):"; echo "$v"; failed=1; }
done
for f in "$out"/*.conf; do
	[ "$(basename "$f")" = check.conf ] && continue
	count=$((count + 1))
	v=$(verdict "$f")
	[ "$v" = ok ] || { echo "FAIL: hostapd refused $(basename "$f"):"; echo "$v"; failed=1; }
done
[ "$count" -ge 10 ] || { echo "FAIL: only $count files were written"; failed=1; }

# Controls: a good file spoilt the two ways the writer guards against.
good=$out/wpa2_whole.conf
sed 's/^ssid=home$/ssid=home\nwep_default_key=-1/' "$good" >"$out/bad_wep_index.ctl"
sed 's/^wpa=2$/wpa=2\nieee8021x=1\nauth_server_addr=/' "$good" >"$out/bad_radius.ctl"
for f in "$out"/*.ctl; do
	[ "$(verdict "$f")" = ok ] && { echo "FAIL: the control $(basename "$f") was accepted"; failed=1; }
done
printf 'network={\n\tssid="x"\n\tkey_mgmt=\n}\n' >"$out/empty_key_mgmt.stactl"
printf 'network={\n\tssid="x"\n}\n}\nupdate_config=1\n' >"$out/closed_twice.stactl"
for f in "$out"/*.stactl; do
	[ "$(sta_verdict "$f")" = ok ] && { echo "FAIL: the control $(basename "$f") was accepted"; failed=1; }
done
[ $failed = 0 ] && echo "ok: $count access point and station files accepted, controls refused"
exit $failed
