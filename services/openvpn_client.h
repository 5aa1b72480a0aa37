// services/openvpn_client.h: the OpenVPN client's policy list and hook scripts, shared by its
// files.
//
// Implemented in services/openvpn_policy.cpp (the policy list) and
// services/openvpn_client_scripts.cpp (route-up.sh, route-down.sh).
#pragma once

#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* kPolicyTable = "10";

// The lines of openvpncl_route with their comments cut: a line beginning with "#" goes, from
// the first "#" on a line is a comment, and a line without one is cut at a carriage return.
std::vector<std::string> policy_lines(std::string_view value);
// The ip rule of a line: a line that begins with a digit is a source and gets "from ".
std::string policy_rule(std::string_view line);
// Whether the first four addresses among the first 99 characters of a rule are all valid.
bool policy_rule_valid(std::string_view rule);

// What the hook scripts do per line: a source address ("-s"), an input interface ("-i", lines
// "iif NAME") or a port match ("--dport N", for the way around the tunnel). Each is checked,
// since it is pasted into the scripts; a line that fits none is left out (logged).
struct PolicyEntry {
	enum Kind { source, iif, port } kind;
	std::string value; // the address, the interface name or "dport 443"
};
std::vector<PolicyEntry> policy_entries(std::string_view value);

// The client's settings as the scripts see them.
struct ClientMode {
	std::string dev;    // tun1 or tap1
	bool tap;           // the device is a tap
	bool bridged;       // tap bridged into br0 (openvpncl_bridge 1, openvpncl_nat 0)
	bool policy;        // policy routing: openvpncl_route set, openvpncl_spbr not "0"
	bool routes_listed; // openvpncl_route set
	std::string spbr;   // openvpncl_spbr
	std::string fwd_in; // "-i br0" when the router is not the gateway, else ""
	std::vector<PolicyEntry> entries;
};

std::string client_route_up(const ClientMode& m);
std::string client_route_down(const ClientMode& m);
