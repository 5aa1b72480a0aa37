// services/lltd.cpp: the link-layer topology discovery responder on the LAN.
#include <string>

#include "core/core.h"
#include "platform/store/nvram.h"
#include "platform/system/exec.h"
#include "platform/system/log.h"
#include "platform/system/text.h"
#include "services/services.h"

// A start always passes through the stop first, so a running responder is replaced, and it
// launches one only when lltd_enabled is not 0 and lan_ifname passes as an interface name.
int start_lltd()
{
	if (nvram_matchi("lltd_enabled", 0))
		return stop_lltd();
	stop_lltd();
	std::string lan = nvram_safe_get("lan_ifname");
	if (!is_link_name(lan)) {
		kr_loginfo("lld2d", "lan_ifname is not an interface name, the responder is not started\n");
		return -1;
	}
	return launch_daemon_va("lld2d", lan);
}

int stop_lltd()
{
	stop_daemon("lld2d", "daemon");
	return 0;
}
