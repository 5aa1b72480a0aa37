// firewall/access_services.cpp: the chains advgrp_N: the services a rule blocks (from the
// services database), the peer-to-peer protocols, and the web hosts and URL words.
#include <algorithm>
#include <cctype>

#include "firewall/access_rules.h"
#include "firewall/fields.h"
#include "firewall/generation.h"
#include "firewall/rules.h"
#include "platform/router/board.h"
#include "platform/store/nvram.h"
#include "platform/net/qos.h"
#include "platform/router/services_db.h"
#include "platform/system/text.h"

namespace {

constexpr std::string_view kSeparator = "<&nbsp;>";
constexpr size_t kMaxServiceName = 1023;
constexpr size_t kMaxWebWord = 255;
// iptables-restore refuses a parameter (a quoted text) of 1024 bytes or more.
constexpr size_t kMaxParameter = 1000;

constexpr const char* kP2pOptions[] = {"edk",  "dc",    "gnu",  "kazaa", "bit",   "apple",
                                       "soul", "winmx", "ares", "mute",  "waste", "xdcc"};

// nDPI matches of the peer-to-peer group, as "[-p tcp ]-m ndpi --proto NAME".
constexpr const char* kP2pNdpi[] = {
        "-m ndpi --proto bittorrent",        "-m ndpi --proto edonkey",
        "-p tcp -m ndpi --proto applejuice", "-p tcp -m ndpi --proto directconnect",
        "-m ndpi --proto fasttrack",         "-m ndpi --proto gnutella",
        "-p tcp -m ndpi --proto openft"};

// Layer-7 matches of the peer-to-peer group, each after the chain name (the first with two
// blanks, as the rule has always been written).
constexpr const char* kP2pLayer7[] = {
        " -p tcp -m layer7 --l7proto ares",     "-m layer7 --l7proto audiogalaxy",
        "-p tcp -m layer7 --l7proto bearshare", "-m layer7 --l7proto edonkey",
        "-m layer7 --l7proto freenet",          "-m layer7 --l7proto gnucleuslan",
        "-m layer7 --l7proto goboogy",          "-m layer7 --l7proto hotline",
        "-p tcp -m layer7 --l7proto mute",      "-p tcp -m layer7 --l7proto napster",
        "-p tcp -m layer7 --l7proto soribada",  "-m layer7 --l7proto tesla"};

// What one generation's rules share: the services database, read once, and the DNS server's
// telemetry flags, each written once at the end with the value the last rule left.
struct GroupServices {
	std::vector<ServiceEntry> db;
	bool loaded = false;
	// Bare pointers, not copies: whatever is passed to set_flag must live until
	// end_group_services, as string literals do.
	std::vector<std::pair<const char*, const char*>> flags;
};

GroupServices& shared()
{
	static GroupServices s;
	return s;
}

// Queues a value instead of storing it, with one entry per key, so a later call replaces an
// earlier one. Keys are compared as text, not by address.
void set_flag(const char* key, const char* value)
{
	for (auto& f : shared().flags)
		if (std::string_view(f.first) == key) {
			f.second = value;
			return;
		}
	shared().flags.emplace_back(key, value);
}

const std::vector<ServiceEntry>& services_db()
{
	auto& s = shared();
	// A separate flag, because a database that parses to nothing would look unread and be built
	// again for every rule.
	if (!s.loaded) {
		s.db = parse_services_database(build_services_database());
		s.loaded = true;
	}
	return s.db;
}

// The pieces of a list ended by "<&nbsp;>"; with `last_too` a final piece without it counts.
std::vector<std::string> pieces(std::string_view list, bool last_too)
{
	std::vector<std::string> out;
	while (!list.empty()) {
		size_t end = list.find(kSeparator);
		// "a<&nbsp;>b" gives "a" and "b" with last_too, but only "a" without it. Two separators in
		// a row give an empty piece, which callers have to expect.
		if (end == std::string_view::npos) {
			if (last_too)
				out.emplace_back(list);
			break;
		}
		out.emplace_back(list.substr(0, end));
		list = list.substr(end + kSeparator.size());
	}
	return out;
}

// The ports text of a database entry as --dport takes it: a port or "first:last".
bool dport_text(const std::string& ports)
{
	// "5060:5061" is checked as two separate ports, "5060" as one.
	size_t colon = ports.find(':');
	if (colon == std::string::npos)
		return valid_port(ports);
	return valid_port(ports.substr(0, colon)) && valid_port(ports.substr(colon + 1));
}

// Text that stays inside a double-quoted argument of a rule line.
bool quotable(std::string_view s)
{
	// The cast matters where char is signed: bytes from 0x80 up would be negative and count as
	// control characters, so UTF-8 text would be refused.
	for (char c : s)
		if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '"' || c == '\\' || c == '#')
			return false;
	return true;
}

// Every name other than "windows-telemetry" takes the second branch, so the caller must let
// through only the two telemetry names.
void telemetry_rules(int n, const ServiceEntry& e)
{
	if (e.name == "windows-telemetry") {
		set_flag("dnsmasq_ms_telemetry", "1");
		for (const auto& b : windows_telemetry_blocks())
			add_chain_rule("advgrp_%d -d %d.%d.%d.%d/%d -j %s", n, b.a, b.b, b.c, b.d, b.prefix,
			               drop_target);
	} else {
		set_flag("dnsmasq_ubnt_telemetry", "1");
		for (const auto& b : ubnt_telemetry_addresses())
			add_chain_rule("advgrp_%d -d %d.%d.%d.%d -j %s", n, b.a, b.b, b.c, b.d, drop_target);
	}
}

// Adds the rules for entries recognised by content: l7, dpi and p2p. Other protocols match no
// branch and add nothing here. Where the kernel lacks the needed match, the rule is left out
// rather than written and failing later.
void content_rule(int n, const ServiceEntry& e)
{
	// The name is pasted unquoted into the rule line, so it has to be a single plain word.
	if (!is_plain_word(e.name)) {
		log_skipped("filter_services", e.name, "not a protocol name");
		return;
	}
	if (e.proto == "l7" && feature_or_note(NfFeature::Layer7)) {
		std::string name = e.name;
		// Only the layer7 name is lowered; nDPI gets the name as the database spells it. The
		// lambda takes unsigned char because tolower is undefined for negative values other than
		// EOF.
		std::transform(name.begin(), name.end(), name.begin(),
		               [](unsigned char c) { return std::tolower(c); });
		insmod_once("ipt_layer7 xt_layer7");
		add_chain_rule("advgrp_%d -m layer7 --l7proto %s -j %s", n, name.c_str(), drop_target);
	} else if (e.proto == "dpi" && feature_or_note(NfFeature::Ndpi)) {
		insmod_once("xt_ndpi");
		add_chain_rule("advgrp_%d -m ndpi --proto %s -j %s", n, e.name.c_str(), drop_target);
	} else if (e.proto == "p2p") {
		std::string option = p2p_option(e.name);
		// An empty option means there is no ipp2p switch for this name, so there is nothing to
		// write.
		if (option.empty() || !feature_or_note(NfFeature::Ipp2p))
			return;
		insmod_once("ipt_ipp2p xt_ipp2p");
		add_chain_rule("advgrp_%d -m ipp2p --%s -j %s", n, option.c_str(), drop_target);
		// BitTorrent gets a second rule through nDPI where that is available, on top of the ipp2p
		// one.
		if (option == "bit" && feature_or_note(NfFeature::Ndpi)) {
			insmod_once("xt_ndpi");
			add_chain_rule("advgrp_%d -m ndpi --proto bittorrent -j %s", n, drop_target);
		}
	}
}

bool telemetry_service(const ServiceEntry& e)
{
	return e.name == "windows-telemetry" || e.name == "ubnt-telemetry";
}

void entry_rules(int n, const ServiceEntry& e)
{
	// A telemetry entry's rules come from its address table; its ports "0:0" name no port.
	if (telemetry_service(e) && e.ports == "0:0") {
		set_flag("dnsmasq_telemetry", "0");
		telemetry_rules(n, e);
		return;
	}
	bool ports = e.proto == "tcp" || e.proto == "udp" || e.proto == "both";
	if (ports && !dport_text(e.ports)) {
		log_skipped("filter_services", e.name, "not a port or port range");
		return;
	}
	if (e.proto == "tcp" || e.proto == "both")
		add_chain_rule("advgrp_%d -p tcp --dport %s -j %s", n, e.ports.c_str(), drop_target);
	if (e.proto == "udp" || e.proto == "both")
		add_chain_rule("advgrp_%d -p udp --dport %s -j %s", n, e.ports.c_str(), drop_target);
	if (e.proto == "icmp")
		add_chain_rule("advgrp_%d -p icmp -j %s", n, drop_target);
	set_flag("dnsmasq_telemetry", "0");
	if (telemetry_service(e)) {
		telemetry_rules(n, e);
		return;
	}
	content_rule(n, e);
}

// Covers the same group with up to three independent matches: ipp2p, nDPI and layer7. Each is
// asked for separately, so a kernel that lacks one still gets the rules of the others.
void p2p_group(int n)
{
	insmod_once("ipt_layer7 xt_layer7 ipt_ipp2p xt_ipp2p");
	if (feature_or_note(NfFeature::Ipp2p))
		for (const char* option : kP2pOptions)
			add_chain_rule("advgrp_%d -m ipp2p --%s -j %s", n, option, drop_target);
	insmod_once("xt_ndpi");
	if (feature_or_note(NfFeature::Ndpi))
		for (const char* match : kP2pNdpi)
			add_chain_rule("advgrp_%d %s -j %s", n, match, drop_target);
	if (feature_or_note(NfFeature::Layer7))
		for (const char* match : kP2pLayer7)
			add_chain_rule("advgrp_%d %s -j %s", n, match, drop_target);
}

// The setting's text as webstr arguments: the whole text when it fits in one parameter of
// iptables-restore (at most kMaxParameter bytes), else split after separators into parts that
// each fit; a single word that does not fit is left out (logged).
std::vector<std::string> webstr_parts(const std::string& setting, const std::string& value)
{
	if (value.size() <= kMaxParameter)
		return {value};
	std::vector<std::string> parts;
	std::string part;
	std::string_view rest = value;
	while (!rest.empty()) {
		size_t end = rest.find(kSeparator);
		size_t len = end == std::string_view::npos ? rest.size() : end + kSeparator.size();
		std::string_view word = rest.substr(0, len);
		rest.remove_prefix(len);
		if (word.size() > kMaxParameter) {
			log_skipped(setting, word, "a word longer than one rule can hold");
			continue;
		}
		if (part.size() + word.size() > kMaxParameter) {
			parts.push_back(part);
			part.clear();
		}
		part += word;
	}
	if (!part.empty())
		parts.push_back(part);
	return parts;
}

// The webstr rule on the whole setting (in parts when it is long), then one string rule per word.
void web_rules(int n, const char* setting_fmt, const char* webstr_option)
{
	std::string setting = strprintf(setting_fmt, n);
	std::string value = nvram_safe_get(setting);
	if (value.empty())
		return;
	insmod_once("ipt_webstr");
	if (!quotable(value)) {
		log_skipped(setting, value, "holds a quote, backslash, '#' or control character");
		return;
	}
	if (feature_or_note(NfFeature::Webstr))
		for (const auto& part : webstr_parts(setting, value))
			add_chain_rule("advgrp_%d -p tcp -m webstr --%s \"%s\" -j %s", n, webstr_option,
			               part.c_str(), reject_target);
	for (auto word : pieces(value, false)) {
		if (word.size() > kMaxWebWord) {
			log_skipped(setting, word, "longer than 255 bytes");
			continue;
		}
		if (word.find("https://") != std::string::npos)
			word = word.substr(8);
		add_chain_rule("advgrp_%d -p tcp -m string --string \"%s\" --algo bm --from 1 --to 600 -j %s",
		               n, word.c_str(), reject_target);
	}
}

} // namespace

void add_group_services(int n)
{
	// The resets come before the services are read: a telemetry service chosen by this rule can
	// then raise its flag to 1 again.
	set_flag("dnsmasq_ms_telemetry", "0");
	set_flag("dnsmasq_ubnt_telemetry", "0");
	const auto& db = services_db();
	for (const auto& wanted : pieces(nvram_nget("filter_port_grp%d", n), true)) {
		if (wanted.empty() || wanted.size() > kMaxServiceName)
			continue;
		// The loop goes on after a match, so several database entries under one name all get their
		// rules.
		for (const auto& e : db)
			if (e.name == wanted)
				entry_rules(n, e);
	}
	if (nvram_nmatch("1", "filter_p2p_grp%d", n))
		p2p_group(n);
	web_rules(n, "filter_web_host%d", "host");
	web_rules(n, "filter_web_url%d", "url");
}

void end_group_services()
{
	auto& s = shared();
	// Compared first, so a flag that already has its value causes no write.
	for (const auto& [key, value] : s.flags)
		if (nvram_safe_get(key) != value)
			nvram_set(key, value);
	// Clears loaded along with the data, so the next generation reads the services database afresh
	// and starts without queued flags.
	s = GroupServices();
}
