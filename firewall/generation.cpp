// firewall/generation.cpp: the values fixed for one generation and helpers every section uses.
#include "firewall/generation.h"

#include <cstdio>
#include <cstdlib>

#include "firewall/fields.h"
#include "firewall/rules.h"
#include "platform/system/log.h"
#include "platform/net/net.h"
#include "platform/store/nvram.h"
#include "platform/router/router_state.h"
#include "platform/system/text.h"
#include "platform/net/wireless_query.h"

namespace {

// Settings and live interface state become one Generation here, checked once so that the section
// writers can put its strings into rules. fix_generation must run first: the writers take its
// result by reference, and it clears the list of left-out features they share. While they work,
// feature_or_note adds to that list, and features_left_out returns it at the end. A refused value
// turns into an empty string or a placeholder and does not stop the generation.
std::string g_left_out; // features whose rules were left out in this generation

} // namespace

std::string firewall_wan_if()
{
	// A PPTP link without an address has no tunnel to name, so the rules name the interface below
	// it.
	if (nvram_match("wan_proto", "pptp") && nvram_empty("pptp_get_ip")) {
		if (auto sta = getSTA())
			return *sta;
		return nvram_safe_get("wan_ifname");
	}
	return safe_get_wan_face();
}

namespace {

// A port setting that enables its service only when it holds a port.
bool port_set(const char* key)
{
	std::string v = nvram_safe_get(key);
	// Empty and "0" mean switched off and stay silent; other text that is not a port is logged.
	if (v.empty() || v == "0")
		return false;
	if (!valid_port(v)) {
		log_skipped(key, v, "not a port");
		return false;
	}
	return true;
}

int lan_port_or(const char* key, int dflt)
{
	// Out-of-range numbers fall back as an unset port does: 70000 in https_lanport gives 443.
	int port = nvram_geti(key);
	return port > 0 && port <= 65535 ? port : dflt;
}

std::string lan_prefix_of(const std::string& lan_ipaddr)
{
	int a, b, c, d;
	if (sscanf(lan_ipaddr.c_str(), "%d.%d.%d.%d", &a, &b, &c, &d) == 4)
		return strprintf("%d.%d.%d.", a, b, c);
	return "xxx.xxx.xxx.";
}

bool dmz_host_valid(const Generation& g)
{
	std::string host = nvram_safe_get("dmz_ipaddr");
	// Needs g.lan_prefix filled in already, as the host number is judged as part of the whole
	// address.
	if (valid_host_number(host) && valid_addr(g.lan_prefix + host))
		return true;
	log_skipped("dmz_ipaddr", host, "not a host of the LAN");
	return false;
}

} // namespace

bool is_on(std::string_view key) { return nvram_match(key, "1"); }
bool is_off(std::string_view key) { return nvram_match(key, "0"); }

Generation fix_generation()
{
	Generation g;
	g.iflist = getIfLists();
	g.lan_if = nvram_safe_get("lan_ifname");
	// An empty name is accepted silently; only a wrong one is logged and cleared.
	if (!g.lan_if.empty() && !valid_rule_ifname(g.lan_if)) {
		log_skipped("lan_ifname", g.lan_if, "not an interface name");
		g.lan_if.clear();
	}
	g.wan_if = firewall_wan_if();
	if (!g.wan_if.empty() && !valid_rule_ifname(g.wan_if)) {
		log_skipped("wan_ifname", g.wan_if, "not an interface name");
		g.wan_if.clear();
	}
	g.wan_ip = get_wan_ipaddr();
	// Falls back to an address, not to "", so rules with "-d" keep their operand.
	if (!valid_addr(g.wan_ip)) {
		log_skipped("wan_ipaddr", g.wan_ip, "not an address");
		g.wan_ip = "0.0.0.0";
	}
	// A LAN address or netmask that is not one leaves out every rule that names it (the
	// rules then lack that word and are refused by the line writer), never the whole file.
	g.lan_ipaddr = nvram_safe_get("lan_ipaddr");
	if (!valid_addr(g.lan_ipaddr) || g.lan_ipaddr == "0.0.0.0") {
		log_skipped("lan_ipaddr", g.lan_ipaddr, "not an address");
		g.lan_ipaddr.clear();
	}
	g.lan_netmask = nvram_safe_get("lan_netmask");
	if (!valid_addr(g.lan_netmask) || getmask(g.lan_netmask) <= 0) {
		log_skipped("lan_netmask", g.lan_netmask, "not a netmask");
		g.lan_netmask.clear();
	}
	g.lan_prefix = g.lan_ipaddr.empty() ? "xxx.xxx.xxx." : lan_prefix_of(g.lan_ipaddr);
	// Each filter has its own bit, so the sum is unambiguous: cookies and proxy give 4 + 8 = 12.
	g.webfilter_flags = (is_on("block_cookie") ? 4 : 0) + (is_on("block_java") ? 1 : 0) +
	                    (is_on("block_activex") ? 2 : 0) + (is_on("block_proxy") ? 8 : 0);
	g.gateway = has_gateway();
	// gateway and lan_prefix must be set before this. The host check comes last, so a bad host is
	// logged only when the DMZ is wanted. With prefix "192.168.1." and host 50, dmz_host becomes
	// 192.168.1.50.
	g.dmz_active = g.gateway && is_on("dmz_enable") && !nvram_empty("dmz_ipaddr") &&
	               !nvram_match("dmz_ipaddr", "0") && dmz_host_valid(g);
	if (g.dmz_active)
		g.dmz_host = g.lan_prefix + nvram_safe_get("dmz_ipaddr");
	g.remote_web = is_on("remote_management") && port_set("http_wanport");
	// SSH needs a valid port on both sides, as its redirect names sshd_port; telnet's goes to the
	// fixed port 23.
	g.remote_ssh = is_on("remote_mgt_ssh") && port_set("sshd_wanport") && is_on("sshd_enable") &&
	               port_set("sshd_port");
	g.remote_telnet = is_on("remote_mgt_telnet") && port_set("telnet_wanport") && is_on("telnetd_enable");
	g.web_port = is_on("remote_mgt_https") ? lan_port_or("https_lanport", 443)
	                                       : lan_port_or("http_lanport", 80);
	g.wan_active = wanactive(g.wan_ip);
	g.has_wan = !nvram_match("wan_proto", "disabled");
	g.dual_access = wan_dual_access();
	g.physical_wan = nvram_safe_get(nvram_empty("wan_ifname") ? "wan_ifname2" : "wan_ifname");
	if (!valid_rule_ifname(g.physical_wan))
		g.physical_wan.clear();
	g_left_out.clear();
	return g;
}

bool iface_is_routed(std::string_view name)
{
	return nvram_nmatch("0", "%.*s_bridged", static_cast<int>(name.size()), name.data()) ||
	       isbridge(name);
}

bool wan_dual_access()
{
	if (nvram_match("wan_proto", "pppoe_dual"))
		return true;
	return (nvram_match("wan_proto", "pptp") || nvram_match("wan_proto", "l2tp")) &&
	       is_on("wan_dualaccess");
}

std::vector<std::string> other_interfaces(const Generation& g)
{
	// Compares with the stored lan_ifname, not g.lan_if, which is empty after a refused name.
	std::string wan = safe_get_wan_face();
	std::string lan = nvram_safe_get("lan_ifname");
	std::vector<std::string> out;
	for (auto& ifname : words(g.iflist))
		if (ifname != wan && ifname != lan)
			out.push_back(ifname);
	return out;
}

void add_bridge_rules(const std::string& wan_if, const char* chain, int forward)
{
	for (const auto& word : list_entries(nvram_safe_get("bridges"))) {
		auto bridge = getentrybyidx(word, 0);
		if (!bridge)
			return;
		if (!valid_rule_ifname(*bridge)) {
			log_skipped("bridges", word, "not an interface name");
			continue;
		}
		if (!ifexists(*bridge))
			continue;
		std::string ip = nvram_nget("%s_ipaddr", bridge->c_str());
		std::string mask = nvram_nget("%s_netmask", bridge->c_str());
		// Writing the rules also brings the bridge up, with its address only when both address and
		// netmask are usable.
		if (valid_addr(ip) && valid_addr(mask) && ip != "0.0.0.0" && mask != "0.0.0.0")
			ifconfig(bridge->c_str(), IFUP, ip.c_str(), mask.c_str());
		else
			ifconfig(bridge->c_str(), IFUP, nullptr, nullptr);
		// With forward set the chain is ignored, unless there is no WAN interface to name.
		if (forward && !wan_if.empty())
			add_forward("-i %s -o %s -j %s", bridge->c_str(), wan_if.c_str(), accept_target);
		else if (std::string_view(chain) == "OUTPUT")
			add_chain_rule("%s -o %s -j %s", chain, bridge->c_str(), accept_target);
		else
			add_chain_rule("%s -i %s -j %s", chain, bridge->c_str(), accept_target);
	}
}

bool feature_or_note(NfFeature f)
{
	if (nf_has(f))
		return true;
	std::string name = nf_feature_name(f);
	bool seen = false;
	// Whole words are compared, so a feature needed by several rules is listed once.
	for (const auto& w : words(g_left_out))
		seen = seen || w == name;
	if (!seen)
		strspcattach(g_left_out, name);
	return false;
}

std::string features_left_out() { return g_left_out; }
