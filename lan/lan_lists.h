// lan/lan_lists.h: the LAN's list settings read into records, and the name check they share.
//
// Implemented in lan/lan_lists.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A bridge or interface name that reaches sysfs paths and command lines: 1-15 characters of
// letters, digits, '_', '.', '-', not "." or "..".

// One `bridges` record: name>mode>priority>mtu>forward delay>max age.
struct BridgeRecord {
	std::string name;
	std::string mode;
	std::optional<int> priority;
	std::optional<std::string> mtu;
	int forward_delay = 15;
	int max_age = 20;
};
// nullopt when the word has no name or mode (the end of the list).
std::optional<BridgeRecord> parse_bridge_record(std::string_view word);

// One `bridgesif` record: bridge>interface>priority>hairpin>spanning tree>path cost; a
// missing or non-numeric field leaves that port setting alone.
struct PortRecord {
	std::string bridge;
	std::string ifname;
	std::optional<int> priority;
	std::optional<int> hairpin;
	std::optional<int> stp;
	std::optional<int> path_cost;
};
std::optional<PortRecord> parse_port_record(std::string_view word);
// The records of `bridgesif` up to the first without bridge or interface.
std::vector<PortRecord> port_records();

// One `vlan_tags` record: interface>tag>priority, tag 1-4094, priority 0-7 ("0" when missing).
struct VlanTag {
	std::string ifname;
	int tag = 0;
	int priority = 0;
};
enum class ParseResult { Ok, End, Invalid };
ParseResult parse_vlan_tag(std::string_view word, VlanTag& out);

// One `bondings` record: bond>member.
struct Bonding {
	std::string bond;
	std::string member;
};
ParseResult parse_bonding(std::string_view word, Bonding& out);

// The words of `port<p>vlans`: slot numbers and the port's options.
struct PortVlans {
	std::vector<int> slots;
	bool tagged = false;
	bool fixed_media = false; // 17000
	bool slow = false;        // 18000: 10/100 instead of 1000
	bool ten = false;         // 19000: 10 instead of 100
	bool half_duplex = false; // 20000
	bool disabled = false;    // 21000
};
PortVlans parse_port_vlans(std::string_view list);

// A decimal number within [lo, hi].
std::optional<int> number_in(std::string_view text, int lo, int hi);

// The mask of the first n CPUs (n >= 1) as the kernel reads rps_cpus/xps_cpus: hex, in 32-bit
// groups separated by commas above 32 CPUs.
std::string cpu_mask(int n);
