// firewall/qos_records.h: the shaping lists of the settings, read record by record.
//
// Records follow each other, each ended by "|"; a record's fields are separated by blanks. A
// record with fewer fields than its list needs ends the walk (what follows is not read); a
// record whose fields are there but not of their type (a MAC that is no MAC, a word that could
// change the rule or tc line it lands in) is left out and logged, and the walk goes on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/net/qos.h"

struct QosMacRecord {
	std::string mac;
	int x1 = 0, x2 = 0;
	std::string name; // not used
	int x3 = 0, x4 = 0;
};

struct QosIpRecord {
	std::string addr; // address or address/prefix
	int x1 = 0, x2 = 0, x3 = 0, x4 = 0;
};

struct QosDevRecord {
	std::string dev;
	int x1 = 0, x2 = 0, x3 = 0, x4 = 0;
	std::string service; // "" when the record names none ("|" or "none")
};

std::vector<QosService> parse_svqos_svcs(std::string_view list);   // name type data level
std::vector<QosMacRecord> parse_svqos_macs(std::string_view list); // mac x1 x2 name x3 x4
std::vector<QosIpRecord> parse_svqos_ips(std::string_view list);   // address x1 x2 x3 x4
std::vector<QosDevRecord> parse_svqos_devs(std::string_view list); // device x1 x2 x3 x4 [service]
// svqos_pkts: blank-separated "ICMP" or TCP flag names (ACK, SYN, FIN, RST, URG, PSH).
std::vector<std::string> parse_svqos_pkts(std::string_view list);
