// Which of the user's scripts run, in what order, and how the stored scripts are run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "boot/boot.h"
#include "core/core.h"
#include "fixture.h"
#include "platform/store/nvram.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Missing parent directories are created first. The mode is set afterwards with chmod, because the
// umask would otherwise decide it when the file is created.
void script(const std::string& path, mode_t mode)
{
	std::filesystem::create_directories(std::filesystem::path(path).parent_path());
	std::ofstream(path) << "#!/bin/sh\n";
	chmod(path.c_str(), mode);
}

// The selection fixture: numbered names of every shape, with and without the exec bit, and
// suffix scripts.
std::string selection_dir(const Fixture& fx)
{
	std::string d = fx.dir() + "/config";
	for (const char* name : {"K10vpn", "K05a", "K1vpn", "K100vpn", "S20test", "x.startup", "KK1x"})
		script(d + "/" + name, 0755);
	script(d + "/K20x", 0644);
	script(d + "/y.startup", 0644);
	script(d + "/x.startup.bak", 0755);
	script(d + "/K10", 0755);
	return d;
}

} // namespace

TEST(ScriptHooks, SelectionByPatternInAlphabeticalOrder)
{
	Fixture fx;
	std::string d = selection_dir(fx);
	struct Case {
		const char* pattern;
		std::vector<std::string> runs;
	};
	// With "K**", K05a, K10vpn and KK1x run, but K1vpn, K100vpn and the bare K10 do not fit the
	// pattern. K20x has the right shape but lacks the exec bit and is skipped. A suffix pattern
	// treats that differently: y.startup is not executable and is run through /bin/sh instead.
	// x.startup.bak stays out because the suffix must end the name.
	for (const auto& c : std::vector<Case>{
	             {"K**", {d + "/K05a", d + "/K10vpn", d + "/KK1x"}},
	             {"S**", {d + "/S20test"}},
	             {".startup", {d + "/x.startup", "/bin/sh " + d + "/y.startup"}},
	             {".wanup", {}},
	     }) {
		fx.clear_records();
		run_scripts_in_dir(d.c_str(), c.pattern);
		EXPECT_THAT(fx.recorded(), testing::ElementsAreArray(c.runs)) << c.pattern;
	}
	fx.clear_records();
	// A missing directory is no error and simply runs nothing.
	run_scripts_in_dir((fx.dir() + "/missing").c_str(), "K**");
	EXPECT_THAT(fx.recorded(), IsEmpty());
}

TEST(ScriptHooks, DirectoriesInListOrder)
{
	Fixture fx;
	// The number in the later directory is the lower one on purpose: K50late in /jffs runs before
	// K05early in /tmp, so names are sorted within a directory and not across them. The .wanup
	// script must stay out of the shutdown.
	script("/jffs/etc/config/K50late", 0755);
	script("/tmp/etc/config/K05early", 0755);
	script("/jffs/etc/config/a.wanup", 0755);
	start_run_rc_shutdown();
	std::vector<std::string> scripts;
	// A shutdown may record other commands too, so only the lines of user scripts are kept for the
	// comparison.
	for (const auto& line : fx.recorded())
		if (line.find("/etc/config/") != std::string::npos || line.starts_with("/tmp/.rc"))
			scripts.push_back(line);
	EXPECT_THAT(scripts, ElementsAre("/jffs/etc/config/K50late", "/tmp/etc/config/K05early"));

	fx.clear_records();
	nvram_set("rc_shutdown", "echo bye");
	start_run_rc_shutdown();
	// The script stored in rc_shutdown runs after the ones found in the directories.
	EXPECT_EQ(fx.recorded().back(), "/tmp/.rc_shutdown");
	fx.clear_records();
	start_wanup();
	EXPECT_THAT(fx.recorded(), ElementsAre("/jffs/etc/config/a.wanup"));
	// These paths lie outside the Fixture's own directory, so the test removes them itself;
	// otherwise later tests would find the scripts.
	std::filesystem::remove_all("/jffs/etc");
	std::filesystem::remove_all("/tmp/etc");
	unlink("/tmp/.rc_shutdown");
}

TEST(ScriptHooks, UsbScriptGetsReasonAndDeviceWhichAreThenForgotten)
{
	{
		Fixture fx({{"rc_usb", "logger usb"}, {"usb_reason", "add"}, {"usb_dev", "sda1"}});
		start_run_rc_usb();
		EXPECT_THAT(fx.recorded(), ElementsAre("/tmp/.rc_usb add sda1"));
		EXPECT_FALSE(nvram_exists("usb_reason"));
		EXPECT_FALSE(nvram_exists("usb_dev"));
		unlink("/tmp/.rc_usb");
	}
	// Without a stored script nothing runs, yet the reason and the device are still removed, so a
	// later event cannot pick up stale values.
	Fixture fx({{"usb_reason", "remove"}, {"usb_dev", "sdb"}});
	start_run_rc_usb();
	EXPECT_THAT(fx.recorded(), IsEmpty());
	EXPECT_FALSE(nvram_exists("usb_reason"));
	EXPECT_FALSE(nvram_exists("usb_dev"));
}

TEST(ScriptHooks, StartupScriptThenInitScripts)
{
	Fixture fx({{"rc_startup", "echo hi"}});
	start_run_rc_startup();
	EXPECT_EQ(fx.recorded().front(), "/tmp/.rc_startup");
	// The stored text gets the interpreter line put before it and is otherwise written as it is,
	// without a line break at the end.
	EXPECT_EQ(Fixture::file("/tmp/.rc_startup"), "#!/bin/sh\necho hi");
	unlink("/tmp/.rc_startup");
}
