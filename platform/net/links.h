// platform/net/links.h: 802.1Q VLAN devices and bonding slaves, in process through the kernel's
// VLAN and bonding ioctls (Effect::Local).
//
// Recorded as the tool lines that do the same: "vconfig set_name_type DEV_PLUS_VID_NO_PAD",
// "vconfig add eth0 7", "vconfig set_egress_map eth0.7 0 3", "vconfig rem eth0.7",
// "ifenslave bond0 eth1". Without the VLAN or bonding driver the calls fail (-1) and say so in
// the log; callers go on with their next step.
//
// Implemented in platform/net/links.cpp.
#pragma once

#include <string>
#include <string_view>

// How the kernel names a new VLAN device: "vlan7" or "eth0.7".
enum class VlanNameType { VlanPlusVidNoPad, DevPlusVidNoPad };

int vlan_set_name_type(VlanNameType type);
int vlan_add(std::string_view dev, int vid); // vid 0..4094
int vlan_rem(std::string_view name);
int vlan_set_egress_map(std::string_view name, int skb_priority, int vlan_priority); // 0..7 each
// Takes the member down and makes it a slave of the bond.
int bond_enslave(std::string_view bond, std::string_view member);
