// firewall/nat_redirects.cpp: the redirections at the head of the nat section: DNS queries to
// the router's resolver, web traffic to the local proxy, and remote management from the WAN.
#include <string>

#include "firewall/cidr.h"
#include "firewall/fields.h"
#include "firewall/generation.h"
#include "firewall/rules.h"
#include "platform/store/nvram.h"
#include "platform/router/router_state.h"
#include "platform/system/text.h"

namespace {

// Writes PREROUTING rules that turn traffic towards the router's own services: DNS to a resolver,
// web requests to the proxy on port 8118, and management ports to the LAN address. The three
// public functions are independent of each other but share the checked values in Generation, and
// they read the remaining settings directly. Exceptions are written ahead of the redirect they
// limit, since the first matching rule decides.
void redirect_dns(const char* ifname, const std::string& target)
{
	// DNS uses TCP as well as UDP, for instance after a truncated answer, so both are redirected.
	add_prerouting("-i %s -p udp --dport 53 -j DNAT --to %s", ifname, target.c_str());
	add_prerouting("-i %s -p tcp --dport 53 -j DNAT --to %s", ifname, target.c_str());
}

// The router's own resolver, or the interface's own target when that is an address.
std::string dns_target(const Generation& g, const std::string& ifname)
{
	std::string target = nvram_nget("%s_dns_ipaddr", ifname.c_str());
	if (!target.empty() && sv_valid_ipaddr(target) && target != "0.0.0.0")
		return target;
	return g.lan_ipaddr;
}

// The source blocks allowed to reach the management ports; empty for any source.
// *refused is set when remote_ip does not hold a usable range (then no source is allowed).
std::vector<std::string> remote_sources(bool* refused)
{
	*refused = false;
	std::string range = nvram_default_get("remote_ip", "0.0.0.0 0");
	if (nvram_default_get("remote_ip_any", "1") == "1" || range.starts_with("0.0.0.0"))
		return {};
	auto w = list_entries(range);
	std::string last = w.size() == 2 ? get_complete_ip(w[0], w[1]) : "";
	// The word count is tested first, so w[0] is not read from an empty list.
	if (w.size() != 2 || !valid_addr(w[0]) || !valid_addr(last)) {
		log_skipped("remote_ip", range, "not an address range");
		*refused = true;
		return {};
	}
	return words(range_to_cidr_list(w[0], last));
}

} // namespace

void add_dns_redirect(const Generation& g, const std::string* wan)
{
	if (is_on("dnsmasq_enable")) {
		const char* lan = g.lan_if.c_str();
		const char* ip = g.lan_ipaddr.c_str();
		if (is_on("dns_redirectdot")) {
			// The port is spelled out because DNAT would otherwise keep 853.
			add_prerouting("-i %s -p udp --dport 853 -j DNAT --to %s:53", lan, ip);
			add_prerouting("-i %s -p tcp --dport 853 -j DNAT --to %s:53", lan, ip);
		}
		if (is_on("dns_redirect"))
			redirect_dns(lan, g.lan_ipaddr);
	}
	std::string lan_ifname = nvram_safe_get("lan_ifname");
	// These per-interface redirects do not depend on dnsmasq_enable. With wan null, no interface
	// is passed over as the WAN.
	for (const auto& ifname : words(g.iflist)) {
		if ((wan && ifname == *wan) || ifname == lan_ifname)
			continue;
		if (nvram_nmatch("1", "%s_dns_redirect", ifname.c_str()))
			redirect_dns(ifname.c_str(), dns_target(g, ifname));
	}
}

void add_transparent_proxy(const Generation& g)
{
	if (!is_on("privoxy_transp_enable") || !is_on("privoxy_enable"))
		return;
	std::string lan_ifname = nvram_safe_get("lan_ifname");
	for (const auto& ifname : words(g.iflist)) {
		if (ifname == g.wan_if || ifname == lan_ifname ||
		    !nvram_nmatch("1", "%s_isolation", ifname.c_str()))
			continue;
		// RETURN in a built-in chain ends it with the chain's policy, so requests from an isolated
		// interface to the LAN or to its own address never reach the proxy rule at the end.
		add_prerouting("-i %s -d %s/%s -j RETURN", ifname.c_str(), g.lan_ipaddr.c_str(),
		               g.lan_netmask.c_str());
		std::string own = nvram_nget("%s_ipaddr", ifname.c_str());
		if (valid_addr(own))
			add_prerouting("-i %s -d %s -j RETURN", ifname.c_str(), own.c_str());
		else
			log_skipped(ifname + "_ipaddr", own, "not an address");
	}
	std::string exclude = nvram_safe_get("privoxy_transp_exclude");
	if (!exclude.empty()) {
		bool ok = true;
		for (std::string_view rest = exclude; ok && !rest.empty();) {
			size_t comma = rest.find(',');
			ok = valid_addr_or_net(rest.substr(0, comma));
			rest = comma == std::string_view::npos ? "" : rest.substr(comma + 1);
		}
		if (ok)
			add_prerouting("-p tcp -s %s --dport 80 -j ACCEPT", exclude.c_str());
		else
			log_skipped("privoxy_transp_exclude", exclude, "not a list of addresses");
	}
	// The drop of the router's own requests to its web port lives in the filter table's INPUT
	// chain (the nat table refuses DROP); see write_filter_section.
	add_prerouting("-p tcp -s %s/%s -d %s --dport %d -j ACCEPT", g.lan_ipaddr.c_str(),
	               g.lan_netmask.c_str(), g.lan_ipaddr.c_str(), g.web_port);
	add_prerouting("-p tcp ! -d %s --dport 80 -j DNAT --to %s:8118", g.wan_ip.c_str(),
	               g.lan_ipaddr.c_str());
}

void add_remote_management(const Generation& g)
{
	if (!g.remote_web && !g.remote_ssh && !g.remote_telnet)
		return;
	bool refused = false;
	std::vector<std::string> sources = remote_sources(&refused);
	// With an unusable range no management port is opened, rather than opening them to everyone.
	if (refused)
		return;
	const char* wan_ip = g.wan_ip.c_str();
	const char* lan_ip = g.lan_ipaddr.c_str();
	if (g.remote_web) {
		// Not checked again: remote_web is set only when port_set accepted this port.
		std::string port = nvram_safe_get("http_wanport");
		// No source blocks means one rule for any source; otherwise each block gets its own, so
		// three blocks make three rules.
		if (sources.empty())
			add_prerouting("-p tcp -d %s --dport %s -j DNAT --to-destination %s:%d", wan_ip,
			               port.c_str(), lan_ip, g.web_port);
		for (const auto& src : sources)
			add_prerouting("-p tcp -s %s -d %s --dport %s -j DNAT --to-destination %s:%d",
			               src.c_str(), wan_ip, port.c_str(), lan_ip, g.web_port);
	}
	if (g.remote_ssh) {
		std::string port = nvram_safe_get("sshd_wanport");
		// The WAN port may differ from the daemon's: 2222 outside can lead to 22 on the LAN
		// address.
		std::string sshd = nvram_safe_get("sshd_port");
		if (sources.empty())
			add_prerouting("-p tcp -d %s --dport %s -j DNAT --to-destination %s:%s", wan_ip,
			               port.c_str(), lan_ip, sshd.c_str());
		for (const auto& src : sources)
			add_prerouting("-p tcp -s %s -d %s --dport %s -j DNAT --to-destination %s:%s",
			               src.c_str(), wan_ip, port.c_str(), lan_ip, sshd.c_str());
	}
	if (g.remote_telnet) {
		std::string port = nvram_safe_get("telnet_wanport");
		if (sources.empty())
			add_prerouting("-p tcp -d %s --dport %s -j DNAT --to-destination %s:23", wan_ip,
			               port.c_str(), lan_ip);
		for (const auto& src : sources)
			add_prerouting("-p tcp -s %s -d %s --dport %s -j DNAT --to-destination %s:23",
			               src.c_str(), wan_ip, port.c_str(), lan_ip);
	}
}
