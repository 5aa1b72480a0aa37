// wan/checks.h: checks for values from the settings and from the DHCP server before they reach
// a command, a route or a file.
//
// Implemented in wan/checks.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/system/text.h" // is_ifname, is_link_name

// Dotted IPv4 address ("0.0.0.0" included).
bool is_ipv4(std::string_view s);
// An address a host can have: not 0.0.0.0, 255.255.255.255, loopback (127/8) or multicast and
// above (224/3).
bool is_unicast_ipv4(std::string_view s);
// An IPv4 prefix: an address with an optional "/len" (0..32).
bool is_ipv4_prefix(std::string_view s);
// A netmask whose ones are contiguous.
bool is_netmask(std::string_view s);
// Decimal digits only, at most `digits` of them.
bool is_decimal(std::string_view s, size_t digits = 10);
// A decimal or 0x-hexadecimal number, optionally "/mask" of the same kind (marks, tos).
bool is_mark(std::string_view s);
// A name of a table, scope, protocol and the like: letters, digits, '_' and '-', not starting
// with '-', at most 31 characters; or a decimal number.
bool is_table_word(std::string_view s);
// A port or a port range "lo-hi".
bool is_port_range(std::string_view s);
// Hexadecimal text of whole bytes, groups optionally separated by ':' (udhcpc -x exits on
// anything it cannot read as hexadecimal).
bool is_hex_option(std::string_view s);

// Field n of a list entry split at any of "><:,"; an empty field counts as absent.
std::optional<std::string> entry_field(std::string_view entry, int n);
