// platform/router/router_state.h: questions about the router's role and addresses that the rule
// generators ask (helper-library queries).
//
// Implemented in platform/router/router_state.cpp.
#pragma once

#include <string>
#include <string_view>

bool has_gateway();                  // wk_mode is "gateway": the router translates for its LAN
bool wanactive(std::string_view ip); // wan_proto is not "disabled" and ip is a non-zero address
int doMultiCast();                   // above 0 when multicast is routed (block_multicast 0, <if>_multicast 1)
bool isvlan(std::string_view ifname); // an 802.1Q interface (/proc/net/vlan/<ifname>)

// Dotted-quad IPv4 text: four decimal numbers 0..255, nothing else.
bool sv_valid_ipaddr(std::string_view text);
// Decimal text of a number from low to high.
bool sv_valid_range(std::string_view text, long low, long high);
// The last address of a range written by its final octets only ("20" after "192.168.1.5"),
// completed from the leading octets of the first: "192.168.1.20".
std::string get_complete_ip(std::string_view first, std::string_view last);
