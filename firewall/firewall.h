// firewall/firewall.h: the IPv4 firewall (rule generation and load), its lock, and the fast path.
//
// Implemented in firewall/firewall.cpp, firewall/lock.cpp and firewall/sfe.cpp.
#pragma once

// The rule set: generate /tmp/.ipt from the settings, load it with one iptables-restore under
// the firewall lock and restart what builds on it. 0 when the kernel took the whole file, -1
// when it refused it (the refused file is kept as /tmp/.ipt.failed beside /tmp/.ipt.last).
int start_firewall();
int stop_firewall();

// /tmp/.fw_lock: serialises every process that rewrites the IPv4 rule set. Waits at most 10 s
// for a holder, then takes the lock over. Released with unlock_firewall().
void lock_firewall();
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
