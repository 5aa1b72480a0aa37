// boot/syslog.cpp: the system log daemon, optionally forwarding to a remote host, and the
// kernel log daemon that feeds it.
#include "boot/boot.h"
#include "core/core.h"
#include "platform/router/board.h"
#include "platform/system/exec.h"
#include "platform/store/nvram.h"

namespace {

constexpr const char* kSyslogDeps = "syslogd_enable syslogd_rem_ip klogd_enable";

} // namespace

const char* syslog_deps() { return kSyslogDeps; }
const char* syslog_proc() { return "syslogd"; }

int start_syslog()
{
	stop_syslog();
	if (nvram_match("syslogd_enable", "0"))
		return 0;
	update_timezone();
	std::string remote = nvram_safe_get("syslogd_rem_ip");
	if (!remote.empty())
		launch_daemon_va("syslogd", "-Z", "-L", "-R", remote);
	else
		launch_daemon_va("syslogd", "-Z", "-L");
	// klogd only ever runs beside syslogd.
	if (nvram_invmatch("klogd_enable", "0"))
		launch_daemon_va("klogd");
	return 0;
}

int stop_syslog()
{
	stop_daemon("klogd", "kernel log daemon");
	stop_daemon("syslogd", "syslog daemon");
	nvram_delstates(kSyslogDeps);
	return 0;
}
