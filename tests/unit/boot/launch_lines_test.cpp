// The command lines with which the housekeeping daemons are launched, for the combinations of
// their settings, read from the record file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "boot/boot.h"
#include "fixture.h"
#include "platform/store/nvram.h"

using ::testing::ElementsAreArray;

namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

// The recorded lines that launch one of the given programs.
std::vector<std::string> launches(const Fixture& fx, std::initializer_list<std::string> programs)
{
	std::vector<std::string> out;
	// A line is taken when it is the bare program name or the name followed by a space, so a
	// longer program name that merely begins the same way is not picked up. The order of the
	// record is kept, because the callers compare the result position by position.
	for (const auto& line : fx.recorded())
		for (const auto& p : programs)
			if (line == p || line.starts_with(p + " "))
				out.push_back(line);
	return out;
}

// Pairs are applied from first to last, so a key listed twice would end with its later value. The
// tests call this after building their Fixture and before the start function, which reads the
// values when it runs.
void set_all(const Settings& settings)
{
	for (const auto& [k, v] : settings)
		nvram_set(k, v);
}

} // namespace

TEST(SyslogLaunch, LinesForEachCombination)
{
	struct Case {
		Settings settings;
		std::vector<std::string> lines;
	};
	// An empty list of lines means that neither program may be launched. An empty syslogd_rem_ip
	// gives the same line as an unset one, without -R. klogd depends on both keys: with
	// syslogd_enable at 0 it stays away even though klogd_enable is 1.
	const std::vector<Case> cases = {
	        {{}, {"syslogd -Z -L", "klogd"}},
	        {{{"syslogd_rem_ip", ""}}, {"syslogd -Z -L", "klogd"}},
	        {{{"syslogd_rem_ip", "192.168.1.20"}}, {"syslogd -Z -L -R 192.168.1.20", "klogd"}},
	        {{{"klogd_enable", "0"}}, {"syslogd -Z -L"}},
	        {{{"syslogd_enable", "0"}, {"klogd_enable", "1"}}, {}},
	        {{{"syslogd_enable", "1"}, {"klogd_enable", "1"}, {"syslogd_rem_ip", "loghost"}},
	         {"syslogd -Z -L -R loghost", "klogd"}},
	};
	for (const auto& c : cases) {
		// Each case gets its own Fixture, because the rows name just the keys they change and
		// count on the rest being unset. The first row, with no settings at all, checks that both
		// daemons are on by default.
		Fixture fx;
		set_all(c.settings);
		start_syslog();
		EXPECT_THAT(launches(fx, {"syslogd", "klogd"}), ElementsAreArray(c.lines));
	}
}

TEST(HttpdLaunch, LinesForEachCombination)
{
	struct Case {
		Settings settings;
		std::vector<std::string> lines;
	};
	// -n goes with http_enable and -S with https_enable, and an unset key counts as on. A port
	// option appears only if its protocol is on and its port is set: the empty row gives "httpd -n
	// -S" without ports, while http_enable 0 drops -p although http_lanport is 80. With both
	// protocols off there is no launch.
	const std::vector<Case> cases = {
	        {{{"http_enable", "1"}, {"http_lanport", "80"}, {"https_enable", "0"}}, {"httpd -n -p 80"}},
	        {{{"http_enable", "1"},
	          {"http_lanport", "80"},
	          {"https_enable", "1"},
	          {"https_lanport", "443"}},
	         {"httpd -n -S -p 80 -m 443"}},
	        {{{"http_enable", "0"},
	          {"http_lanport", "80"},
	          {"https_enable", "1"},
	          {"https_lanport", "8443"}},
	         {"httpd -S -m 8443"}},
	        {{}, {"httpd -n -S"}},
	        {{{"http_enable", "0"}, {"https_enable", "0"}, {"http_lanport", "80"}}, {}},
	};
	for (const auto& c : cases) {
		Fixture fx;
		set_all(c.settings);
		start_httpd();
		EXPECT_THAT(launches(fx, {"httpd"}), ElementsAreArray(c.lines));
	}
}

TEST(HttpdLaunch, StopRemovesThePidFile)
{
	Fixture fx;
	// The stream is a temporary, so it is closed at the end of this statement and the text is on
	// disk before stop_httpd runs.
	std::ofstream("/var/run/httpd.pid") << "1\n";
	stop_httpd();
	EXPECT_FALSE(Fixture::exists("/var/run/httpd.pid"));
}

TEST(HousekeepingLaunch, EnableRulesOfEachMember)
{
	// The program name serves both as the filter for the recorded lines and as the whole line
	// expected, so a row fits only a daemon launched without arguments.
	struct Case {
		int (*start)();
		const char* program;
		Settings settings;
		bool launched;
	};
	// For radio_timer the two conditions are independent: one timer key that is not 0 and one net
	// mode that is not disabled are enough, even on different radios. In its first row radio 0 has
	// its timer off and radios 1 and 2 are disabled, yet it starts. ttraff needs ttraff_enable
	// plus either a WAN that is not disabled or a named interface; the interface alone does not
	// start it. The watchdog and the process monitor run when their keys are unset, the notifier
	// and nstxd do not.
	const std::vector<Case> cases = {
	        {start_watchdog, "watchdog", {}, true},
	        {start_watchdog, "watchdog", {{"disable_watchdog", "1"}}, false},
	        {start_process_monitor, "process_monitor", {}, true},
	        {start_process_monitor, "process_monitor", {{"pmonitor_enable", "0"}}, false},
	        {start_radio_timer,
	         "radio_timer",
	         {{"radio0_timer_enable", "0"},
	          {"radio1_timer_enable", "1"},
	          {"wlan0_net_mode", "mixed"},
	          {"wlan1_net_mode", "disabled"},
	          {"wlan2_net_mode", "disabled"}},
	         true},
	        {start_radio_timer,
	         "radio_timer",
	         {{"wlan0_net_mode", "disabled"},
	          {"wlan1_net_mode", "b-only"},
	          {"wlan2_net_mode", "disabled"}},
	         true},
	        {start_radio_timer,
	         "radio_timer",
	         {{"radio0_timer_enable", "0"}, {"radio1_timer_enable", "0"}, {"radio2_timer_enable", "0"}},
	         false},
	        {start_radio_timer,
	         "radio_timer",
	         {{"wlan0_net_mode", "disabled"},
	          {"wlan1_net_mode", "disabled"},
	          {"wlan2_net_mode", "disabled"}},
	         false},
	        {start_ttraff, "ttraff", {{"ttraff_enable", "1"}, {"wan_proto", "dhcp"}}, true},
	        {start_ttraff, "ttraff", {{"ttraff_enable", "1"}, {"wan_proto", "disabled"}}, false},
	        {start_ttraff,
	         "ttraff",
	         {{"ttraff_enable", "1"}, {"wan_proto", "disabled"}, {"ttraff_iface", "br0"}},
	         true},
	        {start_ttraff, "ttraff", {{"ttraff_iface", "br0"}}, false},
	        {start_notifier, "notifier", {{"warn_enabled", "1"}}, true},
	        {start_notifier, "notifier", {}, false},
	        {start_resetbutton, "resetbutton", {}, true},
	        {start_wland, "wland", {}, true},
	        {start_nstxd, "nstxd", {{"nstxd_enable", "1"}}, true},
	        {start_nstxd, "nstxd", {}, false},
	};
	for (const auto& c : cases) {
		Fixture fx;
		set_all(c.settings);
		c.start();
		std::vector<std::string> expected;
		// The expectation is exactly one line or none, so a second launch of the same program or
		// an added argument fails the case too.
		if (c.launched)
			expected.push_back(c.program);
		EXPECT_THAT(launches(fx, {c.program}), ElementsAreArray(expected)) << c.program;
	}
}

// A stop forgets the recorded dependency values, so the next start through the dispatcher
// runs; the notifier's stop keeps them.
TEST(HousekeepingStop, DependencyRecordsForgottenExceptTheNotifiers)
{
	struct Case {
		int (*stop)();
		const char* (*deps)();
		bool forgotten;
	};
	for (Case c :
	     {Case{stop_syslog, syslog_deps, true}, Case{stop_ttraff, ttraff_deps, true},
	      Case{stop_notifier, notifier_deps, false}, Case{stop_vpn_modules, vpn_modules_deps, true}}) {
		Fixture fx;
		// The first call records the present values, so the second must report no change. Without
		// that assertion a nonzero result after the stop would not prove that the stop had dropped
		// the record.
		nvram_states(c.deps());
		ASSERT_EQ(nvram_states(c.deps()), 0) << c.deps();
		c.stop();
		EXPECT_EQ(nvram_states(c.deps()) != 0, c.forgotten) << c.deps();
	}
}

// In client-bridge mode the WAN is no interface of ours: only a named interface is counted.
TEST(HousekeepingLaunch, TtraffInClientBridgeModeNeedsANamedInterface)
{
	Fixture fx({{"ttraff_enable", "1"}, {"wan_proto", "dhcp"}, {"wlan0_mode", "wet"}});
	FakeBoard board(fx);
	board.dir("/sys/class/ieee80211/phy0");
	start_ttraff();
	// The empty vector is spelled out with its type because the matcher cannot deduce an element
	// type from empty braces.
	EXPECT_THAT(launches(fx, {"ttraff"}), ElementsAreArray(std::vector<std::string>{}));
	nvram_set("ttraff_iface", "wlan0");
	// The record is not cleared between the two starts, so the single line expected below is the
	// total of both: nothing from the first, one launch from the second.
	start_ttraff();
	EXPECT_THAT(launches(fx, {"ttraff"}), ElementsAreArray({"ttraff"}));
}
