// services/upnp.cpp: the UPnP port-mapping daemon on the WAN interface. A running daemon is told
// to reread its settings (SIGUSR1) rather than started twice.
#include <csignal>
#include <string>
#include <unistd.h>

#include "core/core.h"
#include "platform/net/wireless_query.h"
#include "platform/store/nvram.h"
#include "platform/system/exec.h"
#include "platform/system/log.h"
#include "platform/system/proc.h"
#include "platform/system/text.h"
#include "services/services.h"

int start_upnp()
{
	if (nvram_match("wan_proto", "disabled"))
		return 0;
	if (nvram_matchi("upnp_enable", 0))
		return stop_upnp();
	if (killall("upnp", SIGUSR1) == 0)
		return 0;
	std::string wan = safe_get_wan_face();
	if (!is_link_name(wan)) {
		kr_loginfo("upnp", "the WAN interface is not an interface name, the daemon is not started\n");
		return -1;
	}
	return launch_daemon_va("upnp", "-D", "-W", wan);
}

int stop_upnp()
{
	stop_daemon("upnp", "daemon");
	unlink("/tmp/bcmupnp.pid");
	return 0;
}
