// core/daemon.cpp: stopping daemons by process name, with escalation to SIGKILL, and asking a
// daemon to reload its configuration.
#include <signal.h>
#include <unistd.h>

#include "core/core.h"
#include "platform/system/log.h"
#include "platform/store/nvram.h"
#include "platform/system/proc.h"

namespace {

// 21 checks with a pause of 100 ms after each one that still finds the daemon, except the
// last: at most 20 pauses, 2 seconds.
constexpr int kStopChecks = 21;
constexpr useconds_t kStopPause = 100000;

bool running(const char* name) { return pidof(name) > 0; }

// True when the daemon went within the checks; the last check decides, with no pause after it.
bool wait_until_gone(const char* name)
{
	for (int check = 1; check <= kStopChecks; check++) {
		if (!running(name))
			return true;
		if (check < kStopChecks)
			usleep(kStopPause);
	}
	return false;
}

} // namespace

int stop_daemon(const char* name, const char* description, bool force)
{
	if (nvram_matchi("console_debug", 1))
		kr_loginfo(name, "%s trying to stop\n", description);
	if (!running(name))
		return 0;
	killall(name, force ? SIGKILL : SIGTERM);
	if (!wait_until_gone(name)) {
		kr_loginfo(name, "%s hanging, send SIGKILL\n", description);
		killall(name, SIGKILL);
	}
	kr_loginfo(name, "%s successfully stopped\n", description);
	return 1;
}

int reload_daemon(const char* name)
{
	pid_t pid = pidof(name);
	if (pid <= 0)
		return -1;
	kill_pid(pid, SIGHUP);
	kr_loginfo(name, "config reloaded\n");
	return 0;
}
