// core/wireless_info.cpp: small wireless queries shared by the services.
#include <string>

#include "core/core.h"
#include "platform/net/net.h"
#include "platform/system/text.h"
#include "platform/net/wireless_query.h"

// Reduces platform wireless queries to plain results: the presence of a station interface becomes
// 1 or 0, and a failed address read an empty optional.
int has_station_interface() { return getSTA().has_value() ? 1 : 0; }

std::optional<std::string> wl_mac_text(const char* ifname)
{
	unsigned char b[6];
	if (wl_hwaddr(ifname, b) < 0)
		return std::nullopt;
	return strprintf("%02X:%02X:%02X:%02X:%02X:%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
}
