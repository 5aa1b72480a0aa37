// wan/checks.h: checks for values from the settings and from the DHCP server before they reach
// a command, a route or a file.
//
// Implemented in wan/checks.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// What a DHCP server or a PPP peer sends, judged as values for a WAN. Each check parses the
// text as well, so an unreadable value fails it too.
struct Ipv4Net {
	unsigned addr = 0; // host byte order, host bits cleared
	int prefix = 0;
};
// The router's own subnets on the LAN side: lan_ipaddr/lan_netmask, and those the settings
// give the bridges of `bridges` and the unbridged ports of `lan_ifnames`.
std::vector<Ipv4Net> lan_subnets();
// An address for the WAN side: a unicast host address outside the LAN's subnets, with a mask
// of /1 to /32 whose network or broadcast address it is not; nullopt when usable, else why.
std::optional<std::string> wan_address_fault(std::string_view ip, std::string_view mask,
                                             const std::vector<Ipv4Net>& lan);
// A gateway: a unicast address outside the LAN's subnets.
bool is_wan_gateway(std::string_view gw, const std::vector<Ipv4Net>& lan);
// A route's destination ("a.b.c.d/len", host bits clear): nothing inside the LAN's subnets,
// loopback or multicast (a wider route, such as the default route, takes nothing from them).
bool is_wan_route_destination(std::string_view prefix, const std::vector<Ipv4Net>& lan);
// A DNS server: a unicast address (not 0.0.0.0, 127/8, broadcast or multicast).
bool is_wan_dns(std::string_view ip);
