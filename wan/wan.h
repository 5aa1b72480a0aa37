// wan/wan.h: the WAN: bring-up and teardown for every connection type, the DHCP client and its
// lease events, routes and policy routing.
//
// Implemented in wan/routes.cpp.
#pragma once

#include <string_view>

// Routes and policy routing (wan/routes.cpp).
int start_set_routes();
// One `ip rule` per entry of a list in the `pbr_rule` format; action "add" or "del".
void apply_pbr_rules(std::string_view action, std::string_view list);
// Empties routing table 10 and removes its rules.
void flush_policy_routes();
