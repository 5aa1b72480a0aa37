// firewall/telemetry_tables.cpp: the address tables of the services "windows-telemetry" (network
// blocks) and "ubnt-telemetry" (single addresses), which an access rule drops.
//
// The tables are data of the system and are still to be filled from the vendors' published
// endpoint lists; until then a rule naming either service writes no address rule (the DNS
// server's telemetry flags are still set).
#include "firewall/access_rules.h"

const std::vector<TelemetryBlock>& windows_telemetry_blocks()
{
	static const std::vector<TelemetryBlock> blocks;
	return blocks;
}

const std::vector<TelemetryBlock>& ubnt_telemetry_addresses()
{
	static const std::vector<TelemetryBlock> addresses;
	return addresses;
}
