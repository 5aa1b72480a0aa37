// Running programs and finding them by name, for real (no record file) in the tests' own PID
// namespace: output files, time limits, the no-wait form, pidof and killall.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "fixture.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/proc.h"

using ::testing::UnorderedElementsAre;
using namespace std::chrono_literals;

namespace {

// A real-mode world: the fixture's store and log, but nothing recorded.
struct RealMode {
	Fixture fx;
	RealMode() { unsetenv("SERVICE_RECORD"); }

	// A copy of sleep running under `name` (a symlink, so argv[0] and the kernel name are it).
	pid_t start_named(const std::string& name, const char* seconds = "30")
	{
		std::string link = fx.dir() + "/" + name;
		symlink("/bin/sleep", link.c_str());
		pid_t pid = 0;
		_evalpid({link, seconds}, nullptr, 0, &pid);
		return pid;
	}

	// A shell script under `name`: the kernel names it after the script, argv[0] is /bin/sh.
	pid_t start_script(const std::string& name)
	{
		std::string path = fx.dir() + "/" + name;
		buf_to_file(path.c_str(), "#!/bin/sh\nwhile :; do sleep 0.05; done\n");
		chmod(path.c_str(), 0755);
		pid_t pid = 0;
		_evalpid({path}, nullptr, 0, &pid);
		return pid;
	}
};

void stop(pid_t pid)
{
	kill(pid, SIGKILL);
	waitpid(pid, nullptr, 0);
}

// Until the child has exec'd the program: its kernel name is the program's (cut) name and its
// new command line is in place.
void wait_for_exec(pid_t pid, std::string_view program)
{
	std::string dir = "/proc/" + std::to_string(pid);
	std::string comm = std::string(program.substr(0, 15)) + "\n";
	for (int i = 0;
	     i < 300 && (Fixture::file(dir + "/comm") != comm || Fixture::file(dir + "/cmdline").empty());
	     i++)
		std::this_thread::sleep_for(10ms);
}

double seconds_of(auto f)
{
	auto t0 = std::chrono::steady_clock::now();
	f();
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

TEST(PlatformExec, ExitStatusSignalAndMissingProgram)
{
	RealMode m;
	EXPECT_EQ(eval_va("true"), 0);
	EXPECT_EQ(eval_va("sh", "-c", "exit 7"), 7);
	EXPECT_EQ(kr_system("kill -9 $$"), 128 + SIGKILL);
	EXPECT_EQ(sysprintf("test %s = %s", "a", "a"), 0);
	EXPECT_EQ(eval_va("/no/such/program"), -1);
	EXPECT_EQ(eval_argv({}), -1);
}

// Whether a command would run: everything on the router, nothing in record mode, in the
// sandbox all but the host programs.
TEST(PlatformExec, RunsForRealByMode)
{
	struct Case {
		const char* mode;
		bool module_tool;
		bool ip;
	};
	const Case cases[] = {{"router", true, true}, {"record", false, false}, {"sandbox", false, true}};
	for (const auto& c : cases) {
		Fixture fx;
		if (c.mode == std::string_view("router"))
			unsetenv("SERVICE_RECORD");
		if (c.mode == std::string_view("sandbox"))
			setenv("SERVICE_SANDBOX", "1", 1);
		EXPECT_EQ(runs_for_real({"modprobe", "e1000"}), c.module_tool) << c.mode;
		EXPECT_EQ(runs_for_real({"/sbin/insmod", "e1000"}), c.module_tool) << c.mode;
		EXPECT_EQ(runs_for_real({"ip", "link", "show"}), c.ip) << c.mode;
		unsetenv("SERVICE_SANDBOX");
	}
}

TEST(PlatformExec, OutputFileTakesStdoutAndStderr)
{
	RealMode m;
	std::string out = m.fx.dir() + "/out";
	EXPECT_EQ(_evalpid({"sh", "-c", "echo one; echo two >&2"}, out.c_str(), 0, nullptr), 0);
	EXPECT_EQ(Fixture::file(out), "one\ntwo\n");
	EXPECT_EQ(eval_va_silence("echo", "hidden"), 0);
}

// /tmp is everyone's: a file or link someone left at the output path neither stops the command
// nor receives root's output; a fresh file of root's takes the path.
TEST(PlatformExec, OutputFileReplacesWhatWasPlanted)
{
	RealMode m;
	std::string victim = m.fx.dir() + "/victim";
	ASSERT_EQ(write_file_mode(victim.c_str(), "kept\n", 0644), 0);
	chmod(m.fx.dir().c_str(), 0755);
	for (const std::string& plant :
	     std::vector<std::string>{"echo planted > /tmp/cmd_out", "ln -s " + victim + " /tmp/cmd_out"}) {
		unlink("/tmp/cmd_out");
		ASSERT_EQ(Fixture::as_nobody(plant), 0) << plant;
		EXPECT_EQ(_evalpid({"echo", "output"}, "/tmp/cmd_out", 0, nullptr), 0) << plant;
		struct stat st;
		ASSERT_EQ(lstat("/tmp/cmd_out", &st), 0);
		EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_uid == geteuid()) << plant;
		EXPECT_EQ(Fixture::file("/tmp/cmd_out"), "output\n") << plant;
		EXPECT_EQ(Fixture::file(victim), "kept\n") << plant;
	}
	unlink("/tmp/cmd_out");
}

TEST(PlatformExec, TimeLimitKillsTheChildAndItsGroup)
{
	RealMode m;
	int status = 0;
	std::string sleeper = m.fx.dir() + "/limitsleeper";
	symlink("/bin/sleep", sleeper.c_str());
	double took = seconds_of([&] {
		status = _evalpid({"sh", "-c", sleeper + " 20; true"}, nullptr, 1, nullptr);
	});
	EXPECT_EQ(status, 128 + SIGKILL);
	EXPECT_GE(took, 0.9);
	EXPECT_LT(took, 3.0);
	std::this_thread::sleep_for(50ms);
	EXPECT_EQ(pidof("limitsleeper"), -1) << "the shell's child outlived the limit";
	EXPECT_EQ(_evalpid({"true"}, nullptr, 5, nullptr), 0);
}

TEST(PlatformExec, NoWaitFormReturnsThePid)
{
	RealMode m;
	pid_t pid = 0;
	double took = seconds_of([&] { pid = m.start_named("waitless"); });
	EXPECT_LT(took, 1.0);
	ASSERT_GT(pid, 0);
	EXPECT_EQ(kill(pid, 0), 0);
	EXPECT_EQ(pidof("waitless"), pid);
	stop(pid);
}

TEST(PlatformProc, PidofAndKillallByName)
{
	RealMode m;
	pid_t a = m.start_named("pfdaemon");
	pid_t b = m.start_named("pfdaemon");
	pid_t other = m.start_named("pfdaemonx");
	std::this_thread::sleep_for(50ms);
	EXPECT_THAT(pids_of("pfdaemon"), UnorderedElementsAre(a, b));
	EXPECT_EQ(pidof("pfdaemo"), -1);
	EXPECT_EQ(killall("pfdaemon", SIGTERM), 0);
	waitpid(a, nullptr, 0);
	waitpid(b, nullptr, 0);
	EXPECT_EQ(pidof("pfdaemon"), -1); // reaped, and zombies never count
	EXPECT_EQ(killall("pfdaemon", SIGTERM), -1);
	EXPECT_EQ(pidof("pfdaemonx"), other);
	stop(other);
}

TEST(PlatformProc, LongNamesAndTheCallerItself)
{
	RealMode m;
	std::string longname = "a_rather_long_daemon_name";
	pid_t pid = m.start_script(longname);
	std::this_thread::sleep_for(100ms);
	EXPECT_EQ(pidof(longname), pid); // by its first 15 characters, the kernel name
	EXPECT_EQ(pidof(longname.substr(0, 15)), pid);
	EXPECT_EQ(pidof("a_rather_long_x"), -1);
	EXPECT_EQ(killall(longname, SIGKILL), 0);
	waitpid(pid, nullptr, 0);

	std::string self = Fixture::file("/proc/self/comm");
	self.pop_back();
	EXPECT_THAT(pids_of(self), ::testing::Not(::testing::Contains(getpid())));
}

// Which name finds a process: the kernel name alone unless it is cut to 15 characters, then the
// base name of argv[0] too; a path only by argv[0] itself. Each case starts sleep through a
// link named `link` with argv[0] set to `argv0` ("@" stands for the link's full path).
TEST(PlatformProc, KernelNameFirstThenArgv0)
{
	struct Case {
		const char* link;
		const char* argv0;
		const char* query;
		bool found;
	};
	const Case cases[] = {
	        {"pfshort", "pfrenamed", "pfshort", true},
	        {"pfshort", "pfrenamed", "pfrenamed", false}, // a whole kernel name decides alone
	        {"pf_long_link_name_x", "pfrenamed", "pfrenamed", true},
	        {"pf_long_link_name_x", "pfrenamed", "pf_long_link_name_x", true},
	        {"pf_long_link_name_x", "pfrenamed", "pf_long_link_na", true},
	        {"pfpathd", "@", "@", true},
	        {"pfpathd", "@", "/elsewhere/pfpathd", false},
	        {"pfpathd", "/elsewhere/pfpathd", "/elsewhere/pfpathd", true},
	        {"pfpathd", "pfpathd", "@", false},
	};
	RealMode m;
	for (const auto& c : cases) {
		std::string link = m.fx.dir() + "/" + c.link;
		symlink("/bin/sleep", link.c_str());
		auto at = [&](std::string_view v) { return v == "@" ? link : std::string(v); };
		pid_t pid = 0;
		_evalpid({"bash", "-c", "exec -a \"$0\" \"$1\" 30", at(c.argv0), link}, nullptr, 0, &pid);
		wait_for_exec(pid, c.link);
		EXPECT_EQ(pidof(at(c.query)), c.found ? pid : -1)
		        << c.link << " as " << c.argv0 << ", asked " << c.query;
		EXPECT_EQ(pids_of(at(c.query)).size(), c.found ? 1u : 0u);
		stop(pid);
	}
}

TEST(PlatformProc, PidofGivesTheFirstOfSeveral)
{
	RealMode m;
	pid_t a = m.start_named("pffirst");
	pid_t b = m.start_named("pffirst");
	std::this_thread::sleep_for(50ms);
	EXPECT_EQ(pidof("pffirst"), std::min(a, b));
	EXPECT_THAT(pids_of("pffirst"), ::testing::ElementsAre(std::min(a, b), std::max(a, b)));
	stop(a);
	stop(b);
}

// More processes than one read of /proc lists: the walk goes on past the first batch.
TEST(PlatformProc, FindsProcessesPastTheFirstDirectoryBatch)
{
	RealMode m;
	std::vector<pid_t> many;
	for (int i = 0; i < 150; i++)
		many.push_back(m.start_named("pfmany"));
	pid_t last = m.start_named("pflast");
	wait_for_exec(last, "pflast");
	for (pid_t pid : many)
		wait_for_exec(pid, "pfmany");
	EXPECT_EQ(pidof("pflast"), last);
	EXPECT_EQ(pids_of("pfmany").size(), many.size());
	for (pid_t pid : many)
		stop(pid);
	stop(last);
}

TEST(PlatformProc, ZombiesDoNotCount)
{
	RealMode m;
	pid_t pid = m.start_named("zombied", "0");
	std::this_thread::sleep_for(200ms); // exited, not yet reaped
	EXPECT_EQ(pidof("zombied"), -1);
	EXPECT_EQ(killall("zombied", SIGTERM), -1);
	waitpid(pid, nullptr, 0);
}

// The pid kept from the last look answers only for a process that still matches: a daemon that
// died, a pid now held by another program, a zombie or a garbled file never count, and a look
// that walked /proc renews the file.
TEST(PlatformProc, ProcessRunsTrustsNoStaleHint)
{
	RealMode m;
	const std::string hint = "/var/run/service/pid.pfhinted";
	auto set_hint = [&](const std::string& text) { write_file_mode(hint.c_str(), text, 0600); };
	pid_t other = m.start_named("pfother");
	pid_t a = m.start_named("pfhinted");
	wait_for_exec(other, "pfother");
	wait_for_exec(a, "pfhinted");
	EXPECT_TRUE(process_runs("pfhinted"));
	EXPECT_EQ(Fixture::file(hint), std::to_string(a));
	struct stat st {};
	ASSERT_EQ(lstat("/var/run/service", &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0700u);
	stop(a);
	EXPECT_FALSE(process_runs("pfhinted")); // the daemon died
	set_hint(std::to_string(other));
	EXPECT_FALSE(process_runs("pfhinted")); // another program's pid
	pid_t zombie = m.start_named("pfhinted", "0");
	std::this_thread::sleep_for(200ms); // exited, not yet reaped
	set_hint(std::to_string(zombie));
	EXPECT_FALSE(process_runs("pfhinted"));
	waitpid(zombie, nullptr, 0);
	pid_t b = m.start_named("pfhinted");
	wait_for_exec(b, "pfhinted");
	for (const char* garbled : {"-1", "1x", "", "0"}) {
		set_hint(garbled);
		EXPECT_TRUE(process_runs("pfhinted")) << garbled;
		EXPECT_EQ(Fixture::file(hint), std::to_string(b)) << garbled;
	}
	EXPECT_TRUE(process_runs("pfhinted")); // from the renewed file
	stop(b);
	stop(other);
}
