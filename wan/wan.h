// wan/wan.h: the WAN: bring-up and teardown for every connection type, the DHCP client and its
// lease events, routes and policy routing.
//
// Implemented in wan/routes.cpp.
#pragma once

#include <string_view>

#include "wan/ppp.h"

// Routes and policy routing (wan/routes.cpp).
int start_set_routes();
// One `ip rule` per entry of a list in the `pbr_rule` format; action "add" or "del".
void apply_pbr_rules(std::string_view action, std::string_view list);
// Empties routing table 10 and removes its rules.
void flush_policy_routes();

// WAN bring-up and teardown (wan/wan_start.cpp, wan/wan_done.cpp, wan/wan_stop.cpp).
// redial 1: a dropped link is re-established (set-up already done is skipped).
void start_wan(int redial);
int start_wan_boot();   // start_wan(0)
int start_wan_redial(); // start_wan(1)
// Finishes a bring-up on the interface that now carries the WAN address.
void wan_done(const char* ifname);
int stop_wan();
int start_wan_service();

// The DHCP client (wan/dhcpc.cpp) and its lease events (wan/lease_events.cpp).
// A null pid file means the main WAN client ("/var/run/udhcpc.pid"), a null script
// "/tmp/udhcpc".
void start_dhcpc(const char* ifname, const char* pidfile, const char* script);
int stop_dhcpc();
int main_udhcpc(int argc, char** argv);
int dhcpc_bound();
void write_dhcpc_expires(long lease);
