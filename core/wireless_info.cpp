// core/wireless_info.cpp: small wireless queries shared by the services.
#include <cstring>
#include <string>

#include "core/core.h"
#include "platform/net.h"
#include "platform/text.h"
#include "platform/wireless_query.h"

int has_station_interface() { return getSTA().has_value() ? 1 : 0; }

char* wl_mac_text(const char* ifname, char* buffer)
{
	unsigned char b[6];
	if (wl_hwaddr(ifname, b) < 0)
		return nullptr;
	std::string text = strprintf("%02X:%02X:%02X:%02X:%02X:%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
	memcpy(buffer, text.c_str(), text.size() + 1);
	return buffer;
}
