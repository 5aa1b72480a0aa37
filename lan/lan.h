// lan/lan.h: the LAN: bridge br0 and its ports, the user's bridges and bridge ports, switch
// ports and VLANs, bonding, dual link, the multicast proxy, the client-bridge relay and the
// hosts file.
//
// Implemented in one file per service family: lan/lan_bringup.cpp, lan/lan_mac.cpp,
// lan/bridges.cpp, lan/switch_vlans.cpp, lan/vlan_tagging.cpp, lan/bonding.cpp, lan/duallink.cpp,
// lan/igmprt.cpp, lan/stabridge.cpp, lan/udhcpc_tv.cpp and lan/hosts.cpp.
#pragma once

#include <string>

// LAN bring-up. A lan_ipaddr/lan_netmask that cannot address br0 is refused (standard error
// and the log, -1) and br0 gets the address it was last given, so a restart keeps it.
int start_lan();
int stop_lan();
// Puts a LAN port into its bridge, or gives an unbridged port its own address.
void attach_lan_port(const std::string& port);
// The MAC rules of the board.
void set_lan_mac(const std::string& bridge);
std::string get_lan_side_mac();
std::string get_wan_mac();
// /tmp/hosts: rebuilt from the host name, and single entries added once.
void write_hosts_file();
void add_hosts_entry(const std::string& name, const std::string& address, bool with_domain);

// Bridges and bridge ports.
int start_bridging();
int stop_bridging();
int start_bridgesif();
int stop_bridgesif();
int start_hotplug_net();
int stop_hotplug_net();
void set_stp_mode(const std::string& bridge, const std::string& mode);
int main_getbridge(int argc, char** argv);
int main_setportprio(int argc, char** argv);

// Switch ports and VLANs.
int start_setup_vlans();
int start_config_vlan();
int start_vlantagging();
int stop_vlantagging();

// Bonding, dual link, multicast proxy, client-bridge relay, IPTV lease events.
int start_bonding();
int stop_bonding();
int start_duallink();
int start_igmprt();
int stop_igmprt();
int start_stabridge();
int stop_stabridge();
int main_udhcpc_tv(int argc, char** argv);
