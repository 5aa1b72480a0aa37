// firewall/source_nat.cpp: the end of the nat section: source translation of the LAN and the
// routed interfaces, NAT loopback, and the router-mode rules.
#include <string>

#include "firewall/fields.h"
#include "firewall/generation.h"
#include "firewall/rules.h"
#include "platform/router/board.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/net/net.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"
#include "platform/net/wireless_query.h"

namespace {

// A network whose netmask does not read (getmask gives a negative number) writes no rule: the
// nat table would refuse "/-22" whole.
bool network_ok(const std::string& addr, int mask)
{
	if (mask >= 0 && mask <= 32)
		return true;
	log_skipped("netmask", addr, "the network has no valid netmask");
	return false;
}

void snat_network(const std::string& addr, int mask, const Generation& g)
{
	if (!network_ok(addr, mask))
		return;
	add_postrouting("-s %s/%d -o %s -j SNAT --to-source %s", addr.c_str(), mask, g.wan_if.c_str(),
	                g.wan_ip.c_str());
}

// Static routes whose translation flag is set: fields 0 network, 1 netmask, 5 flag.
void snat_static_routes(const Generation& g)
{
	for (const auto& word : list_entries(nvram_safe_get("static_route"))) {
		auto net = getentrybyidx_d(word, 0, "><:,");
		auto mask = getentrybyidx_d(word, 1, "><:,");
		auto flag = getentrybyidx_d(word, 5, "><:,");
		if (!net || !mask || !flag || *flag != "1")
			continue;
		if (!valid_addr(*net) || !valid_addr(*mask)) {
			log_skipped("static_route", word, "not a network");
			continue;
		}
		snat_network(*net, getmask(*mask), g);
	}
}

struct Routed {
	std::string ifname, ipaddr;
	int mask;
};

// The routed interfaces other than the WAN and the LAN bridge whose <if>_nat is 1.
std::vector<Routed> translated_interfaces(const Generation& g)
{
	std::string lan_ifname = nvram_safe_get("lan_ifname");
	std::vector<Routed> out;
	for (const auto& ifname : words(g.iflist)) {
		if (ifname == g.wan_if || ifname == lan_ifname || !iface_is_routed(ifname))
			continue;
		if (nvram_default_get(ifname + "_nat", "1") != "1")
			continue;
		std::string ip = nvram_nget("%s_ipaddr", ifname.c_str());
		if (!valid_addr(ip)) {
			log_skipped(ifname + "_ipaddr", ip, "not an address");
			continue;
		}
		out.push_back({ifname, ip, getmask(nvram_nget("%s_netmask", ifname.c_str()))});
	}
	return out;
}

void add_loopback(const std::string& ifname, const std::string& ip, int mask)
{
	if (!network_ok(ip, mask))
		return;
	add_postrouting("-o %s -m pkttype --pkt-type broadcast -j RETURN", ifname.c_str());
	add_postrouting("-o %s -s %s/%d -d %s/%d -j MASQUERADE", ifname.c_str(), ip.c_str(), mask, ip.c_str(),
	                mask);
}

void snat_dual_access()
{
	std::string ifname = nvram_safe_get("wan_ifname");
	if (auto sta = getSTA())
		ifname = *sta;
	if (!valid_rule_ifname(ifname))
		return;
	add_postrouting("-o %s -j SNAT --to-source %s", ifname.c_str(), get_ipfrominterface(ifname).c_str());
}

} // namespace

void add_source_nat(const Generation& g)
{
	int mask = getmask(g.lan_netmask);
	if (is_on("dtag_vlan8") && is_on("wan_vdsl")) {
		std::string from = nvram_safe_get("tvnicfrom");
		std::string addr = nvram_safe_get("tvnicaddr");
		if (valid_rule_ifname(from) && valid_addr(addr))
			add_postrouting("-o %s -j SNAT --to-source %s", from.c_str(), addr.c_str());
		else
			log_skipped("tvnicfrom", from + " " + addr, "not an interface and address");
	}
	if (!g.wan_if.empty() && g.wan_active && !is_off("br0_nat")) {
		add_one_to_one_nat(g, 1);
		snat_network(g.lan_ipaddr, mask, g);
		snat_static_routes(g);
	}
	if (wan_dual_access())
		snat_dual_access();
	auto routed = translated_interfaces(g);
	for (const auto& r : routed)
		snat_network(r.ipaddr, r.mask, g);
	bool filter_off = nvram_match("filter", "off");
	bool loopback = is_off("block_loopback") || filter_off;
	if (loopback)
		insmod("xt_pkttype");
	std::string block_loopback = nvram_safe_get("block_loopback");
	for (const auto& r : routed) {
		bool allowed = nvram_default_get(r.ifname + "_bloop", block_loopback) == "0" || filter_off;
		if (allowed)
			add_loopback(r.ifname, r.ipaddr, r.mask);
		writevaproc(allowed ? "1" : "0", "/proc/sys/net/ipv4/conf/%s/loop", r.ifname.c_str());
	}
	if (loopback)
		add_loopback(g.lan_if, g.lan_ipaddr, mask);
	writeprocsysnet("ipv4/conf/br0/loop", loopback ? "1" : "0");
}

bool router_mode_notrack(const Generation& g)
{
	return !g.gateway && g.wan_active && nvram_match("sfe", "0");
}

void add_router_mode_nat(const Generation& g)
{
	if (!g.raw_in_file && router_mode_notrack(g)) {
		// Applied at once (the raw table is not in the rule file); the copy of the previous
		// start goes first so the rule is present once.
		eval_va_silence("iptables", "-t", "raw", "-D", "PREROUTING", "-j", "NOTRACK");
		eval_va("iptables", "-t", "raw", "-A", "PREROUTING", "-j", "NOTRACK");
	}
	if (!g.wan_if.empty() && g.wan_active && is_on("wl_br1_enable"))
		add_postrouting("-o %s -j SNAT --to-source %s", g.wan_if.c_str(), g.wan_ip.c_str());
}
