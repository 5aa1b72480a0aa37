// boot/housekeeping.cpp: the small housekeeping daemons that follow one pattern (check the
// enable setting, stop a running copy, launch the program by name) and differ only in
// the data of one table.
#include <string_view>

#include "boot/boot.h"
#include "core/core.h"
#include "platform/system/exec.h"
#include "platform/store/nvram.h"
#include "platform/net/wireless_query.h"

namespace {

constexpr const char* kTtraffDeps = "ttraff_enable ttraff_iface wan_proto";

enum class Launch {
	None,    // no operation of ours launches it
	Eval,    // log_eval_va with the program name alone
	Evalpid, // _log_evalpid with the one-word argument list
};

enum class StopFirst {
	No,
	Always,      // before the enable test
	WhenEnabled, // after the enable test passed
};

bool watchdog_enabled() { return !nvram_matchi("disable_watchdog", 1); }
bool pmonitor_enabled() { return nvram_invmatch("pmonitor_enable", "0"); }
bool notifier_enabled() { return nvram_match("warn_enabled", "1"); }
bool nstxd_enabled() { return nvram_matchi("nstxd_enable", 1); }
bool always() { return true; }

// An enabled timer and an active radio, not necessarily the same radio.
bool radio_timer_enabled()
{
	bool timer = false, radio = false;
	for (int i = 0; i < 3; i++) {
		timer |= !nvram_nmatch("0", "radio%d_timer_enable", i);
		radio |= !nvram_nmatch("disabled", "wlan%d_net_mode", i);
	}
	return timer && radio;
}

// Counting on a named interface, or on the WAN when there is one and we are no client bridge.
bool ttraff_enabled()
{
	if (!nvram_matchi("ttraff_enable", 1))
		return false;
	if (!nvram_empty("ttraff_iface"))
		return true;
	return nvram_invmatch("wan_proto", "disabled") && !getWET();
}

struct Member {
	std::string_view service;
	const char* process;
	const char* description;
	bool (*enabled)() = nullptr;
	Launch launch = Launch::None;
	StopFirst stop_first = StopFirst::No;
	const char* deps = nullptr; // forgotten on stop, when set
};

// A running copy is stopped before a new one is launched, except for the notifier and the
// reset button watcher, which are launched only where no copy runs.
constexpr Member kMembers[] = {
        {.service = "watchdog",
         .process = "watchdog",
         .description = "watchdog timer",
         .enabled = watchdog_enabled,
         .launch = Launch::Eval,
         .stop_first = StopFirst::WhenEnabled},
        {.service = "process_monitor",
         .process = "process_monitor",
         .description = "daemon",
         .enabled = pmonitor_enabled,
         .launch = Launch::Evalpid,
         .stop_first = StopFirst::WhenEnabled},
        {.service = "radio_timer",
         .process = "radio_timer",
         .description = "daemon",
         .enabled = radio_timer_enabled,
         .launch = Launch::Evalpid,
         .stop_first = StopFirst::WhenEnabled},
        {.service = "ttraff",
         .process = "ttraff",
         .description = "traffic counter daemon",
         .enabled = ttraff_enabled,
         .launch = Launch::Evalpid,
         .stop_first = StopFirst::Always,
         .deps = kTtraffDeps},
        {.service = "notifier",
         .process = "notifier",
         .description = "conntrack notifier",
         .enabled = notifier_enabled,
         .launch = Launch::Eval,
         .stop_first = StopFirst::No},
        {.service = "resetbutton",
         .process = "resetbutton",
         .description = "daemon",
         .enabled = always,
         .launch = Launch::Eval,
         .stop_first = StopFirst::No},
        {.service = "wland",
         .process = "wland",
         .description = "daemon",
         .enabled = always,
         .launch = Launch::Evalpid,
         .stop_first = StopFirst::Always},
        {.service = "nstxd",
         .process = "nstxd",
         .description = "daemon",
         .enabled = nstxd_enabled,
         .launch = Launch::Eval,
         .stop_first = StopFirst::WhenEnabled},
        {.service = "ntpc",
         .process = "ntpclient",
         .description = "Network Time Protocol client",
         .launch = Launch::None,
         .stop_first = StopFirst::No},
};

// Evaluated while compiling: a name that is no row of the table stops the build.
consteval const Member& member(std::string_view service)
{
	for (const auto& m : kMembers)
		if (m.service == service)
			return m;
	throw "no housekeeping member of that name";
}

int stop_member(const Member& m)
{
	stop_daemon(m.process, m.description);
	if (m.deps)
		nvram_delstates(m.deps);
	return 0;
}

void launch(const Member& m)
{
	if (m.launch == Launch::Eval || m.launch == Launch::Evalpid)
		launch_daemon_va(m.process);
}

int start_member(const Member& m)
{
	if (m.stop_first == StopFirst::Always)
		stop_member(m);
	if (!m.enabled || !m.enabled())
		return 0;
	if (m.stop_first == StopFirst::WhenEnabled)
		stop_member(m);
	launch(m);
	return 0;
}

} // namespace

int start_watchdog() { return start_member(member("watchdog")); }
int stop_watchdog() { return stop_member(member("watchdog")); }
int start_process_monitor() { return start_member(member("process_monitor")); }
int stop_process_monitor() { return stop_member(member("process_monitor")); }
int start_radio_timer() { return start_member(member("radio_timer")); }
int stop_radio_timer() { return stop_member(member("radio_timer")); }
int start_ttraff() { return start_member(member("ttraff")); }
int stop_ttraff() { return stop_member(member("ttraff")); }
const char* ttraff_deps() { return kTtraffDeps; }
const char* ttraff_proc() { return "ttraff"; }
int start_notifier() { return start_member(member("notifier")); }
int stop_notifier() { return stop_member(member("notifier")); }
const char* notifier_deps() { return "warn_enabled"; }
const char* notifier_proc() { return "notifier"; }
int start_resetbutton() { return start_member(member("resetbutton")); }
int stop_resetbutton() { return stop_member(member("resetbutton")); }
int start_wland() { return start_member(member("wland")); }
int stop_wland() { return stop_member(member("wland")); }
int start_nstxd() { return start_member(member("nstxd")); }
int stop_nstxd() { return stop_member(member("nstxd")); }
int stop_ntpc() { return stop_member(member("ntpc")); }
