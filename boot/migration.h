// boot/migration.h: the record rewrites of the settings migration (boot/migrate_records.cpp),
// shared with start_nvram (boot/migrate.cpp).
//
// Implemented in boot/migrate_records.cpp.
#pragma once

#include <string>
#include <string_view>

// A QoS list of records "f1 .. fN |" with N = fields (6 for MAC records, 5 for address records):
// records two fields short get "0" for both, one short gets "0" for the last; with drop_daemons
// set, records whose fourth field is "hostapd" or "pppd" are dropped. A record with more fields
// keeps its first N. A record more than two fields short ends the list: the records before it stay.
std::string normalise_qos_records(std::string_view list, size_t fields, bool drop_daemons);

// Old wireless interface names ("ath0") become the new ones ("wlan0") in keys, values and the
// interface fields of the record lists. False when the store could not be listed.
bool rename_wireless_interfaces();
void rewrite_record_lists();

// The VLAN ids 16..31 of a port's VLAN list moved to 16000..31000 (18..21 also rotated).
std::string rewrite_port_vlans(std::string_view list);
