// platform/system/service_lock.cpp: the per-service lock of the dispatcher.
#include "platform/system/service_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "platform/system/clock.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/system/proc.h"
#include "platform/system/text.h"

namespace {

constexpr const char* kLockDir = "/var/lock";
constexpr const char* kLocksEnv = "SERVICE_LOCKS";
constexpr long kPollMs = 10;

// Table names only: they become a file name and a word of SERVICE_LOCKS.
bool lockable_name(std::string_view name)
{
	if (!is_plain_name(name) || name.size() > 64)
		return false;
	for (char c : name)
		if (!(isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.'))
			return false;
	return true;
}

// The services whose lock this process holds. An operation that another one calls directly
// (a lease event restarting the DNS server, a start that runs its own stop) takes its service's
// lock again: it goes on under the lock it already has instead of waiting for itself.
std::set<std::string, std::less<>>& held_here()
{
	static std::set<std::string, std::less<>> held;
	return held;
}

// The pid SERVICE_LOCKS names as holder of `name`, 0 when none.
pid_t env_holder(std::string_view name)
{
	const char* env = getenv(kLocksEnv);
	if (!env)
		return 0;
	for (const auto& w : words(env)) {
		size_t colon = w.rfind(':');
		if (colon == std::string::npos || std::string_view(w).substr(0, colon) != name)
			continue;
		long pid = strtol(w.c_str() + colon + 1, nullptr, 10);
		if (pid > 0)
			return static_cast<pid_t>(pid);
	}
	return 0;
}

// True when /proc/locks shows `pid` holding a flock on the file st names (waiters, "->"
// lines, do not count).
bool holds_flock(pid_t pid, const struct stat& st)
{
	auto locks = read_file("/proc/locks");
	if (!locks)
		return false;
	char want[64];
	snprintf(want, sizeof want, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
	         static_cast<unsigned long long>(st.st_ino));
	size_t pos = 0;
	while (pos < locks->size()) {
		size_t end = locks->find('\n', pos);
		if (end == std::string::npos)
			end = locks->size();
		auto ws = words(std::string_view(*locks).substr(pos, end - pos));
		pos = end + 1;
		// "N: FLOCK ADVISORY WRITE PID DEV:INODE 0 EOF"
		if (ws.size() >= 6 && ws[1] == "FLOCK" && ws[4] == std::to_string(pid) && ws[5] == want)
			return true;
	}
	return false;
}

// The lock file: a regular file of ours, never reached through a link.
int open_lock_file(const std::string& path)
{
	int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
	if (fd < 0)
		return -1;
	struct stat st;
	if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
		close(fd);
		errno = EPERM;
		return -1;
	}
	return fd;
}

// Waits for the lock; false after kLockWaitSeconds.
bool wait_for_lock(int fd)
{
	long deadline = monotonic_ms() + ServiceLock::kLockWaitSeconds * 1000L;
	while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
		if (errno != EWOULDBLOCK && errno != EINTR)
			return false;
		if (monotonic_ms() >= deadline)
			return false;
		usleep(kPollMs * 1000);
	}
	return true;
}

} // namespace

std::string service_lock_path(std::string_view name)
{
	return std::string(kLockDir) + "/service." + std::string(name);
}

ServiceLock::ServiceLock(std::string_view name) : name_(name)
{
	if (!lockable_name(name)) {
		kr_logerror("no lock for service name %s\n", name_.c_str());
		return;
	}
	if (held_here().count(name)) {
		nested_ = true;
		return;
	}
	const std::string path = service_lock_path(name);
	pid_t holder = env_holder(name);
	struct stat st;
	if (holder > 0 && is_ancestor(holder) && lstat(path.c_str(), &st) == 0 && holds_flock(holder, st)) {
		// Called back from under our own ancestor's lock: waiting would wait for ourselves.
		nested_ = true;
		return;
	}
	if (ensure_dir(kLockDir, 0755) != 0) {
		kr_logerror("%s: cannot make the lock directory, %s runs unlocked\n", kLockDir,
		            name_.c_str());
		return;
	}
	int fd = open_lock_file(path);
	if (fd < 0) {
		kr_logerror("%s: %s, %s runs unlocked\n", path.c_str(), strerror(errno), name_.c_str());
		return;
	}
	if (!wait_for_lock(fd)) {
		kr_logerror("%s: still held after %d s, %s runs unlocked\n", path.c_str(), kLockWaitSeconds,
		            name_.c_str());
		close(fd);
		return;
	}
	fd_ = fd;
	held_here().insert(name_);
	const char* env = getenv(kLocksEnv);
	had_env_ = env != nullptr;
	saved_env_ = env ? env : "";
	std::string now = saved_env_;
	strspcattach(now, name_ + ":" + std::to_string(getpid()));
	setenv(kLocksEnv, now.c_str(), 1);
}

ServiceLock::~ServiceLock()
{
	if (fd_ < 0)
		return;
	held_here().erase(name_);
	if (had_env_)
		setenv(kLocksEnv, saved_env_.c_str(), 1);
	else
		unsetenv(kLocksEnv);
	// Unlocked explicitly: a child forked meanwhile (an async commit) shares the descriptor.
	flock(fd_, LOCK_UN);
	close(fd_);
}
