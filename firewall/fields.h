// firewall/fields.h: checks of settings values before they reach the rule file.
//
// iptables-restore splits a line at blanks, tabs and newlines and honours quotes and '#', so a
// field that is not exactly what its type allows could add options or whole rules. Each field
// is checked against its type; an entry with a bad field is left out and logged, the rest of
// the file is still written.
//
// Implemented in firewall/fields.cpp.
#pragma once

#include <string>
#include <string_view>
#include <vector>

bool valid_addr(std::string_view s);          // dotted IPv4 address
bool valid_addr_or_net(std::string_view s);   // address or address/prefix (0..32)
bool valid_port(std::string_view s);          // 1..65535
// Why a port field is no port ("port 80800 out of range"), "" when it is one.
std::string port_fault(std::string_view s);
bool valid_port_or_range(std::string_view s); // port, or two ports joined by ':' or '-'
bool valid_rule_ifname(std::string_view s);   // [A-Za-z0-9._-]{1,15}, not starting with '-'

bool valid_proto(std::string_view s);       // "tcp", "udp" or "both"
bool valid_host_number(std::string_view s); // 1..254
// Plain text for a name or description field: no control character, quote, '#' or blank.
bool valid_plain_field(std::string_view s);

// The entries of a settings list: the words between single blanks. A tab or newline stays
// inside its entry, whose field check then refuses it whole.
std::vector<std::string> list_entries(std::string_view list);

// Logs that an entry of a setting was left out and why (control characters shown as '?').
void log_skipped(std::string_view setting, std::string_view entry, const char* why);
