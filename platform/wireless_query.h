// platform/wireless_query.h: wireless and WAN queries of the helper library.
//
// Implemented in platform/wireless_query.cpp.
#pragma once

#include <optional>
#include <string>

std::optional<std::string> getSTA(); // the wireless interface working as a station
std::optional<std::string> getWET(); // the wireless interface working as a client bridge
std::string safe_get_wan_face();     // the interface carrying the WAN's IP traffic
std::string get_wan_ipaddr();        // the WAN's current IPv4 address
