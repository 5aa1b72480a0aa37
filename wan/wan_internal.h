// wan/wan_internal.h: helpers the WAN's files share.
#pragma once

#include <string>

// The PPP link types (PPPoE, PPPoE over a second link, PPTP, L2TP) and the heartbeat login
// are not built into this controller yet: their step logs that and the WAN stays down.
void link_type_unavailable(const char* proto);

// The four connection types whose WAN port carries a PPP link.
bool is_ppp_link_type(const std::string& proto);

// The IPv6 steps of wan_done (wan/wan_ipv6.cpp), unless ipv6_enable is "0".
void wan_ipv6_setup(const std::string& ifname);
