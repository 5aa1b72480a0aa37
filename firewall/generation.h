// firewall/generation.h: the values fixed for one generation of the rule file, and the blocks
// that write its sections.
//
// Implemented in firewall/generation.cpp and the section files firewall/mangle.cpp,
// firewall/nat.cpp, firewall/nat_redirects.cpp, firewall/port_forwards.cpp,
// firewall/source_nat.cpp, firewall/filter.cpp and firewall/forward_chain.cpp.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/net/netfilter.h"

struct Generation {
	std::string lan_if;      // lan_ifname
	std::string wan_if;      // the interface carrying the WAN's traffic
	std::string wan_ip;      // its address ("xxx.xxx.xxx.xxx" until known)
	std::string lan_ipaddr;  // as stored
	std::string lan_netmask; // as stored
	std::string lan_prefix;  // first three octets of lan_ipaddr and a dot, "xxx.xxx.xxx." if unreadable
	std::string iflist;      // the router's interfaces, blank-separated, in ifindex order
	int webfilter_flags = 0; // 4 cookies, 1 java, 2 activex, 8 proxy
	bool dmz_active = false;
	std::string dmz_host; // lan_prefix + dmz_ipaddr while dmz_active
	bool remote_web = false;
	bool remote_ssh = false;
	bool remote_telnet = false;
	int web_port = 80;        // the router's own web server port
	bool gateway = false;     // has_gateway()
	bool wan_active = false;  // wanactive(wan_ip)
	bool has_wan = false;     // a WAN is configured (up or not): its port is closed either way
	bool dual_access = false; // wan_dual_access()
	std::string physical_wan; // the dual-access link's own interface ("" when not a name)
	bool raw_in_file = false; // the file replaces the raw table too (a stop that kept the rules)
};

// Fixes every value from the settings and the running interfaces.
Generation fix_generation();
// The WAN interface the rules name (the physical one while a PPTP link has no address yet).
std::string firewall_wan_if();

// The three sections, in file order.
void write_mangle_section(const Generation& g);
void write_nat_section(const Generation& g);
// False when /tmp/.rule or /tmp/crontab could not be written (the rules are still complete).
bool write_filter_section(const Generation& g);

// The FORWARD chain and the access-restriction chains of the filter section, written after the
// INPUT and OUTPUT rules. False when the schedule files could not be written.
bool build_forward_rules(const Generation& g);

// Address translation (nat section).
void add_dns_redirect(const Generation& g, const std::string* wan);
void add_transparent_proxy(const Generation& g);
void add_remote_management(const Generation& g);
void add_one_to_one_nat(const Generation& g, int mode);
void add_upnp_forwards(const Generation& g);
void add_spec_forwards(const Generation& g);
void add_range_forwards(const Generation& g, std::string_view list);
void add_source_nat(const Generation& g);
void add_router_mode_nat(const Generation& g);
// Router mode without the fast path tracks no connection: raw PREROUTING -j NOTRACK.
bool router_mode_notrack(const Generation& g);
void clear_one_to_one_aliases(const std::string& wan_if);
// The trigger_out chain (filter section), from port_trigger.
void add_port_triggers(std::string_view list);

// Shared by the sections.
void add_bridge_rules(const std::string& wan_if, const char* chain, int forward);
bool iface_is_routed(std::string_view name);
bool wan_dual_access();
// The interfaces of the list other than the current WAN interface and lan_ifname.
std::vector<std::string> other_interfaces(const Generation& g);

// A rule that needs a board-only extension is written only when the extension is present; the
// features left out are logged once, in one line, at the end of the generation.
bool feature_or_note(NfFeature f);
std::string features_left_out(); // "TRIGGER layer7", "" when none

// "1" / "0" tests of a setting as decimal text; an unset key is neither.
bool is_on(std::string_view key);
bool is_off(std::string_view key);
