// wan/wan_internal.h: helpers the WAN's files share.
#pragma once

#include <string>

// The four connection types whose WAN port carries a PPP link.
bool is_ppp_link_type(const std::string& proto);

// The IPv6 steps of wan_done (wan/wan_ipv6.cpp), unless ipv6_enable is "0".
void wan_ipv6_setup(const std::string& ifname);

// The priority marks of the DHCP clients' traffic on a VLAN WAN face (wan/dhcpc.cpp): the
// egress map, the modules and the mangle rules, each rule there once.
void give_wan_priority(const std::string& ifname);
