// firewall/access_rules.h: the access restrictions: twenty numbered rules, each a chain grp_N
// (whom: MAC addresses, addresses, ports, optionally on chosen interfaces) that jumps to a drop
// or to advgrp_N (what: services, peer-to-peer protocols, web hosts and URL words), put in force
// by one jump from lan2wan, and switched on and off by its schedule from cron without
// regenerating the firewall. Implemented in firewall/access_schedule.cpp (schedules, /tmp/.rule,
// the filter and filtersync routines), firewall/access_groups.cpp (grp_N) and
// firewall/access_services.cpp (advgrp_N).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/clock.h"

constexpr int kAccessRules = 20;
constexpr const char* kRuleFlags = "/tmp/.rule";
// The schedules' job file, in the directory the router's cron reads (system-crontab lines).
constexpr const char* kScheduleJobDir = "/tmp/cron.d";
constexpr const char* kScheduleCrontab = "/tmp/cron.d/access_schedules";

// A schedule of filter_tod%d that reads as "%d:%d %d:%d %s" with hours 0..23, minutes 0..59 and
// a weekday list of day numbers 0..6 and ranges "a-b" joined by commas.
struct Schedule {
	int h1 = 0, m1 = 0, h2 = 0, m2 = 0;
	std::string days;
};
std::optional<Schedule> parse_schedule(std::string_view tod);
// "0:0 23:59 0-0" or "0:0 23:59 0-6": in force at every hour.
bool always_on(std::string_view tod);

// The weekday of `t` is in the list (days outside 0..6 mark nothing).
bool day_in_list(std::string_view list, const LocalTime& t);
// 0 not in force now, 1 always in force, 2 in force now by its schedule.
int rule_schedule_state(int n, const LocalTime& t);
// Sets flag n of /tmp/.rule to state and returns how many rules before n are flagged 1; -1 when
// the file cannot be read or rewritten.
int record_rule_state(int state, int n);
// Puts rule n's jump from lan2wan in force (state 1) or out of force, under the firewall lock.
// -1 (nothing changed) when the lock or /tmp/.rule cannot be had.
int set_rule_state(int state, int n);

// The value of "$KEY:" in a filter_rule%d text, up to the next "$", at most `limit` bytes.
std::string rule_field(std::string_view rule, std::string_view key, size_t limit);

// Generation: the lan2wan jumps of the rules in force now, /tmp/.rule and the crontab lines of
// the schedules. False (logged, told on standard error) when either file cannot be written.
bool write_schedules(const LocalTime& t);
// Generation: the chains grp_N of every rule that is on, and their advgrp_N.
void write_group_chains(const std::string& lan_prefix);
// The address rules of grp_N; ifs empty means every interface.
void add_group_addresses(const std::string& prefix, int n, const std::vector<std::string>& ifs,
                         const std::string& target);
// The rules of advgrp_N (services, peer-to-peer, web hosts and URL words). The services
// database is read once for all rules; the telemetry flags it sets for the DNS server
// (dnsmasq_ms_telemetry, dnsmasq_ubnt_telemetry, dnsmasq_telemetry) are stored by
// end_group_services, as the last rule handled left them.
void add_group_services(int n);
void end_group_services();

// The fixed telemetry address tables the services "windows-telemetry" and "ubnt-telemetry" block.
struct TelemetryBlock {
	unsigned char a, b, c, d;
	int prefix; // 32 for a single address
};
const std::vector<TelemetryBlock>& windows_telemetry_blocks();
const std::vector<TelemetryBlock>& ubnt_telemetry_addresses();
