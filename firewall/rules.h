// firewall/rules.h: the rule file of one generation, built in memory, and its line writers.
//
// Lines are collected in order; the section a line lands in (mangle, nat, filter) is decided
// only by when it is written. Each writer adds its prefix and one blank, the formatted text
// and a newline. A prefixed line that holds a control character (a value that slipped past
// its field check) is left out and logged: iptables-restore would read it as more than one
// rule.
//
// Implemented in firewall/rules.cpp.
#pragma once

#include <string>
#include <string_view>

constexpr const char* kRuleFile = "/tmp/.ipt";

void rules_reset();              // empties the file text and the queued forward rules
const std::string& rules_text(); // the file as written so far

void append_rule(const char* prefix, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void add_prerouting(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void add_postrouting(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void add_forward(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void add_input(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void add_chain_rule(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void add_raw_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void add_raw_text(std::string_view text); // add_raw_line("%s", text) without the formatting

// forward_accept_rules: complete filter-table lines (each ending in a newline) queued by the
// port forwards and written as one block at their place in the FORWARD chain.
void queue_forward_rule(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string take_forward_accept_rules(); // the queue, emptied

// The match of an accept for a forward or remote management: only connections that a DNAT rule
// of the nat table translated, never packets a WAN host routes straight to a LAN address.
constexpr const char* kTranslated = "-m conntrack --ctstate DNAT";

// The verdicts generated rules jump to, fixed once per generation from log_level.
extern const char* drop_target;
extern const char* accept_target;
extern const char* reject_target;
void set_verdict_targets(int log_level);
