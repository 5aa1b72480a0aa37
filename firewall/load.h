// firewall/load.h: loading the generated rule file into the kernel.
//
// Implemented in firewall/load.cpp.
#pragma once

#include <string>

// Writes text to /tmp/.ipt in one write and loads it with one iptables-restore. On success the
// file is also kept as /tmp/.ipt.last; on failure the refused file is kept as /tmp/.ipt.failed
// (the last good one stays), the refused table is logged, and -1 is returned.
int load_rule_file(const std::string& text);

// The table ("mangle", "nat", "filter") that holds line `line` (from 1) of a rule file; "" when
// the line lies outside every table.
std::string table_of_line(const std::string& text, int line);

// The user's hooks after the rules changed: the ".firewall" scripts and the stored rc_firewall
// script (run with a fixed PATH). Run by the firewall's start and again by shaping's.
void run_firewall_hooks();
