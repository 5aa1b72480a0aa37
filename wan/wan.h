// wan/wan.h: the WAN: bring-up and teardown for every connection type, the DHCP client and its
// lease events, routes and policy routing.
//
// Implemented in wan/routes.cpp.
#pragma once

#include <string>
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

// IPv6 uplinks (wan/ipv6_tunnel.cpp): the 6in4 tunnel "ip6tun" to a broker, and the removal of
// the tunnel of the configured kind (ifname names the 6to4 and 6rd tunnels).
void start_ipv6_tunnel(const std::string& ifname);
void stop_ipv6_tunnel(const std::string& ifname);

// DHCPv6 (wan/dhcp6.cpp): the prefix-delegation client on the WAN face, its event routine (the
// learned prefix, router address, DNS servers and domain into the settings, then the LAN
// services restarted), and the LAN's server.
int start_dhcp6c();
int stop_dhcp6c();
int main_dhcp6c_state(int argc, char** argv);
int start_dhcp6s();
int stop_dhcp6s();
// The link-layer DUID file for a MAC text ("00:11:22:33:44:55"); none (-1) when it does not parse.
int write_duid_file(const char* path, const std::string& mac);

// Router advertisements on the LAN (wan/radvd.cpp): launched once, reloaded by SIGHUP after.
int start_radvd();
int stop_radvd();
int restart_radvd();

// Dynamic DNS (wan/ddns.cpp).
int select_ddns_provider(); // -1 when ddns_enable names no provider
int start_ddns();
int stop_ddns();
int main_ddns_success(int argc, char** argv);
