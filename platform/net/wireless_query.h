// platform/net/wireless_query.h: wireless and WAN queries of the helper library.
//
// Implemented in platform/net/wireless_query.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>

std::optional<std::string> getSTA(); // the wireless interface working as a station
std::optional<std::string> getWET(); // the wireless interface working as a client bridge
// The interface carrying the WAN's IP traffic: for a PPP type `pppd_pppifname` or "ppp0", "br0"
// for "disabled", else the station interface or `wan_ifname`.
std::string safe_get_wan_face();
std::string get_wan_ipaddr(); // the WAN's current IPv4 address
// Whether WAN link n (0 the main link, 1 the second PPPoE link) is up: pppd's link file for a
// PPP type, `wanup` for the others.
int check_wan_link(int n);
bool is_mac80211(std::string_view ifname); // an interface of a radio driven through mac80211
