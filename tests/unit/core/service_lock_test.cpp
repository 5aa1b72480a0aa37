// Concurrent calls of the dispatcher: calls of one service run one after the other, calls of
// different services side by side; a call that comes back from under its own service's lock,
// a restart, and a daemon launched under the lock never wait for the lock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/dispatcher.h"
#include "fixture.h"
#include "platform/system/exec.h"
#include "platform/system/service_lock.h"

namespace {

std::string in_dir(const char* name) { return std::string(getenv("T_DIR")) + "/" + name; }

// One line per event, appended in one write so that processes never interleave.
void note(const std::string& what)
{
	int fd = open(in_dir("events").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
	std::string line = what + "\n";
	ssize_t r = write(fd, line.data(), line.size());
	(void)r;
	close(fd);
}

bool wait_for_file(const std::string& path, int ms)
{
	for (int i = 0; i < ms / 5; i++) {
		if (access(path.c_str(), F_OK) == 0)
			return true;
		usleep(5000);
	}
	return false;
}

// A section that notes when a second process is inside it at the same time.
void serial_section()
{
	std::string marker = in_dir("inside");
	int fd = open(marker.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
	if (fd < 0)
		note("overlap");
	usleep(20000);
	if (fd >= 0) {
		close(fd);
		unlink(marker.c_str());
	}
}
int start_serial()
{
	serial_section();
	note("start serial");
	return 0;
}
int stop_serial()
{
	note("stop serial");
	return 0;
}

// Each waits inside its start for the other one to be inside its own.
int side_by_side(const char* mine, const char* other)
{
	int fd = open(in_dir(mine).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
	close(fd);
	note(wait_for_file(in_dir(other), 3000) ? std::string(mine) + " met the other"
	                                        : std::string(mine) + " alone");
	return 0;
}
int start_left() { return side_by_side("left", "right"); }
int start_right() { return side_by_side("right", "left"); }

int dispatch_words(std::vector<std::string> words);

// A start that runs a stop of its own service as a new process and waits for it.
int start_nested()
{
	pid_t child = fork();
	if (child == 0)
		_exit(dispatch_words({"nested", "stop"}) & 0xff);
	for (int i = 0; i < 1000; i++) {
		if (waitpid(child, nullptr, WNOHANG) == child) {
			note("nested call returned");
			return 0;
		}
		usleep(5000);
	}
	kill(child, SIGKILL);
	waitpid(child, nullptr, 0);
	note("nested call waited for its caller");
	return 0;
}
int stop_nested()
{
	note("stop nested");
	return 0;
}

// A daemon launched for real under the lock.
int start_daemon()
{
	unsetenv("SERVICE_RECORD");
	pid_t pid = 0;
	_evalpid({"sleep", "30"}, nullptr, 0, &pid);
	note("daemon " + std::to_string(pid));
	return 0;
}
int stop_daemon_row() { return 0; }

// Operations that other services also call directly take their own service's lock, as the
// command line does; the start runs its own stop, which takes it once more.
int stop_direct()
{
	ServiceLock lock("direct");
	note(lock.held() ? "stop direct locked" : "stop direct unlocked");
	return 0;
}
int start_direct()
{
	ServiceLock lock("direct");
	stop_direct();
	serial_section();
	note("start direct");
	return 0;
}

constexpr service_entry kTable[] = {
        {.name = "serial", .start = start_serial, .stop = stop_serial},
        {.name = "left", .start = start_left},
        {.name = "right", .start = start_right},
        {.name = "nested", .start = start_nested, .stop = stop_nested},
        {.name = "daemon", .start = start_daemon, .stop = stop_daemon_row},
        {.name = "direct", .start = start_direct, .stop = stop_direct},
};

int dispatch_words(std::vector<std::string> words)
{
	words.insert(words.begin(), "service");
	std::vector<char*> argv;
	for (auto& w : words)
		argv.push_back(w.data());
	argv.push_back(nullptr);
	return dispatch(kTable, static_cast<int>(words.size()), argv.data());
}

// Runs every call as its own process, all at once; false when one of them hangs.
bool run_parallel(const std::vector<std::vector<std::string>>& calls)
{
	std::vector<pid_t> pids;
	for (const auto& words : calls) {
		pid_t pid = fork();
		if (pid == 0)
			_exit(dispatch_words(words) & 0xff);
		pids.push_back(pid);
	}
	bool all_ended = true;
	for (pid_t pid : pids) {
		int i = 0;
		while (waitpid(pid, nullptr, WNOHANG) != pid && i++ < 2000)
			usleep(5000);
		if (i > 2000) {
			all_ended = false;
			kill(pid, SIGKILL);
			waitpid(pid, nullptr, 0);
		}
	}
	return all_ended;
}

int count(const std::vector<std::string>& lines, const std::string& what)
{
	int n = 0;
	for (const auto& l : lines)
		n += l == what;
	return n;
}

std::vector<std::string> events()
{
	std::vector<std::string> out;
	std::string text = Fixture::file(in_dir("events"));
	for (size_t pos = 0, end; (end = text.find('\n', pos)) != std::string::npos; pos = end + 1)
		out.push_back(text.substr(pos, end - pos));
	return out;
}

// Can a process that is not ours take the service's lock now?
bool lock_free(const char* name)
{
	int fd = open(service_lock_path(name).c_str(), O_RDWR | O_CLOEXEC);
	if (fd < 0)
		return false;
	bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
	close(fd);
	return free;
}

// Has the process a descriptor open on the file?
bool holds_file(pid_t pid, const std::string& path)
{
	std::string dir = "/proc/" + std::to_string(pid) + "/fd";
	for (const auto& e : std::filesystem::directory_iterator(dir)) {
		std::error_code ec;
		if (std::filesystem::read_symlink(e.path(), ec) == path)
			return true;
	}
	return false;
}

TEST(ServiceLock, ConcurrentCalls)
{
	Fixture fx;
	setenv("T_DIR", fx.dir().c_str(), 1);
	using Calls = std::vector<std::vector<std::string>>;
	struct Case {
		const char* what;
		Calls calls;
		std::function<void(const std::vector<std::string>&)> check;
	} cases[] = {
	        {"twelve parallel starts of one service run one at a time",
	         Calls(12, {"serial", "start", "-f"}),
	         [](const auto& ev) {
		         EXPECT_EQ(count(ev, "overlap"), 0);
		         EXPECT_EQ(count(ev, "start serial"), 12);
	         }},
	        {"starts, stops and restarts of one service exclude each other",
	         Calls{{"serial", "start"},
	               {"serial", "stop"},
	               {"serial", "restart"},
	               {"serial", "start"},
	               {"serial", "restart"},
	               {"serial", "stop"}},
	         [](const auto& ev) {
		         EXPECT_EQ(count(ev, "overlap"), 0);
		         EXPECT_EQ(count(ev, "start serial"), 4);
		         EXPECT_EQ(count(ev, "stop serial"), 4);
	         }},
	        {"two services run side by side", Calls{{"left", "start"}, {"right", "start"}},
	         [](const auto& ev) {
		         EXPECT_EQ(count(ev, "left met the other"), 1);
		         EXPECT_EQ(count(ev, "right met the other"), 1);
	         }},
	        {"a start that waits for a call of its own service", Calls{{"nested", "start"}},
	         [](const auto& ev) {
		         EXPECT_EQ(count(ev, "stop nested"), 1);
		         EXPECT_EQ(count(ev, "nested call returned"), 1);
	         }},
	        {"a restart of a nested service", Calls{{"nested", "restart"}},
	         [](const auto& ev) {
		         EXPECT_EQ(count(ev, "stop nested"), 2);
		         EXPECT_EQ(count(ev, "nested call returned"), 1);
	         }},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		unlink(in_dir("events").c_str());
		unlink(in_dir("left").c_str());
		unlink(in_dir("right").c_str());
		EXPECT_TRUE(run_parallel(c.calls)) << "a call hung";
		c.check(events());
	}
}

// Direct calls (a lease event restarting the service, no dispatcher in between) and command-line
// restarts of the same service run one after the other, and the lock taken again inside a
// process that holds it costs no wait.
TEST(ServiceLock, DirectCallsAndCommandLineTakeTheSameLock)
{
	Fixture fx;
	setenv("T_DIR", fx.dir().c_str(), 1);
	std::vector<pid_t> direct;
	for (int i = 0; i < 4; i++) {
		pid_t pid = fork();
		if (pid == 0)
			_exit(start_direct());
		direct.push_back(pid);
	}
	ASSERT_TRUE(run_parallel({{"direct", "restart"}, {"direct", "restart"}, {"direct", "start"}}));
	for (pid_t pid : direct)
		waitpid(pid, nullptr, 0);
	auto ev = events();
	EXPECT_EQ(count(ev, "overlap"), 0);
	EXPECT_EQ(count(ev, "start direct"), 7);
	EXPECT_EQ(count(ev, "stop direct unlocked"), 0);
	EXPECT_EQ(count(ev, "stop direct locked"), 9); // each start's own stop, and the restarts'
	EXPECT_TRUE(lock_free("direct"));
}

TEST(ServiceLock, DaemonLaunchedUnderTheLockDoesNotHoldIt)
{
	Fixture fx;
	setenv("T_DIR", fx.dir().c_str(), 1);
	ASSERT_TRUE(run_parallel({{"daemon", "start"}}));
	auto ev = events();
	ASSERT_EQ(ev.size(), 1u);
	pid_t daemon = std::atoi(ev[0].c_str() + 7);
	ASSERT_GT(daemon, 0);
	EXPECT_EQ(kill(daemon, 0), 0) << "the daemon is still running";
	EXPECT_TRUE(lock_free("daemon"));
	EXPECT_FALSE(holds_file(daemon, service_lock_path("daemon")));
	kill(daemon, SIGKILL);
	waitpid(daemon, nullptr, 0); // ours once its parent exited, when we are the namespace's init
}

// A lock directory that nobody made before the first call, with the lock file planted as a
// link: root neither follows the link nor leaves the call undone, and the directory it locks
// in afterwards is a fresh one of its own.
TEST(ServiceLock, PlantedLockDirectory)
{
	Fixture fx;
	setenv("T_DIR", fx.dir().c_str(), 1);
	std::string victim = fx.dir() + "/victim";
	chmod(fx.dir().c_str(), 0755);
	ASSERT_EQ(std::system("rm -rf /var/lock /var/lock.untrusted.*"), 0);
	ASSERT_EQ(
	        Fixture::as_nobody("mkdir -m 777 /var/lock && ln -s " + victim + " /var/lock/service.serial"),
	        0);
	ASSERT_TRUE(run_parallel({{"serial", "start"}}));
	EXPECT_FALSE(Fixture::exists(victim));
	EXPECT_EQ(count(events(), "start serial"), 1);
	struct stat dir, lock;
	ASSERT_EQ(lstat("/var/lock", &dir), 0);
	EXPECT_TRUE(S_ISDIR(dir.st_mode) && dir.st_uid == 0 && (dir.st_mode & 07777) == 0755);
	ASSERT_EQ(lstat(service_lock_path("serial").c_str(), &lock), 0);
	EXPECT_TRUE(S_ISREG(lock.st_mode) && lock.st_uid == 0 && (lock.st_mode & 07777) == 0600);
	EXPECT_TRUE(Fixture::exists("/var/lock.untrusted.1/service.serial"));
	std::system("rm -rf /var/lock /var/lock.untrusted.*");
}

} // namespace
