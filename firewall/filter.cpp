// firewall/filter.cpp: the filter section: declarations, brute-force limiting, the INPUT and
// OUTPUT chains, the FORWARD block, and the log chains last.
#include <string>

#include "firewall/fields.h"
#include "firewall/generation.h"
#include "firewall/rules.h"
#include "platform/store/nvram.h"
#include "platform/router/router_state.h"
#include "platform/system/text.h"
#include "platform/net/wireless_query.h"

namespace {

// Writes the filter table in the order iptables-restore reads it: chain declarations, rules, then
// COMMIT. write_filter_section picks one of three rule sets from the WAN state, the filter setting
// and gateway mode, and hands forwarding to build_forward_rules. The first terminating rule a
// packet matches decides, so the order of the calls is part of the policy: limits stand before the
// accepts they guard, exceptions before their drops, and the general drop ends INPUT. The built-in
// chains have the policy ACCEPT, so whatever no rule catches gets through.
constexpr const char* kFilterHeader =
        "*filter\n:INPUT ACCEPT [0:0]\n:FORWARD ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]\n"
        ":logaccept - [0:0]\n:logdrop - [0:0]\n:logreject - [0:0]\n"
        ":trigger_out - [0:0]\n:upnp - [0:0]\n:lan2wan - [0:0]";
constexpr int kGroups = 20;
constexpr const char* kLogOptions = "--log-tcp-sequence --log-tcp-options --log-ip-options";

void write_header()
{
	add_raw_line("%s", kFilterHeader);
	// Both chains of each number are declared even when no rule uses them, because a jump to a
	// chain that does not exist is refused, and set_rule_state inserts jumps to grp_N later, while
	// the firewall is running.
	for (int n = 1; n <= kGroups; n++) {
		add_raw_line(":grp_%d - [0:0]", n);
		add_raw_line(":advgrp_%d - [0:0]", n);
	}
}

// The general switch log_enable must be on as well as the one for the kind of packet.
bool logging(const char* what) { return is_on("log_enable") && is_on(what); }

// A source passes while it makes fewer than 4 attempts in 60 seconds, then one a minute.
void write_brute_force_chain()
{
	// The jumps to logbrute are each written under one of these four settings. A new jump under
	// another setting must be added here too, or it would name an undeclared chain.
	if (!is_on("limit_telnet") && !is_on("limit_pptp") && !is_on("limit_ssh") && !is_on("limit_ftp"))
		return;
	add_raw_line(":logbrute - [0:0]");
	add_chain_rule("logbrute -m recent --set --name BRUTEFORCE --rsource");
	// The --set rule above has already counted this packet. With attempts at 0, 10, 20 and 30
	// seconds, the first three return to INPUT, where the accept rule follows; the fourth makes
	// the hit count 4 and falls through to the limit below.
	add_chain_rule("logbrute -m recent ! --update --seconds 60 --hitcount 4 --name BRUTEFORCE --rsource "
	               "-j RETURN");
	// The limit match keeps one count for this rule, shared by the sources that get this far.
	add_chain_rule("logbrute -m limit --limit 1/min --limit-burst 1 -j RETURN");
	if (logging("log_dropped"))
		add_chain_rule("logbrute -j LOG --log-prefix \"[DROP BRUTEFORCE] : \" --log-tcp-options "
		               "--log-ip-options");
	add_chain_rule("logbrute -j %s", drop_target);
}

// A port setting as it goes into a rule; "" (the rule is left out) when it is not a port.
std::string port_setting(const char* key)
{
	std::string v = nvram_safe_get(key);
	// An empty setting is not logged; callers leave the rule out for it just as for a bad port.
	if (v.empty())
		return v;
	if (!valid_port(v)) {
		log_skipped(key, v, "not a port");
		return "";
	}
	return v;
}

// Interfaces of a list setting that are interface names; the others are logged and left out.
std::vector<std::string> interface_words(const char* key)
{
	std::vector<std::string> out;
	for (auto& w : list_entries(nvram_safe_get(key))) {
		if (valid_rule_ifname(w))
			out.push_back(w);
		else
			log_skipped(key, w, "not an interface name");
	}
	return out;
}

// Row 25: isolation and routed interfaces, also written when the WAN is down.
void write_other_interfaces(const Generation& g)
{
	for (const auto& ifname : other_interfaces(g)) {
		const char* i = ifname.c_str();
		// DHCP and DNS to the router are let in before the drop of new connections. The accept for
		// a routed interface comes after that drop, so it does not reopen an isolated one.
		if (nvram_nmatch("1", "%s_isolation", i)) {
			add_input("-i %s -p udp --dport 67 -j %s", i, accept_target);
			add_input("-i %s -p udp --dport 53 -j %s", i, accept_target);
			add_input("-i %s -p tcp --dport 53 -j %s", i, accept_target);
			add_input("-i %s -m state --state NEW -j %s", i, drop_target);
		}
		if (iface_is_routed(ifname))
			add_input("-i %s -j %s", i, accept_target);
	}
}

void write_vpn_input(const Generation& g)
{
	const char* wan = g.wan_if.c_str();
	const char* lan = g.lan_if.c_str();
	if (is_on("pptpd_enable") || is_on("pptpd_client_enable") || nvram_match("wan_proto", "pptp")) {
		// PPTP needs both its control connection on TCP 1723 and GRE, protocol 47, which carries
		// the tunnelled data.
		add_input("-i %s -p tcp --dport %d -j %s", wan, 1723, accept_target);
		add_input("-i %s -p 47 -j %s", wan, accept_target);
		// These rules come before the accept for new LAN connections in write_input_rules, so the
		// drop wins over it. Connections already established were accepted at the top of INPUT.
		if (is_on("pptpd_lockdown")) {
			add_input("-i %s -p udp --sport 67 --dport 68 -j %s", lan, accept_target);
			add_input("-i %s -j %s", lan, drop_target);
		}
	}
	if (is_on("proftpd_enable") && is_on("proftpd_wan")) {
		if (std::string port = port_setting("proftpd_port"); !port.empty()) {
			// The limit has to precede the accept: a packet that logbrute returns goes on to the
			// next rule, while one accepted first would never be counted.
			if (is_on("limit_ftp"))
				add_input("-i %s -p tcp --dport %s -j logbrute", wan, port.c_str());
			add_input("-i %s -p tcp --dport %s -j %s", wan, port.c_str(), accept_target);
		}
	}
	if (is_on("openvpn_enable")) {
		std::string proto = nvram_safe_get("openvpn_proto");
		// A bad or empty port leaves out the port rule alone; the tunnel interface rules below are
		// still written.
		std::string port = port_setting("openvpn_port");
		if ((proto == "udp" || proto == "udp4") && !port.empty())
			add_input("-i %s -p udp --dport %s -j %s", wan, port.c_str(), accept_target);
		if ((proto == "tcp-server" || proto == "tcp4-server") && !port.empty())
			add_input("-i %s -p tcp --dport %s -j %s", wan, port.c_str(), accept_target);
		if (nvram_match("openvpn_tuntap", "tun")) {
			// The format appends the 2 to the name, so the rule reads "-i tun2".
			add_input("-i %s2 -j %s", "tun", accept_target);
			add_forward("-i %s2 -j %s", "tun", accept_target);
		}
	}
}

void write_routing_input(const Generation& g)
{
	const char* wan = g.wan_if.c_str();
	// UDP port 520 is RIP, the routing protocol whose updates these rules admit or drop.
	if (g.wan_active && !is_off("dr_wan_rx"))
		add_input("-p udp -i %s --dport %d -j %s", wan, 520, accept_target);
	if (!is_off("dr_lan_rx"))
		add_input("-p udp -i %s --dport %d -j %s", g.lan_if.c_str(), 520, accept_target);
	// Written ahead of the accept for no_firewall_if interfaces, which would otherwise let these
	// packets in.
	for (const auto& ifname : interface_words("no_route_if"))
		add_input("-p udp -i %s --dport %d -j %s", ifname.c_str(), 520, drop_target);
	// Protocol 41 is IPv6 carried inside IPv4.
	if (is_on("ipv6_enable"))
		add_input("-i %s -p 41 -j %s", wan, accept_target);
	if (nvram_match("wk_mode", "ospf"))
		add_input("-i %s -p ospf -j %s", wan, accept_target);
	if (nvram_match("wk_mode", "bgp"))
		add_input("-i %s -p tcp --dport 179 -j %s", wan, accept_target);
	if (nvram_match("wk_mode", "olsr"))
		add_input("-i %s -p udp --dport 698 -j %s", wan, accept_target);
	// br1 is opened only when the radio's br1_enable is 1 and its br1_nat is neither 1 nor 2.
	for (const char* radio : {"wl0", "wl1"})
		if (nvram_nmatch("1", "%s_br1_enable", radio) && !nvram_nmatch("1", "%s_br1_nat", radio) &&
		    !nvram_nmatch("2", "%s_br1_nat", radio))
			add_input("-i br1 -j %s", accept_target);
}

void write_management_input(const Generation& g)
{
	const char* wan = g.wan_if.c_str();
	const char* lan_ip = g.lan_ipaddr.c_str();
	// Only connections the nat table translated from the WAN address: a host on the WAN segment
	// routing packets straight to the LAN address must not reach the management ports.
	if (g.remote_web)
		add_input("-i %s -p tcp -d %s --dport %d %s -j %s", wan, lan_ip, g.web_port, kTranslated,
		          accept_target);
	if (g.remote_ssh) {
		std::string port = nvram_safe_get("sshd_port");
		// As with FTP, the limit stands before the accept, and both carry the same match so that
		// they see the same connections.
		if (is_on("limit_ssh"))
			add_input("-i %s -p tcp -d %s --dport %s %s -j logbrute", wan, lan_ip, port.c_str(),
			          kTranslated);
		add_input("-i %s -p tcp -d %s --dport %s %s -j %s", wan, lan_ip, port.c_str(), kTranslated,
		          accept_target);
	}
	if (g.remote_telnet) {
		if (is_on("limit_telnet"))
			add_input("-i %s -p tcp -d %s --dport 23 %s -j logbrute", wan, lan_ip, kTranslated);
		add_input("-i %s -p tcp -d %s --dport 23 %s -j %s", wan, lan_ip, kTranslated, accept_target);
	}
}

void write_input_rules(const Generation& g)
{
	const char* wan = g.wan_if.c_str();
	// First among these rules, so replies and running connections skip the drops and limits below,
	// which then act mainly on new connections.
	add_input("-m state --state RELATED,ESTABLISHED -j %s", accept_target);
	if (is_on("dtag_vlan8") && is_on("wan_vdsl")) {
		std::string tv = nvram_safe_get("tvnicfrom");
		if (valid_rule_ifname(tv))
			add_input("-i %s -j %s", tv.c_str(), accept_target);
		else
			log_skipped("tvnicfrom", tv, "not an interface name");
	}
	// Must come before write_vpn_input, which writes the accept for port 1723.
	if (is_on("pptpd_enable") && is_on("limit_pptp"))
		add_input("-i %s -p tcp --dport %d -j logbrute", wan, 1723);
	if (nvram_match("wan_proto", "dhcp") || nvram_match("wan_proto", "dhcp_auth"))
		add_input("-i %s -p udp --sport 67 --dport 68 -j %s", wan, accept_target);
	write_vpn_input(g);
	write_routing_input(g);
	write_management_input(g);
	// block_wan selects the target, not whether the rule exists: with an active WAN, ICMP is
	// always decided here.
	if (g.wan_active)
		add_input("-i %s -p icmp -j %s", wan, is_on("block_wan") ? drop_target : accept_target);
	add_input("-i %s -p igmp -j %s", wan, doMultiCast() ? accept_target : drop_target);
	if (is_on("snmpd_enable") && is_off("block_snmp"))
		add_input("-i %s -p udp --dport 161 -j %s", wan, accept_target);
	if (is_on("vncr_enable") && !g.wan_if.empty()) {
		add_input("-p tcp -i %s --dport 5900 -j %s", wan, accept_target);
		add_input("-p tcp -i %s --dport 5500 -j %s", wan, accept_target);
	}
	if (is_off("block_ident"))
		add_input("-i %s -p tcp --dport %d -j %s", wan, 113, accept_target);
	// Names ACCEPT directly instead of accept_target, so loopback connections do not depend on how
	// accepted packets are treated.
	add_input("-i lo -m state --state NEW -j ACCEPT");
	add_input("-i %s -m state --state NEW -j %s", g.lan_if.c_str(), accept_target);
	for (const auto& ifname : interface_words("no_firewall_if"))
		add_input("-i %s -m state --state NEW -j %s", ifname.c_str(), accept_target);
	write_other_interfaces(g);
	add_bridge_rules(g.wan_if, "INPUT", 0);
	// Needed because INPUT's policy is ACCEPT. A rule appended to INPUT after this one would never
	// be reached.
	add_input("-j %s", drop_target);
}

void write_output_rules(const Generation& g)
{
	for (const char* radio : {"wl0", "wl1"})
		if (nvram_nmatch("1", "%s_br1_enable", radio) && !nvram_nmatch("1", "%s_br1_nat", radio) &&
		    !nvram_match("wl_br1_nat", "2"))
			add_chain_rule("OUTPUT -o br1 -j %s", accept_target);
	add_bridge_rules(g.wan_if, "OUTPUT", 0);
}

// Filter off or router mode: only the management ports whose remote access is off are closed.
void write_exposure_drops(const Generation& g)
{
	// Without an interface name, "-i" would take the next word as its argument.
	if (g.wan_if.empty())
		return;
	const char* wan = g.wan_if.c_str();
	if (!g.remote_web) {
		// An unusable http_wanport leaves out this one drop; the fixed ports below are still
		// closed.
		if (std::string port = port_setting("http_wanport"); !port.empty())
			add_input("-p tcp -i %s --dport %s -j %s", wan, port.c_str(), drop_target);
		add_input("-p tcp -i %s --dport 80 -j %s", wan, drop_target);
		add_input("-p tcp -i %s --dport 443 -j %s", wan, drop_target);
		add_input("-p tcp -i %s --dport 69 -j %s", wan, drop_target);
	}
	if (!g.remote_ssh)
		if (std::string port = port_setting("sshd_port"); !port.empty())
			add_input("-i %s -p tcp --dport %s -j %s", wan, port.c_str(), drop_target);
	if (!g.remote_telnet)
		add_input("-p tcp -i %s --dport 23 -j %s", wan, drop_target);
}

void write_log_chain(const char* setting, const char* rule, const char* prefix)
{
	// LOG does not end a packet's path, so the packet goes on to the rule written after it, which
	// decides its fate.
	if (logging(setting))
		add_chain_rule("%s -j LOG --log-prefix \"%s\" %s", rule, prefix, kLogOptions);
}

void write_log_chains(const Generation& g)
{
	write_log_chain("log_accepted", "logaccept -m state --state NEW", "ACCEPT ");
	add_chain_rule("logaccept -j ACCEPT");
	write_log_chain("log_dropped", "logdrop -m state --state NEW", "DROP ");
	// INVALID packets do not match the NEW rule above and need a log rule of their own.
	if (g.gateway)
		write_log_chain("log_dropped", "logdrop -m state --state INVALID", "DROP ");
	add_chain_rule("logdrop -j DROP");
	write_log_chain("log_rejected", "logreject", "WEBDROP ");
	// A TCP reset can answer TCP only, hence the "-p tcp". Other packets run off the end of
	// logreject and return to the calling chain.
	add_chain_rule("logreject -p tcp -j REJECT --reject-with tcp-reset");
}

// The local web proxy's loop guard: the router's own requests to its web port are dropped.
// It belongs to the proxy's nat block, but the nat table cannot drop; INPUT does it here.
void write_proxy_guard(const Generation& g)
{
	if (g.wan_active && is_on("privoxy_transp_enable") && is_on("privoxy_enable"))
		add_input("-p tcp -s %s -d %s --dport %d -j DROP", g.lan_ipaddr.c_str(), g.lan_ipaddr.c_str(),
		          g.web_port);
}

} // namespace

bool write_filter_section(const Generation& g)
{
	// Holds the result of build_forward_rules. On failure the log chains and COMMIT are still
	// written, so the section is complete either way, and the caller learns of it from the return
	// value.
	bool ok = true;
	write_header();
	write_brute_force_chain();
	// Stands before the input rules because the router's requests to its own address travel over
	// loopback, which write_input_rules accepts.
	write_proxy_guard(g);
	// A router without a WAN gets the isolation rules only; a WAN that is configured but not up
	// (no lease yet, or one refused as unusable) keeps its port closed as when it is up.
	if (!g.wan_active && !g.has_wan) {
		write_other_interfaces(g);
	} else {
		if (!nvram_match("filter", "off") && g.gateway) {
			write_input_rules(g);
			write_output_rules(g);
		} else {
			write_exposure_drops(g);
		}
		ok = build_forward_rules(g);
	}
	// These chains were declared in the header, so earlier rules could already jump to them.
	write_log_chains(g);
	// iptables-restore puts the table in force at this line; without it the rules above would not
	// take effect.
	add_raw_line("COMMIT");
	return ok;
}
