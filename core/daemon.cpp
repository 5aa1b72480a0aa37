// core/daemon.cpp: stopping daemons by process name, with escalation to SIGKILL, and asking a
// daemon to reload its configuration.
#include <signal.h>

#include "core/core.h"
#include "platform/store/nvram.h"
#include "platform/system/log.h"
#include "platform/system/proc.h"

namespace {

// How long a daemon has to exit after SIGTERM before it gets SIGKILL.
constexpr int kStopWaitMs = 2000;

bool running(const char* name) { return pidof(name) > 0; }

} // namespace

int stop_daemon(const char* name, const char* description, bool force)
{
	if (nvram_matchi("console_debug", 1))
		kr_loginfo(name, "%s trying to stop\n", description);
	if (!running(name))
		return 0;
	killall(name, force ? SIGKILL : SIGTERM);
	if (!wait_named_gone(name, kStopWaitMs)) {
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
