// firewall/load.h: loading the generated rule file into the kernel.
//
// Implemented in firewall/load.cpp.
#pragma once

#include <string>

// Writes text to /tmp/.ipt in one write and loads it with one iptables-restore. On success the
// file is also kept as /tmp/.ipt.last and 0 returned. On failure -1, logged and told on standard
// error: a refused file is kept as /tmp/.ipt.failed and /tmp/.ipt.last loaded again; a file
// that cannot be written (a full /tmp) leaves the loaded rules as they are. Where that leaves
// the filter table empty (no good rule set ever loaded), minimal_rule_set(lan_if) is loaded.
int load_rule_file(const std::string& text, const std::string& lan_if);

// The closed set for a router without a good rule set: the LAN interface and lo reach the
// router, established traffic passes (without `established`: not even that, for an iptables
// that lacks the state match), everything else is dropped.
std::string minimal_rule_set(const std::string& lan_if, bool established = true);

// The table ("mangle", "nat", "filter") that holds line `line` (from 1) of a rule file; "" when
// the line lies outside every table.
std::string table_of_line(const std::string& text, int line);

// The user's hooks after the rules changed: the ".firewall" scripts and the stored rc_firewall
// script (run with a fixed PATH). Run by the firewall's start and again by shaping's.
void run_firewall_hooks();
