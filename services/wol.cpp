// services/wol.cpp: the wake-on-LAN daemon.
#include "core/core.h"
#include "platform/store/nvram.h"
#include "platform/system/exec.h"
#include "services/services.h"

// Runs the wol daemon unless wol_enable is 0; start_wol stops a running one first, so it is also
// the restart.
const char* wol_deps() { return "wol_enable"; }
const char* wol_proc() { return "wol"; }

int start_wol()
{
	stop_wol();
	if (nvram_matchi("wol_enable", 0))
		return 0;
	pid_t pid = 0;
	return launch_daemon_nowait({"wol"}, &pid);
}

int stop_wol()
{
	stop_daemon("wol", "Wake On LAN Daemon");
	nvram_delstates("wol_enable");
	return 0;
}
