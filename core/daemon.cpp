// core/daemon.cpp: launching daemons with their launch checked, stopping them by process name,
// with escalation to SIGKILL, and asking a daemon to reload its configuration.
#include <signal.h>

#include "core/core.h"
#include "platform/store/nvram.h"
#include "platform/system/exec.h"
#include "platform/system/log.h"
#include "platform/system/proc.h"
#include "platform/system/text.h"

namespace {

// How long a daemon has to exit after SIGTERM before it gets SIGKILL.
constexpr int kStopWaitMs = 2000;

bool running(const char* name) { return pidof(name) > 0; }

// Why a launch failed, in the words of its exit status (eval_argv's: -1 not run, 128+N signal N).
std::string launch_failure(int status)
{
	if (status < 0 || status == 127) // 127: what a spawn that found no program exits with
		return "could not be run";
	if (status > 128)
		return strprintf("was killed by signal %d", status - 128);
	return strprintf("exited with status %d", status);
}

void report_launch(const std::vector<std::string>& argv, int status)
{
	if (status != 0)
		kr_logfailure(std::string(base_name(argv[0])).c_str(), "failed to start: %s %s\n",
		              argv[0].c_str(), launch_failure(status).c_str());
}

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

int launch_daemon(const std::vector<std::string>& argv)
{
	if (argv.empty())
		return -1;
	int status = _log_evalpid(argv, nullptr, 0, nullptr);
	report_launch(argv, status);
	return status;
}

int launch_daemon_nowait(const std::vector<std::string>& argv, pid_t* pid)
{
	if (argv.empty())
		return -1;
	int status = _log_evalpid(argv, nullptr, 0, pid);
	report_launch(argv, status);
	return status;
}
