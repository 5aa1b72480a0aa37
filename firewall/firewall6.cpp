// firewall/firewall6.cpp: the router's IPv6 filter rules, and the IPv4 rules its tunnels need.
//
// The three built-in chains of the IPv6 filter table are flushed and refilled by one
// "ip6tables-restore --noflush" of one file: the same chains end up with the same rules in the
// same order as flushing and appending one rule per call would give (other chains and the
// policies stay as they are, just as they would), but the table changes all at once, and a file
// the kernel refuses leaves the rules in force as they were instead of a half-built filter.
#include <unistd.h>

#include <string>

#include "firewall/fields.h"
#include "firewall/firewall.h"
#include "firewall/generation.h"
#include "platform/net/wireless_query.h"
#include "platform/router/board.h"
#include "platform/store/nvram.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/system/text.h"

namespace {

constexpr const char* kRuleFile6 = "/tmp/.ipt6";
constexpr const char* kRefused6 = "/tmp/.ipt6.failed";
constexpr const char* kModules6 = "nf_defrag_ipv6 nf_log_ipv6 ip6_tables nf_conntrack_ipv6 "
                                  "ip6table_filter ip6table_mangle";

bool is_tunnel_kind(const std::string& typ)
{
	return typ == "ipv6rd" || typ == "ipv6in4" || typ == "ipv6to4";
}

void add(std::string& rules, const std::string& rule) { rules += rule + "\n"; }

void remote_management(std::string& r, const std::string& wan)
{
	Generation g = fix_generation();
	if (wan.empty())
		return;
	if (g.remote_web)
		add(r, strprintf("-A INPUT -i %s -p tcp --dport %d -j ACCEPT", wan.c_str(), g.web_port));
	// remote_ssh holds only with a port that reads as one
	if (g.remote_ssh)
		add(r, strprintf("-A INPUT -i %s -p tcp --dport %s -j ACCEPT", wan.c_str(),
		                 nvram_safe_get("sshd_port").c_str()));
	if (g.remote_telnet)
		add(r, strprintf("-A INPUT -i %s -p tcp --dport 23 -j ACCEPT", wan.c_str()));
}

std::string filter_rules(const std::string& typ, const std::string& wan)
{
	std::string last = !nvram_match("filter", "off") && nvram_matchi("block_wan", 1) ? "DROP" : "ACCEPT";
	std::string r = "*filter\n-F INPUT\n-F FORWARD\n-F OUTPUT\n";
	remote_management(r, wan);
	add(r, "-A INPUT -m state --state RELATED,ESTABLISHED -j ACCEPT");
	add(r, "-A INPUT -p icmpv6 -j ACCEPT");
	add(r, "-A INPUT -s fe80::/64 -j ACCEPT");
	add(r, "-A INPUT -i br0 -j ACCEPT");
	if (is_tunnel_kind(typ))
		add(r, "-A FORWARD -p tcp -m tcp --tcp-flags SYN,RST SYN -j TCPMSS --clamp-mss-to-pmtu");
	if (typ == "ipv6in4" || typ == "ipv6native")
		add(r, "-A INPUT -p udp --dport 546 -j ACCEPT");
	add(r, "-A INPUT -j " + last);
	add(r, "-A FORWARD -m state --state RELATED,ESTABLISHED -j ACCEPT");
	if (typ == "ipv6native" || typ == "ipv6pd") {
		std::string out = nvram_match("wan_proto", "disabled") ? nvram_safe_get("lan_ifname") : wan;
		if (valid_rule_ifname(out))
			add(r, "-A FORWARD -o " + out + " -j ACCEPT");
	}
	if (typ == "ipv6in4")
		add(r, "-A FORWARD -o ip6tun -j ACCEPT");
	add(r, "-A FORWARD -p icmpv6 --icmpv6-type echo-request -m limit --limit 2/s -j ACCEPT");
	add(r, "-A FORWARD -j " + last);
	r += "COMMIT\n";
	return r;
}

// The IPv4 side of the tunnels: protocol 41 carries them, and the broker's end may ping.
void tunnel_ipv4_rules(const std::string& typ)
{
	if (!is_tunnel_kind(typ))
		return;
	eval_va("iptables", "-I", "INPUT", "-p", "41", "-j", "ACCEPT");
	std::string end = nvram_safe_get("ipv6_tun_end_ipv4");
	if (typ != "ipv6in4" || end.empty() || end == "0.0.0.0")
		return;
	if (!valid_addr(end)) {
		kr_loginfo("firewall", "ipv6_tun_end_ipv4 is not an IPv4 address, its ping rule left out\n");
		return;
	}
	eval_va("iptables", "-I", "INPUT", "-p", "icmp", "-s", end, "-j", "ACCEPT");
}

int load_rules6(const std::string& text)
{
	if (write_file_mode(kRuleFile6, text, 0600) != 0) {
		kr_loginfo("firewall", "cannot write %s, the IPv6 rules were not changed\n", kRuleFile6);
		return -1;
	}
	std::string output;
	int status = eval_capture({"ip6tables-restore", "--noflush", kRuleFile6}, &output);
	if (status != 0) {
		std::string line = output.substr(0, output.find('\n'));
		kr_loginfo("firewall",
		           "ip6tables-restore refused %s (exit %d), the IPv6 rules in force stay: %s\n",
		           kRuleFile6, status, line.c_str());
		write_file_mode(kRefused6, text, 0600);
		return -1;
	}
	unlink(kRefused6);
	return 0;
}

} // namespace

int start_firewall6()
{
	// IPv6 is on only when switched on: the factory default is "0", and a store without the
	// key reads the same as the DHCPv6 and advertisement services read it.
	if (!nvram_matchi("ipv6_enable", 1))
		return 0;
	insmod(kModules6);
	std::string typ = nvram_safe_get("ipv6_typ");
	std::string wan = safe_get_wan_face();
	if (!valid_rule_ifname(wan)) {
		kr_loginfo("firewall", "the WAN face is not an interface name, no WAN rules for IPv6\n");
		wan.clear();
	}
	int result = load_rules6(filter_rules(typ, wan));
	tunnel_ipv4_rules(typ);
	return result;
}

int stop_firewall6()
{
	// The IPv6 rules stay in force until the next start replaces them.
	return 0;
}
