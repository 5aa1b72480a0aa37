// firewall/firewall.h: the IPv4 firewall (rule generation and load), its lock, and the fast path.
//
// Implemented in firewall/firewall.cpp, firewall/lock.cpp and firewall/sfe.cpp.
#pragma once

// The rule set: generate /tmp/.ipt from the settings, load it with one iptables-restore under
// the firewall lock and restart what builds on it. The restore replaces each table in one step,
// so there is never a moment without rules. 0 when the kernel took the whole file; -1 when it
// refused it (the refused file is kept as /tmp/.ipt.failed, the rules loaded before stay or the
// last good file is loaded again, see firewall/load.h) or the file could not be written. The
// failure is logged and told on standard error.
int start_firewall();
// Empties the tables (the user asked for a router without rules).
int stop_firewall();
// A stop followed by a start, with nothing emptied in between: the start's restore replaces
// the tables the stop would have flushed (the raw table included).
int restart_firewall();
// The steps of a stop that do not touch the rule tables, for callers that regenerate the rules
// afterwards (a lease event, the WAN's restart): the old rules stay in force until the next
// start of this process replaces them whole, raw table included. When no start follows, the
// old rules stay, which keeps the router closed.
int stop_firewall_keep_rules();
// True after stop_firewall_keep_rules until the next load: the next restore replaces the
// mangle table whole, so nothing needs to be deleted from it one by one before.
bool firewall_reload_pending();

// The IPv6 filter rules (firewall/firewall6.cpp): the three built-in chains of the IPv6 filter
// table replaced in one ip6tables-restore, and the IPv4 inserts the tunnels need. Nothing unless
// ipv6_enable is "1"; the stop leaves the rules in force. -1 when the IPv6 rules were refused.
int start_firewall6();
int stop_firewall6();

// /tmp/.fw_lock: serialises every process that rewrites the IPv4 rule set. A lock the kernel
// releases when its holder ends; a live holder is waited for (at most
// kFirewallLockWaitSeconds, then the caller gives up and changes nothing). Nested calls of one
// process go on under the lock they hold. Released with unlock_firewall().
constexpr int kFirewallLockWaitSeconds = 120;
bool lock_firewall();
void unlock_firewall();

// The fast path (setting sfe): 1 the shortcut forwarding engine, 2 /proc/ctf, else off.
int start_sfe();
int stop_sfe();

// Traffic shaping on the WAN side (wshaper_*, svqos_*): the queueing trees, the marks of the
// mangle table and the client classes. start_qos is the last step of a firewall start.
int start_qos();
int stop_qos();

// The schedule routines of the access restrictions: "filter add|del N" puts rule N's jump from
// lan2wan in force or out of force (from cron); filtersync judges every schedule at once.
int main_filter(int argc, char** argv);
int main_filtersync(int argc, char** argv);
