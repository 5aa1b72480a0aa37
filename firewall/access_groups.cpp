// firewall/access_groups.cpp: the chains grp_N: whom rule N concerns (MAC addresses, addresses
// and ranges, ports, optionally only on chosen interfaces) and where its traffic goes (a drop,
// or advgrp_N for the chosen services).
#include <cstdlib>

#include "firewall/access_rules.h"
#include "firewall/cidr.h"
#include "firewall/fields.h"
#include "firewall/generation.h"
#include "firewall/rules.h"
#include "platform/router/board.h"
#include "platform/router/lan_query.h"
#include "platform/store/nvram.h"
#include "platform/router/router_state.h"
#include "platform/system/text.h"

namespace {

// The word of a rule's address list as an address: a host number after the LAN prefix, or a
// full address. "" when it is neither.
std::string group_address(const std::string& prefix, const std::string& word)
{
	std::string addr = word.find('.') == std::string::npos ? prefix + word : word;
	return valid_addr(addr) ? addr : "";
}

// The blocks of one word of filter_ip_grp: a range of full addresses or host numbers
// ("192.168.1.5-20" completes the second from the first), or a single host number.
std::vector<std::string> address_blocks(const std::string& prefix, int n, const std::string& word)
{
	std::string setting = strprintf("filter_ip_grp%d", n);
	size_t dash = word.find('-');
	if (dash == std::string::npos) {
		// A word that atoi reads as 0 yields no block and no log line.
		if (atoi(word.c_str()) == 0)
			return {};
		if (!valid_host_number(word) || !valid_addr(prefix + word)) {
			log_skipped(setting, word, "not a host number");
			return {};
		}
		return {prefix + word};
	}
	std::string a = word.substr(0, dash), b = word.substr(dash + 1);
	bool a_dot = a.find('.') != std::string::npos, b_dot = b.find('.') != std::string::npos;
	// "0-0" must be caught before the prefix is added, or it would pass on as a range of the LAN's
	// own .0 address.
	if (!a_dot && !b_dot && atoi(a.c_str()) == 0 && atoi(b.c_str()) == 0)
		return {};
	if (a_dot && !b_dot)
		b = get_complete_ip(a, b);
	std::string first = group_address(prefix, a), last = group_address(prefix, b);
	if (first.empty() || last.empty()) {
		log_skipped(setting, word, "not an address range");
		return {};
	}
	// The same empty range written as full addresses.
	if (first == "0.0.0.0" && last == "0.0.0.0")
		return {};
	// A range rarely fits one CIDR block: .5 to .20 splits at best into .5, .6-.7, .8-.15, .16-.19
	// and .20, and each block gets rules of its own.
	return words(range_to_cidr_list(first, last));
}

// An empty result means no restriction by interface; per_interface then writes a single rule
// without -i.
std::vector<std::string> rule_interfaces(int n, const std::string& field)
{
	std::vector<std::string> out;
	if (field.empty() || field == "Any")
		return out;
	for (const auto& ifname : words(field)) {
		if (valid_rule_ifname(ifname))
			out.push_back(ifname);
		else
			log_skipped(strprintf("filter_rule%d", n), ifname, "not an interface name");
	}
	return out;
}

// One rule of grp_N for each interface, or one for all.
template <class Write> void per_interface(const std::vector<std::string>& ifs, Write write)
{
	// The text handed to write is either empty or ends in a blank, because the rule formats put it
	// directly before the next option.
	if (ifs.empty())
		write(std::string());
	for (const auto& i : ifs)
		write("-i " + i + " ");
}

void mac_rules(int n, const std::vector<std::string>& ifs, const std::string& target)
{
	std::string macs = nvram_nget("filter_mac_grp%d", n);
	if (macs.empty())
		return;
	insmod_once("ipt_mac xt_mac");
	for (const auto& mac : words(macs)) {
		if (!is_mac_text(mac)) {
			log_skipped(strprintf("filter_mac_grp%d", n), mac, "not a MAC address");
			continue;
		}
		per_interface(ifs, [&](const std::string& in) {
			add_chain_rule("grp_%d %s-m mac --mac-source %s -j %s", n, in.c_str(), mac.c_str(),
			               target.c_str());
			// The source match covers what the machine sends; frames going to it are matched only
			// where this feature check passes.
			if (feature_or_note(NfFeature::MacDestination))
				add_chain_rule("grp_%d %s-m mac --mac-destination %s -j %s", n, in.c_str(),
				               mac.c_str(), target.c_str());
		});
	}
}

void port_rules(int n, const std::vector<std::string>& ifs, const std::string& target)
{
	for (const auto& word : list_entries(nvram_nget("filter_dport_grp%d", n))) {
		auto proto = getentrybyidx(word, 0), first = getentrybyidx(word, 1),
		     last = getentrybyidx(word, 2);
		// Disabled entries leave before validation, so their ports are not logged as bad.
		if (!proto || !first || !last || *proto == "disable")
			continue;
		if (!valid_proto(*proto) || !valid_port(*first) || !valid_port(*last)) {
			log_skipped(strprintf("filter_dport_grp%d", n), word, "not a port range");
			continue;
		}
		// iptables accepts --dport only together with a protocol, so "both" becomes a tcp and a
		// udp rule; on two interfaces that makes four rules.
		for (const char* p : {"tcp", "udp"}) {
			if (*proto != p && *proto != "both")
				continue;
			per_interface(ifs, [&](const std::string& in) {
				add_chain_rule("grp_%d %s-p %s --dport %s:%s -j %s", n, in.c_str(), p,
				               first->c_str(), last->c_str(), target.c_str());
			});
		}
	}
}

} // namespace

// Cuts one field out of a rule's text: from "$STAT:1$IF:br0" the key "$STAT:" gives "1", and the
// last field runs to the end of the text. The limit counts a terminator as a C buffer would, so 15
// keeps at most 14 characters; it must be at least 1. A missing key and an empty field both give
// "".
std::string rule_field(std::string_view rule, std::string_view key, size_t limit)
{
	size_t at = rule.find(key);
	if (at == std::string_view::npos)
		return "";
	std::string_view v = rule.substr(at + key.size());
	v = v.substr(0, v.find('$'));
	return std::string(v.substr(0, limit - 1));
}

void add_group_addresses(const std::string& prefix, int n, const std::vector<std::string>& ifs,
                         const std::string& target)
{
	for (const auto& word : words(nvram_nget("filter_ip_grp%d", n)))
		for (const auto& block : address_blocks(prefix, n, word))
			per_interface(ifs, [&](const std::string& in) {
				// Source and destination each get a rule, so traffic from the block and traffic to
				// it both reach the target.
				add_chain_rule("grp_%d %s-s %s -j %s", n, in.c_str(), block.c_str(),
				               target.c_str());
				add_chain_rule("grp_%d %s-d %s -j %s", n, in.c_str(), block.c_str(),
				               target.c_str());
			});
}

void write_group_chains(const std::string& lan_prefix)
{
	for (int n = 1; n <= kAccessRules; n++) {
		std::string rule = nvram_nget("filter_rule%d", n);
		std::string stat = rule_field(rule, "$STAT:", 15);
		if (stat.empty())
			continue;
		auto ifs = rule_interfaces(n, rule_field(rule, "$IF:", 40));
		std::string target;
		// Status 2 sends rule 5 to advgrp_5, while rule 14 drops under status 2 just as under
		// status 1. Any other status writes nothing for the rule.
		if (stat == "1" || (stat == "2" && n == 14))
			target = drop_target;
		else if (stat == "2")
			target = strprintf("advgrp_%d", n);
		else
			continue;
		// MAC, address and port rules each jump on their own, so a packet needs to match just one
		// of them to reach the target.
		mac_rules(n, ifs, target);
		add_group_addresses(lan_prefix, n, ifs, target);
		port_rules(n, ifs, target);
		add_group_services(n);
	}
	// Runs once after the loop, even when no rule was active.
	end_group_services();
}
