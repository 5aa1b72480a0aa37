// firewall/forward_chain.cpp: the FORWARD block of the filter section: isolation and the VPN
// kill switch, the jumps to upnp and lan2wan, web-content filtering, the LAN's own traffic,
// blocked ports, routing protocols, the second bridge, VPN pass-through, multicast, the queued
// port-forward accepts, triggers, the DMZ, the other interfaces, the final drop; then the
// schedules and the access-restriction chains, and the trigger_out chain.
#include "boot/boot.h"
#include "firewall/access_rules.h"
#include "firewall/fields.h"
#include "firewall/generation.h"
#include "firewall/rules.h"
#include "platform/router/board.h"
#include "platform/system/log.h"
#include "platform/net/net.h"
#include "platform/store/nvram.h"
#include "platform/router/router_state.h"
#include "platform/system/text.h"

namespace {

// Some rule blocks web hosts or URL words, or is on: established traffic then passes lan2wan
// first, so a rule coming into force also cuts the connections already open.
bool restricted()
{
	// A rule's host or URL list counts even when the rule itself is switched off, because the
	// lists are read before its status. The answer only moves the established accept, so a
	// needless true costs a longer path through the chain and blocks nothing.
	for (int n = 1; n <= kAccessRules; n++) {
		if (!nvram_nget("filter_web_host%d", n).empty() || !nvram_nget("filter_web_url%d", n).empty())
			return true;
		std::string rule = nvram_nget("filter_rule%d", n);
		if (rule.starts_with("$STAT:1") || rule.starts_with("$STAT:2"))
			return true;
	}
	return false;
}

// Whatever is not exactly "off" counts as on, so the closing drop goes missing only when the
// setting says so.
bool filter_on() { return !nvram_match("filter", "off"); }

// An interface setting as a rule takes it; "" (logged) when it is not an interface name.
std::string ifname_setting(const char* key)
{
	std::string v = nvram_safe_get(key);
	// An empty setting comes back without a log line, so callers have to test for "" before they
	// put the name in a rule.
	if (v.empty() || valid_rule_ifname(v))
		return v;
	log_skipped(key, v, "not an interface name");
	return "";
}

// Guards the rules that print the LAN address and mask. The file is loaded in one restore, so one
// malformed address would get every rule in it refused, not just its own line.
bool lan_net_valid(const Generation& g) { return valid_addr(g.lan_ipaddr) && valid_addr(g.lan_netmask); }

std::vector<std::string> checked_others(const Generation& g)
{
	std::vector<std::string> out;
	for (const auto& i : other_interfaces(g))
		if (valid_rule_ifname(i))
			out.push_back(i);
	return out;
}

bool isolated(const std::string& ifname) { return nvram_nmatch("1", "%s_isolation", ifname.c_str()); }

// These drops come before any accept in the chain, the established one included. The kill switch
// blocks all forwarding out of the WAN interface; isolation blocks only NEW connections into the
// LAN subnet, so replies to the LAN still pass.
void killswitch_and_isolation(const Generation& g, const std::vector<std::string>& others)
{
	if (is_on("openvpncl_enable") && is_on("openvpncl_killswitch") &&
	    !nvram_match("openvpncl_spbr", "1")) {
		add_forward("-o %s -j %s", g.wan_if.c_str(), drop_target);
		kr_loginfo("openvpn", "General Killswitch for OpenVPN enabled via Firewall");
	}
	if (!lan_net_valid(g))
		return;
	for (const auto& i : others)
		if (isolated(i))
			add_forward("-i %s -d %s/%s -m state --state NEW -j %s", i.c_str(),
			            g.lan_ipaddr.c_str(), g.lan_netmask.c_str(), drop_target);
}

void blocked_ports(const Generation& g)
{
	// Fields are protocol, first port and last port. An entry with both, 6000 and 6010 gives two
	// drops, tcp and udp, each with --dport 6000:6010. Incomplete or disabled entries are passed
	// over silently, malformed ones are logged.
	for (const auto& word : list_entries(nvram_safe_get("filter_port"))) {
		auto proto = getentrybyidx(word, 0), first = getentrybyidx(word, 1),
		     last = getentrybyidx(word, 2);
		if (!proto || !first || !last || *proto == "disable")
			continue;
		if (!valid_proto(*proto) || !valid_port(*first) || !valid_port(*last)) {
			log_skipped("filter_port", word, "not a port range");
			continue;
		}
		for (const char* p : {"tcp", "udp"})
			if (*proto == p || *proto == "both")
				add_forward("-i %s -p %s --dport %s:%s -j %s", g.lan_if.c_str(), p,
				            first->c_str(), last->c_str(), drop_target);
	}
}

void routing_protocols()
{
	if (nvram_match("wk_mode", "ospf")) {
		add_forward("-p ospf -j %s", accept_target);
	} else if (nvram_match("wk_mode", "bgp")) {
		// Either BGP peer may open the session, so port 179 can be at the source or the
		// destination end.
		add_forward("-p tcp --sport 179 -j %s", accept_target);
		add_forward("-p tcp --dport 179 -j %s", accept_target);
	} else if (nvram_match("wk_mode", "olsr")) {
		add_forward("-p udp --dport 698 -j %s", accept_target);
		add_forward("-p udp --sport 698 -j %s", accept_target);
	}
}

void second_bridge(const Generation& g)
{
	if (!is_on("wl0_br1_enable"))
		return;
	// Mode 1 accepts everything from br0 to br1 and only replies the other way; mode 2 is the
	// mirror image. No drop is added here, so a packet matching neither rule goes on down the
	// chain.
	if (nvram_match("wl0_br1_nat", "1")) {
		add_forward("-i br0 -o br1 -j %s", accept_target);
		add_forward("-o br0 -i br1 -m state --state ESTABLISHED,RELATED -j %s", accept_target);
	} else if (nvram_match("wl0_br1_nat", "2")) {
		add_forward("-o br0 -i br1 -j %s", accept_target);
		add_forward("-i br0 -o br1 -m state --state ESTABLISHED,RELATED -j %s", accept_target);
	} else {
		add_forward("-i br1 -o br0 -j %s", accept_target);
	}
	if (!g.wan_if.empty())
		add_forward("-i br1 -o %s -j %s", g.wan_if.c_str(), accept_target);
}

void vpn_passthrough(const Generation& g)
{
	if (nvram_states("pptp_pass"))
		start_vpn_modules();
	if (!filter_on() || g.wan_if.empty())
		return;
	const char* wan = g.wan_if.c_str();
	if (is_on("pptp_pass") && lan_net_valid(g)) {
		int bits = getmask(g.lan_netmask);
		add_forward("-o %s -s %s/%d -p tcp --dport %d -j %s", wan, g.lan_ipaddr.c_str(), bits, 1723,
		            accept_target);
		add_forward("-o %s -s %s/%d -p gre -j %s", wan, g.lan_ipaddr.c_str(), bits, accept_target);
	}
	if (is_off("pptp_pass"))
		add_forward("-o %s -p tcp --dport %d -j %s", wan, 1723, drop_target);
	if (is_off("l2tp_pass"))
		add_forward("-o %s -p udp --dport %d -j %s", wan, 1701, drop_target);
	if (is_off("ipsec_pass"))
		add_forward("-o %s -p udp --dport %d -j %s", wan, 500, drop_target);
}

void multicast(const Generation& g)
{
	std::string tvnic = ifname_setting("tvnicfrom");
	bool vdsl = is_on("dtag_vlan8") && is_on("wan_vdsl");
	bool tunnel = (nvram_match("wan_proto", "pptp") || nvram_match("wan_proto", "l2tp") ||
	               nvram_match("wan_proto", "pppoe_dual")) &&
	              is_on("pptp_iptv") && !tvnic.empty();
	if (doMultiCast() <= 0)
		return;
	// The two cases differ when tvnicfrom is empty: tunnel is then false and the WAN interface is
	// used, while vdsl yields an empty name and no rule is written.
	std::string in = vdsl || tunnel ? tvnic : g.wan_if;
	if (!in.empty())
		add_forward("-i %s -p udp --destination %s -j %s", in.c_str(), "224.0.0.0/4", accept_target);
}

void triggers_in(const Generation& g, const std::string& to)
{
	if (g.wan_if.empty())
		return;
	// Only the TRIGGER rule depends on kernel support; the jump to trigger_out below is written
	// either way.
	if (feature_or_note(NfFeature::Trigger))
		add_forward("-i %s -o %s -j TRIGGER --trigger-type in", g.wan_if.c_str(), to.c_str());
	add_forward("-i %s -j trigger_out", to.c_str());
}

void other_interfaces_forward(const Generation& g, const std::vector<std::string>& others)
{
	for (const auto& i : others) {
		if (isolated(i)) {
			// Must precede the accept of NEW connections from the LAN at the end of the chain,
			// which would otherwise let this traffic through.
			add_forward("-i br0 -o %s -m state --state NEW -j %s", i.c_str(), drop_target);
			// A raw line because it belongs to INPUT, not FORWARD. With -I it goes ahead of the
			// INPUT rules already in place, so an isolated network still reaches the proxy port on
			// the router.
			if (is_on("privoxy_transp_enable") && lan_net_valid(g))
				add_raw_line("-I INPUT -i %s -d %s/%s -p tcp --dport 8118 -j %s", i.c_str(),
				             g.lan_ipaddr.c_str(), g.lan_netmask.c_str(), accept_target);
		}
		if (g.wan_if.empty())
			continue;
		if (feature_or_note(NfFeature::Trigger))
			add_forward("-i %s -o %s -j TRIGGER --trigger-type in", g.wan_if.c_str(), i.c_str());
		add_forward("-i %s -j trigger_out", i.c_str());
		// Names no destination, so it relies on the isolation drops at the top of the chain having
		// already caught connections into the LAN.
		add_forward("-i %s -m state --state NEW -j %s", i.c_str(), accept_target);
	}
}

} // namespace

// The first rule that decides a packet wins, so the order of the calls below is the policy itself;
// moving one changes what is blocked.
bool build_forward_rules(const Generation& g)
{
	// Decides which of two places gets the established accept: before the upnp and lan2wan jumps,
	// or after them and the web-content rule. Exactly one is written.
	bool restrictions = restricted();
	auto others = checked_others(g);
	const char* lan = g.lan_if.c_str();
	killswitch_and_isolation(g, others);
	if (!restrictions)
		add_forward("-m state --state RELATED,ESTABLISHED -j %s", accept_target);
	add_forward("-j upnp");
	if (is_on("dtag_vlan8") && is_on("wan_vdsl"))
		if (std::string tv = ifname_setting("tvnicfrom"); !tv.empty()) {
			add_forward("-i %s -j %s", tv.c_str(), accept_target);
			add_forward("-o %s -j %s", tv.c_str(), accept_target);
		}
	if (!g.gateway)
		add_forward("-m state --state INVALID -j %s", drop_target);
	for (const auto& i : others)
		if (iface_is_routed(i) && nvram_nmatch("1", "%s_nat", i.c_str()))
			add_forward("-i %s -j lan2wan", i.c_str());
	add_forward("-j lan2wan");
	if (filter_on() && g.webfilter_flags != 0 && !g.wan_if.empty()) {
		insmod_once("ipt_webstr");
		if (feature_or_note(NfFeature::Webstr))
			add_forward("-i %s -o %s -p tcp -m webstr --content %d -j %s", lan, g.wan_if.c_str(),
			            g.webfilter_flags, reject_target);
	}
	if (restrictions)
		add_forward("-m state --state RELATED,ESTABLISHED -j %s", accept_target);
	// Comes before the lockdown and the blocked ports, so neither touches traffic that stays on
	// the LAN interface.
	add_forward("-i %s -o %s -j %s", lan, lan, accept_target);
	// Drops whatever the LAN sends that nothing above accepted, so later accepts for traffic
	// entering from the LAN no longer take effect.
	if (is_on("pptpd_lockdown"))
		add_forward("-i %s -j %s", lan, drop_target);
	if (filter_on())
		blocked_ports(g);
	routing_protocols();
	second_bridge(g);
	vpn_passthrough(g);
	multicast(g);
	// The queued text is passed as an argument, not as the format, so a percent sign in it is not
	// interpreted.
	if (std::string queued = take_forward_accept_rules(); !queued.empty())
		add_raw_line("%s", queued.c_str());
	triggers_in(g, g.lan_if);
	if (g.dmz_active)
		add_forward("-o %s -d %s %s -j %s", lan, g.dmz_host.c_str(), kTranslated, accept_target);
	other_interfaces_forward(g, others);
	add_forward("-i %s -m state --state NEW -j %s", lan, accept_target);
	add_bridge_rules(g.wan_if, "FORWARD", 1);
	// With the filter off there is no closing drop, and unmatched packets fall to the chain's
	// policy.
	if (filter_on())
		add_forward("-j %s", drop_target);
	// A failure here is only remembered: the remaining chains are still written, and
	// start_firewall loads the rules before it reports -1.
	bool ok = write_schedules(local_time());
	write_group_chains(g.lan_prefix);
	add_port_triggers(nvram_safe_get("port_trigger"));
	return ok;
}
