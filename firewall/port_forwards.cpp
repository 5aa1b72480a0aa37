// firewall/port_forwards.cpp: forwards from the WAN into the LAN: one-to-one addresses, the
// UPnP daemon's stored forwards, single ports, port ranges, and the port triggers.
//
// Every field is checked before it reaches a rule: the UPnP entries are written by any host of
// the LAN, the others by whoever has the web interface.
#include <string>
#include <utility>

#include "firewall/fields.h"
#include "firewall/generation.h"
#include "firewall/rules.h"
#include "platform/net/net.h"
#include "platform/store/nvram.h"
#include "platform/router/router_state.h"
#include "platform/system/text.h"

namespace {

constexpr int kUpnpForwards = 50; // forward_port0..49 are read
// Far more slots are cleared than read, so entries stored at index 50 and above go as well.
constexpr int kUpnpSlots = 1000;  // forward_port0..999 are cleared

// Filled only by one_to_one_entries, so both strings have passed valid_addr and can go into rules
// as they are.
struct OneToOne {
	std::string external, internal;
};

// The counted entries of forward_ip, in order: fields 0 to 3 present, not "off", addresses valid.
std::vector<OneToOne> one_to_one_entries()
{
	std::vector<OneToOne> out;
	for (const auto& word : list_entries(nvram_safe_get("forward_ip"))) {
		auto state = getentrybyidx(word, 1);
		auto ext = getentrybyidx(word, 2);
		auto in = getentrybyidx(word, 3);
		// Field 0 only has to be present, its text is not used. The presence tests come first
		// because *state may not be read from an empty optional.
		if (!getentrybyidx(word, 0) || !state || !ext || !in || *state == "off")
			continue;
		// A bad address is logged and costs only its own entry; the rest of the list still counts.
		if (!valid_addr(*ext) || !valid_addr(*in)) {
			log_skipped("forward_ip", word, "not an address");
			continue;
		}
		out.push_back({*ext, *in});
	}
	return out;
}

// Callers try "tcp" and "udp" in turn, so an entry with "both" answers true twice and gets one set
// of rules for each protocol.
bool takes(std::string_view proto, const char* p) { return proto == p || proto == "both"; }

// The text up to the first of seps, moved past it; nullopt when no separator follows.
std::optional<std::string_view> cut(std::string_view& rest, std::string_view seps)
{
	// When no separator is found, rest stays as it was, so a failed cut consumes nothing.
	size_t at = rest.find_first_of(seps);
	if (at == std::string_view::npos)
		return std::nullopt;
	std::string_view part = rest.substr(0, at);
	rest.remove_prefix(at + 1);
	return part;
}

// Without a dash find gives npos and the whole text is returned: "5000-5010" becomes "5000", "80"
// stays "80".
std::string_view first_port(std::string_view part) { return part.substr(0, part.find('-')); }

// Holds copies, not views, so it outlives the text it was parsed from. The fields are only split
// here; add_upnp_forward checks them before they reach a rule.
struct UpnpEntry {
	std::string ext, ip, port, proto, state;
};

// "ext>ip:port:proto:state:description" (":" or "," after the port and the protocol).
std::optional<UpnpEntry> parse_upnp(std::string_view value)
{
	std::string_view rest = value;
	auto ext = cut(rest, ">");
	// Each cut runs only if the one before it found its separator, so testing proto at the end
	// covers all four.
	auto ip = ext ? cut(rest, ":") : std::nullopt;
	auto port = ip ? cut(rest, ":,") : std::nullopt;
	auto proto = port ? cut(rest, ":,") : std::nullopt;
	if (!proto)
		return std::nullopt;
	// The state needs no separator after it: with none, the whole remainder is taken. An entry
	// that ends after the protocol has an empty state, which the caller does not treat as "off".
	std::string_view state = rest.substr(0, rest.find_first_of(":,"));
	return UpnpEntry{std::string(first_port(*ext)), std::string(*ip), std::string(first_port(*port)),
	                 std::string(*proto), std::string(state)};
}

// Why a forward_spec entry is no port forward, field by field; "" when it is one.
std::string spec_fault(const std::string& proto, const std::string& ext, const std::string& ip,
                       const std::string& port, const std::string& source)
{
	// The checks run in field order and the first one that fails supplies the text for the log.
	if (!valid_proto(proto))
		return "not tcp, udp or both";
	if (std::string why = port_fault(ext); !why.empty())
		return "external " + why;
	if (!valid_addr(ip))
		return "the target is not an address";
	if (std::string why = port_fault(port); !why.empty())
		return "target " + why;
	// An empty source is valid and means that the forward is open to every source.
	if (!source.empty() && !valid_addr_or_net(source))
		return "the source is not an address or network";
	return "";
}

// Turns one parsed entry into a DNAT rule and an accept rule per protocol. The key serves only to
// log the stored text when the entry is refused.
void add_upnp_forward(const Generation& g, const char* key, const UpnpEntry& e)
{
	if (!valid_port(e.ext) || !valid_port(e.port) || !valid_addr(e.ip) || !valid_proto(e.proto)) {
		log_skipped(key, nvram_safe_get(key), "not a port forward");
		return;
	}
	int host = get_single_ip(e.ip, 3);
	// Hosts 0 and 255 are passed over without a log line.
	if (host == 0 || host == 255)
		return;
	// e.ip was checked above, but the address used in the rules is a new one, so it is checked
	// again with the prefix in front.
	if (!valid_addr(g.lan_prefix + std::to_string(host))) {
		log_skipped(key, nvram_safe_get(key), "the LAN address is not usable");
		return;
	}
	const char* ifname = g.wan_if.empty() ? "br0" : g.wan_if.c_str();
	for (const char* p : {"tcp", "udp"}) {
		if (!takes(e.proto, p))
			continue;
		add_prerouting("-i %s -p %s -d %s --dport %s -j DNAT --to-destination %s%d:%s", ifname, p,
		               g.wan_ip.c_str(), e.ext.c_str(), g.lan_prefix.c_str(), host, e.port.c_str());
		// DNAT has already rewritten the packet when the filter table sees it, so this rule
		// matches the LAN host and the inner port. For 8080 forwarded to port 80 it has to say 80.
		queue_forward_rule("-A upnp -p %s -m %s -d %s%d --dport %s %s -j %s\n", p, p,
		                   g.lan_prefix.c_str(), host, e.port.c_str(), kTranslated, accept_target);
	}
}

void clear_upnp_forwards()
{
	// The request is removed along with the slots, so the next add_upnp_forwards reads forwards
	// again instead of clearing once more.
	nvram_unset("upnp_clear");
	for (int i = 0; i < kUpnpSlots; i++)
		nvram_unset(strprintf("forward_port%d", i));
	nvram_set("forward_cur", "0");
}

// One protocol of one forward_spec entry.
void add_spec_forward(const Generation& g, const char* p, const std::string& source, const std::string& ext,
                      const std::string& ip, const std::string& port)
{
	// An empty source needs its own format without "-s", since the option cannot stand without an
	// address.
	bool any = source.empty();
	if (any)
		add_prerouting("-p %s -m %s -d %s --dport %s -j DNAT --to-destination %s:%s", p, p,
		               g.wan_ip.c_str(), ext.c_str(), ip.c_str(), port.c_str());
	else
		add_prerouting("-p %s -m %s -s %s -d %s --dport %s -j DNAT --to-destination %s:%s", p, p,
		               source.c_str(), g.wan_ip.c_str(), ext.c_str(), ip.c_str(), port.c_str());
	// With dual access a second DNAT rule takes the same port on the physical WAN device, matched
	// by interface and not by the WAN address.
	if (g.dual_access && !g.physical_wan.empty())
		add_prerouting("-i %s -p %s -m %s --dport %s -j DNAT --to-destination %s:%s",
		               g.physical_wan.c_str(), p, p, ext.c_str(), ip.c_str(), port.c_str());
	// A forward to the router itself is let in by INPUT, any other through FORWARD.
	bool self = ip == g.lan_ipaddr;
	// The two formats of each pair take the same arguments in the same order and must stay that
	// way. Both match the target address and port, as DNAT comes before the filter table.
	if (any)
		queue_forward_rule(self ? "-I INPUT -p %s -m %s -d %s --dport %s %s -j %s\n"
		                        : "-A FORWARD -p %s -m %s -d %s --dport %s %s -j %s\n",
		                   p, p, ip.c_str(), port.c_str(), kTranslated, accept_target);
	else
		queue_forward_rule(self ? "-I INPUT -p %s -m %s -s %s -d %s --dport %s %s -j %s\n"
		                        : "-A FORWARD -p %s -m %s -s %s -d %s --dport %s %s -j %s\n",
		                   p, p, source.c_str(), ip.c_str(), port.c_str(), kTranslated,
		                   accept_target);
}

// Two ports of a range, in order.
bool port_pair(std::string& first, std::string& last)
{
	// std::stoi throws on text that is no number, so both ports must pass valid_port first.
	if (!valid_port(first) || !valid_port(last))
		return false;
	// Compared as numbers, because as text "900" would sort after "1000". The swap changes the
	// caller's strings: 6000 and 5000 come back as 5000 and 6000.
	if (std::stoi(first) > std::stoi(last))
		std::swap(first, last);
	return true;
}

// Unlike the other kinds of forward, a disabled range still has an effect: with on false it adds a
// drop rule for the target.
void add_range_forward(const Generation& g, const char* p, bool on, const std::string& target,
                       const std::string& first, const std::string& last)
{
	const char* t = target.c_str();
	if (on) {
		// The destination names no port, so each packet keeps its own, and the accept rule below
		// can match the same range.
		add_prerouting("-p %s -d %s --dport %s:%s -j DNAT --to-destination %s", p, g.wan_ip.c_str(),
		               first.c_str(), last.c_str(), t);
		const char* phys = g.physical_wan.c_str();
		bool dual = g.dual_access && !g.physical_wan.empty();
		if (dual && std::string_view(p) == "tcp")
			add_prerouting("-i %s -p tcp --dport %s:%s -j DNAT --to-destination %s", phys,
			               first.c_str(), last.c_str(), t);
		else if (dual)
			add_prerouting("-i %s -p udp -m udp --dport %s:%s -j DNAT --to-destination %s", phys,
			               first.c_str(), last.c_str(), t);
		queue_forward_rule("-A FORWARD -p %s -m %s -d %s --dport %s:%s %s -j %s\n", p, p, t,
		                   first.c_str(), last.c_str(), kTranslated, accept_target);
		return;
	}
	// A disabled range whose target is the DMZ host stays reachable through the DMZ.
	if (g.dmz_active && target == g.dmz_host)
		return;
	// The TCP drop matches the source ports, as it always has.
	if (std::string_view(p) == "tcp")
		queue_forward_rule("-A FORWARD -p tcp -m tcp -d %s --sport %s:%s -j %s\n", t, first.c_str(),
		                   last.c_str(), drop_target);
	else
		queue_forward_rule("-A FORWARD -p udp -m udp -d %s --dport %s:%s -j %s\n", t, first.c_str(),
		                   last.c_str(), drop_target);
}

} // namespace

// Mode 0 sets up the incoming side (alias address, DNAT, accept), any other mode the outgoing
// SNAT. A complete mapping needs a call for each.
void add_one_to_one_nat(const Generation& g, int mode)
{
	int n = 0;
	for (const auto& e : one_to_one_entries()) {
		if (mode == 0) {
			// n counts accepted entries only, so the aliases are numbered from 0 without gaps, for
			// example eth0:0 and eth0:1.
			std::string alias = strprintf("%s:%d", g.wan_if.c_str(), n);
			// The host mask gives the alias just this one address and no route to a network around
			// it.
			ifconfig(alias.c_str(), IFUP, e.external.c_str(), "255.255.255.255");
			add_prerouting("-i %s -d %s -j DNAT --to-destination %s", g.wan_if.c_str(),
			               e.external.c_str(), e.internal.c_str());
			queue_forward_rule("-A FORWARD -d %s %s -j %s\n", e.internal.c_str(), kTranslated,
			                   accept_target);
		} else {
			// Connections opened by the inner host leave with its external address, the
			// counterpart of the DNAT rule from mode 0.
			add_postrouting("-o %s -s %s -j SNAT --to-source %s", g.wan_if.c_str(),
			                e.internal.c_str(), e.external.c_str());
		}
		n++;
	}
}

void clear_one_to_one_aliases(const std::string& wan_if)
{
	// Counts every entry, also those that one_to_one_entries skips, so n is never below the number
	// of aliases made from the same list. It must run while forward_ip still holds the list the
	// aliases came from.
	size_t n = list_entries(nvram_safe_get("forward_ip")).size();
	for (size_t i = 0; i < n; i++)
		ifconfig(strprintf("%s:%zu", wan_if.c_str(), i).c_str(), IFUP, "0.0.0.0", nullptr);
}

void add_upnp_forwards(const Generation& g)
{
	if (!is_on("upnp_enable"))
		return;
	// A pending clear takes the place of this run: the slots are emptied and no forward is added.
	if (is_on("upnp_clear")) {
		clear_upnp_forwards();
		return;
	}
	for (int i = 0; i < kUpnpForwards; i++) {
		std::string key = strprintf("forward_port%d", i);
		// At most 1000 characters of a stored value are parsed.
		std::string value = nvram_safe_get(key).substr(0, 1000);
		auto e = parse_upnp(value);
		// An empty slot has no ">" and fails to parse, so gaps in the numbering are passed over
		// and do not end the loop.
		if (!e || e->state == "off")
			continue;
		add_upnp_forward(g, key.c_str(), *e);
	}
}

void add_spec_forwards(const Generation& g)
{
	for (const auto& word : list_entries(nvram_safe_get("forward_spec"))) {
		std::optional<std::string> f[7];
		for (int i = 0; i < 7; i++)
			f[i] = getentrybyidx(word, i);
		// Fields 0 to 5 are required. Field 6, the source, may be missing and then counts as
		// empty.
		if (!f[0] || !f[1] || !f[2] || !f[3] || !f[4] || !f[5] || *f[1] == "off")
			continue;
		std::string source = f[6].value_or("");
		if (std::string why = spec_fault(*f[2], *f[3], *f[4], *f[5], source); !why.empty()) {
			log_skipped("forward_spec", word, why.c_str());
			continue;
		}
		for (const char* p : {"tcp", "udp"})
			if (takes(*f[2], p))
				add_spec_forward(g, p, source, *f[3], *f[4], *f[5]);
	}
}

void add_range_forwards(const Generation& g, std::string_view list)
{
	for (const auto& word : list_entries(list)) {
		std::optional<std::string> f[6];
		for (int i = 0; i < 6; i++)
			f[i] = getentrybyidx(word, i);
		if (!f[0] || !f[1] || !f[2] || !f[3] || !f[4] || !f[5])
			continue;
		std::string target = *f[5];
		// The target may be a bare host number: with the prefix "192.168.1." the field "25"
		// becomes 192.168.1.25. A full address is kept.
		if (!sv_valid_ipaddr(target) && sv_valid_range(target, 1, 254))
			target = g.lan_prefix + target;
		// Copies, because port_pair may swap them.
		std::string first = *f[3], last = *f[4];
		if (!valid_proto(*f[2]) || !port_pair(first, last) || !valid_addr(target)) {
			log_skipped("forward_port", word, "not a port-range forward");
			continue;
		}
		// The state field is handed on and not used to skip the entry, since add_range_forward
		// turns "off" into drop rules.
		for (const char* p : {"tcp", "udp"})
			if (takes(*f[2], p))
				add_range_forward(g, p, *f[1] != "off", target, first, last);
	}
}

void add_port_triggers(std::string_view list)
{
	for (const auto& word : list_entries(list)) {
		std::optional<std::string> f[7];
		for (int i = 0; i < 7; i++)
			f[i] = getentrybyidx(word, i);
		if (!f[0] || !f[1] || !f[2] || !f[3] || !f[4] || !f[5] || !f[6] || *f[1] == "off")
			continue;
		std::string t1 = *f[3], t2 = *f[4], r1 = *f[5], r2 = *f[6];
		// t1 and t2 are the ports that set the trigger off, r1 and r2 the ports it relates; each
		// pair is put in order on its own.
		if (!valid_proto(*f[2]) || !port_pair(t1, t2) || !port_pair(r1, r2)) {
			log_skipped("port_trigger", word, "not a port trigger");
			continue;
		}
		// Asked only once a usable entry turns up. Without the feature no later entry could work
		// either, so the whole walk ends.
		if (!feature_or_note(NfFeature::Trigger))
			return;
		const std::string& p = *f[2];
		// "both" is not a protocol iptables accepts after -p, so it becomes one rule for tcp and
		// one for udp, each relating all protocols.
		if (p == "both") {
			for (const char* q : {"tcp", "udp"})
				add_chain_rule("trigger_out -p %s --dport %s:%s -j TRIGGER --trigger-type "
				               "out --trigger-proto all "
				               "--trigger-match %s-%s --trigger-relate %s-%s",
				               q, t1.c_str(), t2.c_str(), t1.c_str(), t2.c_str(), r1.c_str(),
				               r2.c_str());
			continue;
		}
		add_chain_rule("trigger_out -p %s -m %s --dport %s:%s -j TRIGGER --trigger-type out "
		               "--trigger-proto %s "
		               "--trigger-match %s-%s --trigger-relate %s-%s",
		               p.c_str(), p.c_str(), t1.c_str(), t2.c_str(), p.c_str(), t1.c_str(),
		               t2.c_str(), r1.c_str(), r2.c_str());
	}
}
