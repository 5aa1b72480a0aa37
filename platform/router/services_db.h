// platform/router/services_db.h: the services database: named services with their protocol and ports,
// which the access restrictions and traffic shaping match on. Implemented in
// platform/router/services_db.cpp; the fixed protocol rows in platform/router/protocol_table.cpp.
//
// The text is a run of entries, each "$NAME:" three-digit length ":" name, "$PROT:" length ":"
// protocol, "$PORT:" length ":" ports, then the separator "<&nbsp;>". It is made of one entry per
// fixed protocol row (ports "0:0"), then the settings filter_services and filter_services_1.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class ProtocolKind { Layer7, Ipp2p, Ndpi }; // "l7", "p2p", "dpi"

std::span<const char* const> protocol_names(ProtocolKind kind);
const char* protocol_kind_word(ProtocolKind kind);

// The whole database text, as stored and matched.
std::string build_services_database();

struct ServiceEntry {
	std::string name;
	std::string proto; // "tcp", "udp", "both", "icmp", "l7", "p2p", "dpi"
	std::string ports; // one port or "first:last"
};

// The entries of a database text. An entry whose lengths run past the text, that lacks one of
// the three fields, or whose name (up to 255 bytes), protocol or ports (up to 99 bytes each)
// break their limits is left out.
std::vector<ServiceEntry> parse_services_database(std::string_view text);

// A row of the shaping library's service list: first and last port and the protocol index
// 1 "tcp", 2 "udp", 3 "both", 4 "l7", 5 "dpi", 6 "p2p". Entries of other protocols, and
// ports that do not read as one port or a range, are not in it.
struct QosFilter {
	std::string name;
	uint16_t first = 0;
	uint16_t last = 0;
	uint8_t proto = 0;
};
std::vector<QosFilter> get_filters_list();
const char* filter_proto_word(uint8_t index); // "" for an index outside 1..6
