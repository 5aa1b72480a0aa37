// platform/system/proc_wait.cpp: waiting for processes to end. The wait is for the end itself:
// a pidfd per process, polled until it becomes readable (the process exited) or the time is up,
// so a daemon that exits at once costs no pause. Where pidfds are not to be had (an old kernel,
// no descriptors left) the wait looks again every few milliseconds instead.
#include <errno.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/system/clock.h"
#include "platform/system/effects.h"
#include "platform/system/files.h"
#include "platform/system/proc.h"

namespace {

constexpr int kStepMs = 5;

int open_pidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// Waits until one of `pids` has ended or `ms` have passed. Returns at once when one of them is
// already gone, so that the caller looks again.
void wait_for_any_end(const std::vector<pid_t>& pids, long ms)
{
	std::vector<unique_fd> held;
	std::vector<struct pollfd> fds;
	for (pid_t pid : pids) {
		int fd = open_pidfd(pid);
		if (fd < 0 && errno == ESRCH)
			return;
		if (fd < 0) {
			fds.clear();
			ms = std::min<long>(ms, kStepMs);
			break;
		}
		held.emplace_back(fd);
		fds.push_back({fd, POLLIN, 0});
	}
	poll(fds.data(), fds.size(), static_cast<int>(ms));
}

} // namespace

bool wait_named_gone(std::string_view name, int ms)
{
	long deadline = monotonic_ms() + ms;
	while (true) {
		std::vector<pid_t> pids = pids_of(name);
		if (pids.empty())
			return true;
		long left = deadline - monotonic_ms();
		if (left <= 0)
			return false;
		wait_for_any_end(pids, left);
	}
}

bool wait_pid_gone(pid_t pid, int ms)
{
	if (!effect_performed(Effect::Local))
		return true;
	unique_fd fd(open_pidfd(pid));
	if (!fd && errno == ESRCH)
		return true;
	long deadline = monotonic_ms() + ms;
	while (true) {
		if (fd) {
			struct pollfd p = {fd.get(), POLLIN, 0};
			long left = std::max(0L, deadline - monotonic_ms());
			int r = poll(&p, 1, static_cast<int>(left));
			if (r > 0)
				return true;
			if (r == 0 || errno != EINTR)
				return false;
		} else {
			// /proc/PID goes when the process has been reaped.
			if (access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0)
				return true;
			long left = deadline - monotonic_ms();
			if (left <= 0)
				return false;
			usleep(static_cast<useconds_t>(std::min<long>(left, kStepMs)) * 1000);
		}
	}
}
