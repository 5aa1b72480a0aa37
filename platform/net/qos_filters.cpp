// platform/net/qos_filters.cpp: the netfilter side of the QoS library: the matches of a service and
// the rules that mark a client's services into the client's classes.
#include <algorithm>
#include <cctype>

#include "platform/router/board.h"
#include "platform/net/netfilter.h"
#include "platform/net/qos.h"
#include "platform/system/text.h"

namespace {

// Turns a service record into iptables match lists and wraps each one into a rule that marks a
// client's packets with the class for the service's level. The three add_client functions differ
// only in the head they build, which is a chain, a client match and the test for unclassified
// traffic. mark_service then loads the modules, asks service_matches for the matches and adds one
// rule per match to the caller's batch. Extensions that are not available produce no rule and are
// reported through the missing string.
struct P2pName {
	const char* service;
	const char* option;
};

// Several services may share an option, as gnutella and bearshare do; the names must be lower case
// because p2p_option lowers its input before comparing.
constexpr P2pName kP2pNames[] = {
        {"bittorrent", "bit"},   {"edonkey", "edk"},   {"gnutella", "gnu"},     {"ares", "ares"},
        {"applejuice", "apple"}, {"bearshare", "gnu"}, {"directconnect", "dc"}, {"kazaa", "kazaa"},
        {"mute", "mute"},        {"soulseek", "soul"}, {"waste", "waste"},      {"winmx", "winmx"},
        {"xdcc", "xdcc"},
};

bool has(const std::string& type, const char* word) { return type.find(word) != std::string::npos; }

// The feature is there, or its name goes into *missing (once).
bool usable(NfFeature f, std::string* missing)
{
	if (nf_has(f))
		return true;
	if (missing) {
		std::string name = nf_feature_name(f);
		// The same service is matched again for each chain and direction, so without this search a
		// name would be repeated in the list.
		auto listed = words(*missing);
		if (std::find(listed.begin(), listed.end(), name) == listed.end())
			strspcattach(*missing, name);
	}
	return false;
}

void port_rules(std::vector<Argv>& out, const char* proto, const std::string& ports)
{
	// Two rules are needed because matches within one rule must all hold: port 53 should match as
	// destination or as source, not only as both.
	for (const char* dir : {"--dport", "--sport"})
		out.push_back({"-p", proto, "-m", proto, dir, ports});
}

Argv joined(Argv head, const Argv& match, const Argv& tail)
{
	head.insert(head.end(), match.begin(), match.end());
	head.insert(head.end(), tail.begin(), tail.end());
	return head;
}

// Each match of the service, between `head` (chain and client match) and the mark of the
// client's class for the service's level.
void mark_service(DualRuleBatch& ipt, const QosService& s, unsigned base, const Argv& head,
                  std::string* missing)
{
	// Modules go first, since nf_has looks for their extensions in the kernel's lists while the
	// matches are built.
	load_service_modules(s);
	// With base 200 and level 100 the offset is 5, so the class is 205 and the mark
	// 0xcd00/0xfff00.
	unsigned cls = base + static_cast<unsigned>(qos_level_offset(s.level));
	Argv tail{"-j", "MARK", "--set-mark", qos_nfmark(cls)};
	for (const auto& m : service_matches(s, missing))
		ipt.add(joined(head, m, tail));
}

// Gives 0x0/0xfff00, so only the class field must be zero and other mark bits are ignored. MARK
// does not end the chain, so this test is what lets the first matching service keep the packet.
Argv unclassified() { return {"-m", "mark", "--mark", qos_nfmark(0)}; }

} // namespace

std::string p2p_option(std::string_view name)
{
	std::string lower(name);
	std::transform(lower.begin(), lower.end(), lower.begin(),
	               [](unsigned char c) { return std::tolower(c); });
	for (const auto& p : kP2pNames)
		if (lower == p.service)
			return p.option;
	return "";
}

void load_service_modules(const QosService& s)
{
	if (has(s.type, "l7"))
		insmod_once("ipt_layer7 xt_layer7");
	if (has(s.type, "dpi"))
		insmod_once("xt_ndpi");
	if (has(s.type, "p2p") && !p2p_option(s.name).empty())
		insmod_once("ipt_ipp2p xt_ipp2p");
}

std::vector<Argv> service_matches(const QosService& s, std::string* missing)
{
	std::vector<Argv> out;
	if (has(s.type, "udp") || has(s.type, "both"))
		port_rules(out, "udp", s.data);
	if (has(s.type, "tcp") || has(s.type, "both"))
		port_rules(out, "tcp", s.data);
	if (has(s.type, "l7") && usable(NfFeature::Layer7, missing)) {
		out.push_back({"-m", "layer7", "--l7proto", s.name});
	}
	if (has(s.type, "dpi") && usable(NfFeature::Ndpi, missing)) {
		out.push_back({"-m", "ndpi", "--proto", s.name});
	}
	if (has(s.type, "p2p")) {
		std::string option = p2p_option(s.name);
		// An unknown name returns before usable is asked, so it adds nothing to the missing list.
		if (option.empty() || !usable(NfFeature::Ipp2p, missing))
			return out;
		out.push_back({"-p", "tcp", "-m", "ipp2p", "--" + option});
		// Bittorrent gets two further layer7 rules, but only when ipp2p is usable as well.
		if (option == "bit" && usable(NfFeature::Layer7, missing)) {
			out.push_back(
			        {"-m", "length", "--length", "0:550", "-m", "layer7", "--l7proto", "bt"});
			out.push_back({"-m", "layer7", "--l7proto", "bt2"});
		}
	}
	return out;
}

void add_client_mac_srvfilter(DualRuleBatch& ipt, const QosService& s, unsigned base, const std::string& mac,
                              std::string* missing)
{
	mark_service(ipt, s, base,
	             joined({"-A", "FILTER_IN", "-m", "mac", "--mac-source", mac}, unclassified(), {}),
	             missing);
}

void add_client_ip_srvfilter(DualRuleBatch& ipt, const QosService& s, unsigned base, const std::string& addr,
                             std::string* missing)
{
	// Two chains times two directions make four passes, so a "both" service with its four port
	// matches adds sixteen rules.
	for (const char* chain : {"FILTER_OUT", "FILTER_IN"})
		for (const char* dir : {"-s", "-d"})
			mark_service(ipt, s, base, joined({"-A", chain, dir, addr}, unclassified(), {}),
			             missing);
}

void add_client_dev_srvfilter(DualRuleBatch& ipt, const QosService& s, unsigned base,
                              const std::string& chain, std::string* missing)
{
	mark_service(ipt, s, base, joined({"-A", chain}, unclassified(), {}), missing);
}
