// Stopping and reloading daemons by name, against real processes in the tests' own PID
// namespace: the wait for their end, the escalation to SIGKILL, several processes of one name,
// and the messages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "core/core.h"
#include "fixture.h"
#include "platform/system/exec.h"
#include "platform/system/log.h"
#include "platform/system/proc.h"

using ::testing::ElementsAre;
using namespace std::chrono_literals;

namespace {

// A daemon stand-in: a shell script under its own name (the kernel names the process after
// the script), which announces itself in <dir>/<name>.<n>.up once its signal handling is set.
// It then waits in a read of a FIFO that never gets data, a shell builtin: a stand-in that
// forked (a sleep in a loop) would show a second process of its name between fork and exec.
class Daemons {
      public:
	Daemons(const Fixture& fx, const std::string& name, const std::string& traps)
	    : dir_(fx.dir()), name_(name)
	{
		unsetenv("SERVICE_RECORD"); // these tests act on real processes
		std::ofstream(path()) << "#!/bin/sh\n"
		                      << traps << "\nmkfifo \"$1.fifo\"\ntouch \"$1\"\nread x <>\"$1.fifo\"\n";
		chmod(path().c_str(), 0755);
	}
	~Daemons() { killall(name_, SIGKILL); }

	// The number gives each process its own .up file, so a second spawn is not satisfied by the
	// first one's.
	void spawn(int n)
	{
		std::string up = dir_ + "/" + name_ + "." + std::to_string(n) + ".up";
		pid_t pid = 0;
		_evalpid({path(), up}, nullptr, 0, &pid);
		// Waits at most 200 times 10 ms, two seconds.
		for (int i = 0; i < 200 && access(up.c_str(), F_OK) != 0; i++)
			std::this_thread::sleep_for(10ms);
		// A failed ASSERT leaves only spawn(); the calling test is marked as failed but carries
		// on.
		ASSERT_EQ(access(up.c_str(), F_OK), 0) << "stand-in did not start";
	}
	// Polls every 10 ms until no process of the name is left; false means the limit passed first.
	bool gone_within(std::chrono::milliseconds limit) const
	{
		for (auto end = std::chrono::steady_clock::now() + limit;
		     std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(10ms))
			if (pidof(name_) == -1)
				return true;
		return false;
	}

      private:
	std::string path() const { return dir_ + "/" + name_; }
	std::string dir_, name_;
};

} // namespace

TEST(StopDaemon, NothingRunningReturnsZeroAtOnce)
{
	Fixture fx;
	EXPECT_EQ(stop_daemon("no_such_daemon", "daemon"), 0);
	EXPECT_TRUE(fx.logged().empty());
	EXPECT_TRUE(fx.recorded().empty());

	// With console_debug on, the attempt is logged even though nothing runs, and still no success
	// message follows.
	Fixture debug({{"console_debug", "1"}});
	EXPECT_EQ(stop_daemon("no_such_daemon", "syslog daemon"), 0);
	EXPECT_THAT(debug.logged(), ElementsAre("no_such_daemon: syslog daemon trying to stop"));
}

TEST(StopDaemon, IgnoredTermEscalatesToKill)
{
	Fixture fx;
	Daemons d(fx, "termproofd", "trap '' TERM");
	d.spawn(1);
	EXPECT_EQ(stop_daemon("termproofd", "watchdog timer"), 1);
	EXPECT_THAT(fx.logged(), ElementsAre("termproofd: watchdog timer hanging, send SIGKILL",
	                                     "termproofd: watchdog timer successfully stopped"));
	EXPECT_TRUE(d.gone_within(1000ms));
}

TEST(StopDaemon, EveryProcessOfTheNameGetsTermAndNoKill)
{
	Fixture fx;
	Daemons d(fx, "polited", "");
	d.spawn(1);
	d.spawn(2);
	ASSERT_EQ(pids_of("polited").size(), 2u);
	EXPECT_EQ(stop_daemon("polited", "daemon"), 1);
	EXPECT_THAT(fx.logged(), ElementsAre("polited: daemon successfully stopped"));
	EXPECT_TRUE(d.gone_within(500ms));
}

TEST(StopDaemon, ForceSendsKillAtOnce)
{
	Fixture fx;
	Daemons d(fx, "forced", "trap '' TERM");
	d.spawn(1);
	EXPECT_EQ(stop_daemon("forced", "daemon", true), 1);
	EXPECT_THAT(fx.logged(), ElementsAre("forced: daemon successfully stopped"));
}

// The wait is for the end itself: a daemon that cleans up for a moment after SIGTERM has
// finished when stop_daemon returns, and was not killed on the way.
TEST(StopDaemon, WaitsForADaemonThatTakesAMomentToExit)
{
	Fixture fx;
	std::string cleaned = fx.dir() + "/cleaned";
	Daemons d(fx, "tidyd", "trap 'sleep 0.3; touch " + cleaned + "; exit 0' TERM");
	d.spawn(1);
	EXPECT_EQ(stop_daemon("tidyd", "daemon"), 1);
	EXPECT_EQ(access(cleaned.c_str(), F_OK), 0) << "returned before the daemon's end";
	EXPECT_THAT(fx.logged(), ElementsAre("tidyd: daemon successfully stopped"));
}

// The waits stop at their bound when the process stays, and end as soon as it has exited:
// an exited child that is not yet reaped counts as gone (its /proc entry is still there).
TEST(WaitGone, BoundForAStayerAtOnceForAnExitedProcess)
{
	Fixture fx;
	Daemons d(fx, "stayerd", "trap '' TERM");
	d.spawn(1);
	pid_t stayer = pidof("stayerd");
	killall("stayerd", SIGTERM);
	EXPECT_FALSE(wait_named_gone("stayerd", 200));
	EXPECT_FALSE(wait_pid_gone(stayer, 200));
	EXPECT_EQ(pidof("stayerd"), stayer);

	pid_t child = 0;
	_evalpid({"/bin/true"}, nullptr, 0, &child);
	ASSERT_GT(child, 0);
	// Long bounds: a wait that missed the end would run into them and report a stayer.
	EXPECT_TRUE(wait_pid_gone(child, 60000));
	EXPECT_TRUE(wait_named_gone("stayerd_absent", 60000));
	EXPECT_EQ(access(("/proc/" + std::to_string(child)).c_str(), F_OK), 0) << "reaped already";
}

TEST(ReloadDaemon, HupGoesToTheOneProcessThatPidofReports)
{
	Fixture fx;
	EXPECT_EQ(reload_daemon("reloadd"), -1);
	std::string hups = fx.dir() + "/hups";
	// $$ is the shell's own PID, so the file tells which of the two processes received the signal,
	// and how often.
	Daemons d(fx, "reloadd", "trap 'echo $$ >> " + hups + "' HUP");
	d.spawn(1);
	d.spawn(2);
	// Asked before the reload, to have the PID that the single line in the file must match.
	pid_t reported = pidof("reloadd");
	EXPECT_EQ(reload_daemon("reloadd"), 0);
	// The signal is handled asynchronously, so the first line is given up to one second to appear.
	for (int i = 0; i < 100 && Fixture::file(hups).empty(); i++)
		std::this_thread::sleep_for(10ms);
	std::this_thread::sleep_for(200ms); // time for a wrong second HUP to show
	EXPECT_EQ(Fixture::file(hups), std::to_string(reported) + "\n");
	EXPECT_THAT(fx.logged(), ElementsAre("reloadd: config reloaded"));
}

// A launch is waited for: its exit status says whether the daemon is up, and anything but 0
// is told with its cause and counts as the call's failure.
TEST(LaunchDaemon, EveryFailureIsToldWithItsCause)
{
	const struct {
		const char* rule; // scripted result of the recorded launch
		int status;
		const char* told;
	} cases[] = {
	        {"", 0, ""},
	        {"exampled -c * 1\n", 1, "exampled: failed to start: exampled exited with status 1\n"},
	        {"exampled -c * 137\n", 137, "exampled: failed to start: exampled was killed by signal 9\n"},
	};
	for (const auto& c : cases) {
		Fixture fx;
		fx.script_results(c.rule);
		testing::internal::CaptureStderr();
		EXPECT_EQ(launch_daemon_va("exampled", "-c", "/tmp/exampled.conf"), c.status) << c.told;
		EXPECT_EQ(testing::internal::GetCapturedStderr(), c.told);
		EXPECT_EQ(kr_failed(), c.status != 0) << c.told;
		EXPECT_THAT(fx.recorded(), ElementsAre("exampled -c /tmp/exampled.conf"));
	}
	// For real, a program that is not there.
	Fixture fx;
	unsetenv("SERVICE_RECORD");
	std::string missing = fx.dir() + "/exampled";
	testing::internal::CaptureStderr();
	int status = launch_daemon_va(missing);
	EXPECT_TRUE(status == -1 || status == 127) << status; // 127 from an emulator's spawn
	EXPECT_EQ(testing::internal::GetCapturedStderr(),
	          "exampled: failed to start: " + missing + " could not be run\n");
	EXPECT_TRUE(kr_failed());
}
