// The dispatcher against a small table of test services: every path of the start decision,
// the other methods, the main routine's vector, exit statuses and the usage listing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/dispatcher.h"
#include "fixture.h"
#include "platform/store/nvram.h"
#include "platform/system/log.h"
#include "platform/system/proc.h"

using ::testing::HasSubstr;

namespace {

// In a run() child the operations append here. The parent's copy is refilled from the child's
// file, so after run() it holds the calls of that one invocation only.
std::vector<std::string> g_calls; // "start dep", "stop dep", ...
// Set only inside the forked child. The parent never sees it directly: run() brings the arguments
// back as "arg ..." lines in g_calls.
std::vector<std::string> g_main_args;

// Its 0 doubles as the operation's own result, so a test row can return it directly.
int record(const char* what)
{
	g_calls.emplace_back(what);
	return 0;
}

// Shared by dep_deps() and stop_dep(), so a stop forgets exactly the settings that a start
// compares.
constexpr const char* kDepList = "t_a t_b";

int start_plain() { return record("start plain"); }
int stop_plain() { return record("stop plain"); }
int start_dep() { return record("start dep"); }
int stop_dep()
{
	// Without this the record would outlive the stop, and a later start with unchanged settings
	// and a live t_sleeper would be skipped.
	nvram_delstates(kDepList);
	return record("stop dep");
}
const char* dep_deps() { return kDepList; }
const char* dep_proc() { return "t_sleeper"; }
int start_deponly() { return record("start deponly"); }
int stop_deponly() { return record("stop deponly"); }
const char* deponly_deps() { return "t_c"; }
int restart_native() { return record("restart native"); }
int start_native() { return record("start native"); }
int stop_native() { return record("stop native"); }
int stop_stoponly() { return record("stop stoponly"); }
// An operation whose step failed: it says so and goes on (its own result is not looked at).
int start_failing()
{
	kr_logfailure("failing", "failed to start: failing exited with status 1\n");
	return record("start failing");
}
// Returns 0 although its step failed, so a failing exit status can only come from what
// kr_logfailure() noted.
int main_failing(int, char**)
{
	start_failing();
	return 0;
}
int main_mainsvc(int argc, char** argv)
{
	// The range ends before argv[argc], the null terminator that the next line checks.
	g_main_args.assign(argv, argv + argc);
	EXPECT_EQ(argv[argc], nullptr);
	return 7;
}

// Each row leaves out different operations, and those stay null. The designators have to follow
// the member order of service_entry. The row order matters too, because the usage test expects the
// listing in this order.
constexpr service_entry kTable[] = {
        {.name = "plain", .start = start_plain, .stop = stop_plain},
        {.name = "dep", .start = start_dep, .deps = dep_deps, .proc = dep_proc, .stop = stop_dep},
        {.name = "deponly", .start = start_deponly, .deps = deponly_deps, .stop = stop_deponly},
        {.name = "native", .start = start_native, .stop = stop_native, .restart = restart_native},
        {.name = "stoponly", .stop = stop_stoponly},
        {.name = "mainsvc", .main = main_mainsvc},
        {.name = "a_service_named_long", .start = start_plain, .main = main_mainsvc},
        {.name = "failing", .start = start_failing, .stop = stop_plain, .main = main_failing},
};

// Runs the dispatcher as a fresh process would: a new force flag each time.
int run(std::vector<std::string> words)
{
	// Has to come before the pointers are taken: inserting moves the strings, and argv points into
	// their storage.
	words.insert(words.begin(), "service");
	std::vector<char*> argv;
	for (auto& w : words)
		argv.push_back(w.data());
	// The terminator is not part of argc: {"dep", "start"} gives argc 3 and four pointers.
	argv.push_back(nullptr);
	// The child inherits this vector through fork(), so calls left from an earlier run would be
	// reported again.
	g_calls.clear();
	pid_t pid = fork();
	if (pid == 0) {
		// The child reports its calls and status through a pipe-free channel: the exit code
		// carries the status, the calls go to a file.
		int status = dispatch(kTable, static_cast<int>(words.size()), argv.data());
		// Opening with "w" empties the file, so a run that calls nothing leaves no lines of the
		// previous one.
		FILE* f = fopen(getenv("T_CALLS"), "w");
		for (const auto& c : g_calls)
			fprintf(f, "%s\n", c.c_str());
		for (const auto& a : g_main_args)
			fprintf(f, "arg %s\n", a.c_str());
		fclose(f);
		// _exit() does not flush stdio, and the usage listing would be lost when standard output
		// is a file, as in capture().
		fflush(stdout);
		// An exit status has eight bits, so a result of -1 arrives as 255.
		_exit(status & 0xff);
	}
	int st = 0;
	waitpid(pid, &st, 0);
	g_calls.clear();
	FILE* f = fopen(getenv("T_CALLS"), "r");
	char line[256];
	while (f && fgets(line, sizeof line, f)) {
		// The newline only separates entries in the file; the expected vectors hold the bare text.
		line[strcspn(line, "\n")] = 0;
		g_calls.emplace_back(line);
	}
	if (f)
		fclose(f);
	return WEXITSTATUS(st);
}

// Gives each test its own directory, settings and, on request, a live daemon. The dispatcher's
// record of past starts lasts from one run() to the next, so the order of calls within a test
// matters.
class Dispatcher : public ::testing::Test {
      protected:
	void SetUp() override
	{
		// run() and capture() find their files through this variable, so neither works before
		// SetUp().
		setenv("T_CALLS", (fx.dir() + "/calls").c_str(), 1);
		setenv("SERVICE_DEBUG", "1", 1);
	}
	void TearDown() override
	{
		unsetenv("SERVICE_DEBUG");
		// The guard is essential: kill(-1, SIGKILL) would signal every process the test may
		// signal.
		if (sleeper > 0) {
			kill(sleeper, SIGKILL);
			waitpid(sleeper, nullptr, 0);
		}
	}
	// A process named t_sleeper, the dep service's daemon.
	void start_daemon()
	{
		// The kernel names a process after the file it executes, so sleep started through this
		// link shows up as t_sleeper.
		std::string link = fx.dir() + "/t_sleeper";
		symlink("/bin/sleep", link.c_str());
		sleeper = fork();
		if (sleeper == 0) {
			execl(link.c_str(), "t_sleeper", "60", nullptr);
			_exit(127);
		}
		// Until the exec the child still carries the test program's name. The wait is bounded at
		// 200 times 10 ms, about two seconds.
		for (int i = 0; i < 200 && pidof("t_sleeper") == -1; i++)
			usleep(10000); // until the exec has given it its name
		ASSERT_NE(pidof("t_sleeper"), -1);
	}
	void kill_daemon()
	{
		kill(sleeper, SIGKILL);
		// Reaping removes the process entry, so the next run cannot come across a leftover zombie.
		// Setting sleeper to -1 then keeps TearDown() from signalling a pid that may have been
		// reused.
		waitpid(sleeper, nullptr, 0);
		sleeper = -1;
	}
	Fixture fx{{"t_a", "1"}, {"t_b", "x"}, {"t_c", "3"}};
	pid_t sleeper = -1;
};

// The steps build on each other: each expectation depends on the record and the process that the
// earlier ones left. start_dep() launches nothing itself, so t_sleeper lives or dies only by the
// test's hand. With the program name in front, "-f" in the third step is argv[3] and counts; in
// the fourth it is argv[4] and does not.
TEST_F(Dispatcher, StartDecisionFollowsRecordProcessAndForce)
{
	start_daemon();
	struct Step {
		std::vector<std::string> words;
		const char* set_key; // changed before the step, or null
		bool kill_before;
		bool runs;
	} steps[] = {
	        {{"dep", "start"}, nullptr, false, true},             // nothing recorded yet
	        {{"dep", "start"}, nullptr, false, false},            // unchanged, daemon runs
	        {{"dep", "start", "-f"}, nullptr, false, true},       // forced
	        {{"dep", "start", "x", "-f"}, nullptr, false, false}, // -f only counts as fourth word
	        {{"dep", "start"}, "t_b", false, true},               // a listed setting changed
	        {{"dep", "start"}, nullptr, false, false},
	        {{"dep", "start"}, nullptr, true, true}, // the daemon died
	};
	int i = 0;
	for (const auto& s : steps) {
		if (s.set_key)
			nvram_set(s.set_key, "changed");
		if (s.kill_before)
			kill_daemon();
		EXPECT_EQ(run(s.words), 0) << "step " << i;
		EXPECT_EQ(g_calls,
		          s.runs ? std::vector<std::string>{"start dep"} : std::vector<std::string>{})
		        << "step " << i;
		i++;
	}
}

TEST_F(Dispatcher, StopForgetsRecordAndEmulatedRestartRecordsNothing)
{
	// With the daemon alive, a missing process cannot be the reason for a start, so the record
	// alone decides below.
	start_daemon();
	run({"dep", "start"});
	run({"dep", "stop"});
	EXPECT_EQ(g_calls, std::vector<std::string>{"stop dep"});
	EXPECT_EQ(run({"dep", "start"}), 0);
	EXPECT_EQ(g_calls, std::vector<std::string>{"start dep"});

	EXPECT_EQ(run({"dep", "restart"}), 0);
	EXPECT_EQ(g_calls, (std::vector<std::string>{"stop dep", "start dep"}));
	// The restart's stop forgot the record and its start recorded nothing: the next start runs.
	run({"dep", "start"});
	EXPECT_EQ(g_calls, std::vector<std::string>{"start dep"});
	run({"dep", "start"});
	EXPECT_TRUE(g_calls.empty());
}

TEST_F(Dispatcher, DepsWithoutProcRunsOnlyOnChangeOrForce)
{
	// No t_c value is recorded yet, so this first start runs; the second finds it unchanged and
	// has no process to check.
	run({"deponly", "start"});
	EXPECT_EQ(g_calls, std::vector<std::string>{"start deponly"});
	run({"deponly", "start"});
	EXPECT_TRUE(g_calls.empty());
	run({"deponly", "start", "-f"});
	EXPECT_EQ(g_calls, std::vector<std::string>{"start deponly"});
}

// A method the row lacks, or an unknown service, gives 255 and calls nothing. A main routine's own
// result, 7 here, passes through. Its vector begins with the service name and drops the word
// "main", and "-f" reaches it as an ordinary argument.
TEST_F(Dispatcher, MethodsAndStatuses)
{
	struct Case {
		std::vector<std::string> words;
		int status;
		std::vector<std::string> calls;
	} cases[] = {
	        {{"plain", "start"}, 0, {"start plain"}},
	        {{"plain", "start"}, 0, {"start plain"}}, // no deps: always runs
	        {{"plain", "stop"}, 0, {"stop plain"}},
	        {{"plain", "restart"}, 0, {"stop plain", "start plain"}},
	        {{"native", "restart"}, 0, {"restart native"}},
	        {{"stoponly", "restart"}, 255, {}},
	        {{"stoponly", "start"}, 255, {}},
	        {{"plain", "main"}, 255, {}},
	        {{"plain", "reload"}, 255, {}},
	        {{"nosuch", "start"}, 255, {}},
	        {{"mainsvc", "main"}, 7, {"arg mainsvc"}},
	        {{"mainsvc", "main", "c", "10.0.0.1/8", "-f"},
	         7,
	         {"arg mainsvc", "arg c", "arg 10.0.0.1/8", "arg -f"}},
	};
	for (const auto& c : cases) {
		EXPECT_EQ(run(c.words), c.status) << c.words[0] << " " << c.words[1];
		EXPECT_EQ(g_calls, c.calls) << c.words[0] << " " << c.words[1];
	}
}

TEST_F(Dispatcher, TraceMessages)
{
	start_daemon();
	// The three starts of dep meet no record, then unchanged settings with a live daemon, then
	// unchanged settings with a dead one.
	run({"dep", "start"});
	run({"dep", "start"});
	kill_daemon();
	run({"dep", "start"});
	run({"stoponly", "restart"});
	run({"nosuch", "start"});
	std::string log;
	for (const auto& l : fx.logged())
		log += l + "\n";
	for (const char* m :
	     {"call service for dep", "call start for dep", "dep_deps exists, check nvram params t_a t_b",
	      "dep_proc exists, check process", "process died or is not existing, trigger restart",
	      "function restart_stoponly not found", "function start_nosuch not found"})
		EXPECT_THAT(log, HasSubstr(m));
}

// Returns the exit status, a newline, then whatever the run wrote to the chosen stream. It swaps
// the descriptor rather than the FILE, because the child of run() inherits descriptors.
std::string capture(std::vector<std::string> words, bool want_stderr = false)
{
	std::string out_path = std::string(getenv("T_CALLS")) + ".out";
	// Text still buffered here would otherwise be copied into the child and end up in the captured
	// file.
	fflush(stdout);
	fflush(stderr);
	int fd = want_stderr ? 2 : 1;
	int saved = dup(fd);
	FILE* f = fopen(out_path.c_str(), "w");
	dup2(fileno(f), fd);
	int status = run(std::move(words));
	fflush(want_stderr ? stderr : stdout);
	dup2(saved, fd);
	close(saved);
	fclose(f);
	return std::to_string(status) + "\n" + Fixture::file(out_path);
}

TEST_F(Dispatcher, UsageListingAndUnknownService)
{
	unsetenv("SERVICE_DEBUG"); // trace lines would join standard error
	// Names are padded with tabs to column 32: "plain" ends at column 13 and needs three,
	// "stoponly" at 16 needs two, the 20-letter name at 28 needs one. Restart counts as emulated
	// when a row has both start and stop but no restart of its own. Rows with a main routine and a
	// start appear in both lists.
	const std::string expected = "255\n"
	                             "service servicename start|stop|restart|main args... [-f]\n"
	                             "options:\n"
	                             "-f : force start of service, no matter if neccessary\n"
	                             "List of services:\n"
	                             "\tplain\t\t\t[start] [stop] [restart] (emulated) \n"
	                             "\tdep\t\t\t[start] [stop] [restart] (emulated) \n"
	                             "\tdeponly\t\t\t[start] [stop] [restart] (emulated) \n"
	                             "\tnative\t\t\t[start] [stop] [restart] (native) \n"
	                             "\tstoponly\t\t[stop] \n"
	                             "\ta_service_named_long\t[start] \n"
	                             "\tfailing\t\t\t[start] [stop] [restart] (emulated) \n"
	                             "\n"
	                             "List of main routines:\n"
	                             "\tmainsvc\t\t\t[main]\n"
	                             "\ta_service_named_long\t[main]\n"
	                             "\tfailing\t\t\t[main]\n";
	EXPECT_EQ(capture({}), expected);
	// A service without a method gets the same listing as no words at all.
	EXPECT_EQ(capture({"plain"}), expected);
	EXPECT_EQ(capture({"nosuch", "start"}, true), "255\nmethod nosuch not found\n");
	// A method the row lacks is told as plainly, and runs nothing.
	EXPECT_EQ(capture({"stoponly", "restart"}, true), "255\nfunction restart_stoponly not found\n");
	EXPECT_EQ(capture({"plain", "status"}, true), "255\nfunction status_plain not found\n");
	EXPECT_TRUE(g_calls.empty());
}

// A failure an operation reported is the call's exit status, whichever method ran it; the
// operation still ran to its end.
TEST_F(Dispatcher, ReportedFailureMakesTheCallFail)
{
	unsetenv("SERVICE_DEBUG");
	for (const char* method : {"start", "restart", "main"}) {
		EXPECT_EQ(capture({"failing", method}, true),
		          "1\nfailing: failed to start: failing exited with status 1\n")
		        << method;
		// Contains rather than equality, since the emulated restart also records "stop plain".
		EXPECT_THAT(g_calls, ::testing::Contains("start failing")) << method;
	}
	// The failures above do not carry over, as each run is a process of its own.
	EXPECT_EQ(run({"failing", "stop"}), 0);
}

// execve() allows an empty argument vector; the listing then names the program "service".
TEST_F(Dispatcher, UsageWithoutAnyArgumentVector)
{
	unsetenv("SERVICE_DEBUG");
	std::string out = fx.dir() + "/noargs.out";
	fflush(stdout);
	// run() cannot serve here, because it always puts "service" in front.
	pid_t pid = fork();
	if (pid == 0) {
		if (!freopen(out.c_str(), "w", stdout))
			_exit(126);
		char* argv[] = {nullptr};
		int status = dispatch(kTable, 0, argv);
		fflush(stdout);
		_exit(status & 0xff);
	}
	int st = 0;
	waitpid(pid, &st, 0);
	EXPECT_EQ(WEXITSTATUS(st), 255);
	// 57 is the length of the first line including its newline; the rest of the listing is not
	// compared here.
	EXPECT_EQ(Fixture::file(out).substr(0, 57),
	          "service servicename start|stop|restart|main args... [-f]\n");
}

} // namespace
