// The boot environment's programs: rc turns hook calls into main routines, startservice and its
// aliases into start, stop and forced start. A stand-in `service` records what it was asked.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/dispatcher.h"
#include "fixture.h"
#include "platform/store/nvram.h"

namespace {

// A program of the build directory (the test binary lives in build/tests/).
std::string built(const std::string& name)
{
	char exe[PATH_MAX];
	ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
	exe[n > 0 ? n : 0] = 0;
	std::string dir(exe);
	dir = dir.substr(0, dir.rfind('/'));
	return dir.substr(0, dir.rfind('/')) + "/" + name;
}

class BootCommands : public ::testing::Test {
      protected:
	void SetUp() override
	{
		calls = fx.dir() + "/calls";
		std::string fake = fx.dir() + "/service";
		FILE* f = fopen(fake.c_str(), "w");
		fprintf(f, "#!/bin/sh\necho \"$* interface=$interface\" >> %s\n", calls.c_str());
		fclose(f);
		chmod(fake.c_str(), 0755);
		setenv("SERVICE_BIN", fake.c_str(), 1);
		unsetenv("SERVICE_RECORD"); // the programs run for real; the stand-in only writes a file
	}
	void TearDown() override { unsetenv("SERVICE_BIN"); }

	// Runs a built program under another name, as the links of the boot environment do.
	int run_as(const std::string& program, const std::string& name, std::vector<std::string> args)
	{
		std::string link = fx.dir() + "/" + name;
		unlink(link.c_str());
		symlink(built(program).c_str(), link.c_str());
		std::string cmd;
		for (const auto& w : target_runner())
			cmd += w + " ";
		cmd += link;
		for (const auto& a : args)
			cmd += " '" + a + "'";
		int st = system(cmd.c_str());
		return WEXITSTATUS(st);
	}
	std::string calls_text() const { return Fixture::file(calls); }

	Fixture fx;
	std::string calls;
};

TEST_F(BootCommands, HooksReachTheirMainRoutinesWithArgumentsAndEnvironment)
{
	setenv("interface", "ixp1", 1);
	EXPECT_EQ(run_as("rc", "udhcpc", {"bound"}), 0);
	EXPECT_EQ(run_as("rc", "ip-up", {"ppp0", "/dev/ttyS0", "115200", "10.0.0.2", "10.0.0.1"}), 0);
	EXPECT_EQ(run_as("rc", "ip-down", {"ppp0"}), 0);
	EXPECT_EQ(run_as("rc", "rc", {"dhcp6c_state", "x y"}), 0);
	EXPECT_EQ(run_as("rc", "filter", {"add", "3"}), 0); // the access schedules' cron lines
	EXPECT_EQ(run_as("rc", "unknown-hook", {"x"}), 1);
	unsetenv("interface");
	EXPECT_EQ(calls_text(), "udhcpc main bound interface=ixp1\n"
	                        "ipup main ppp0 /dev/ttyS0 115200 10.0.0.2 10.0.0.1 interface=ixp1\n"
	                        "ipdown main ppp0 interface=ixp1\n"
	                        "dhcp6c_state main x y interface=ixp1\n"
	                        "filter main add 3 interface=ixp1\n");
}

TEST_F(BootCommands, ServiceCommandsByName)
{
	nvram_set("action_service", "httpd syslog");
	struct Case {
		const char* name;
		std::vector<std::string> args;
		int status;
	} cases[] = {
	        {"startservice", {"cron"}, 0}, {"startservice_f", {"syslog"}, 0},
	        {"stopservice", {"cron"}, 0},  {"start_single_service", {}, 0},
	        {"startservice", {}, 1},
	};
	for (const auto& c : cases)
		EXPECT_EQ(run_as("startservice", c.name, c.args), c.status) << c.name;
	EXPECT_EQ(calls_text(), "cron start interface=\n"
	                        "syslog start -f interface=\n"
	                        "cron stop interface=\n"
	                        "httpd restart interface=\n"
	                        "syslog restart interface=\n");
	EXPECT_FALSE(nvram_exists("action_service"));
}

// cron's process check: every service that names its process goes through the dispatcher's
// start decision, each as a call of its own; one that fails does not stop the others.
TEST_F(BootCommands, ProcessCheckStartsEveryServiceWithAProcess)
{
	std::string fake = fx.dir() + "/service";
	FILE* f = fopen(fake.c_str(), "a");
	fprintf(f, "[ \"$1\" = notifier ] && exit 1\nexit 0\n");
	fclose(f);
	EXPECT_EQ(run_as("service", "check_ps", {}), 1);
	std::string expected;
	for (const auto& row : service_table)
		if (row.proc && row.start)
			expected += std::string(row.name) + " start interface=\n";
	EXPECT_NE(expected.find("syslog start"), std::string::npos);
	EXPECT_EQ(calls_text(), expected);
}

} // namespace
