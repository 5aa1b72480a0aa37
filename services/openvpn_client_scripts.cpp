// services/openvpn_client_scripts.cpp: the OpenVPN client's hook scripts. route-up.sh writes the
// tunnel's firewall script /tmp/openvpncl_fw.sh (its heredoc expands $dev and the addresses when
// the tunnel comes up), takes over the DNS servers the VPN server pushes, and points table 10 at
// the tunnel; route-down.sh undoes it.
#include <string>

#include "platform/net/net.h"
#include "platform/store/nvram.h"
#include "platform/system/log.h"
#include "platform/system/text.h"
#include "services/openvpn_client.h"
#include "services/openvpn_common.h"

namespace {

constexpr const char* kFw = "/tmp/openvpncl_fw.sh";

bool on(const char* key) { return nvram_match(key, "1"); }
bool fw_open(const ClientMode& m) { return !m.tap && nvram_match("openvpncl_fw", "0"); }

// The copy of the main table's routes, less the default and the halves of a redirected gateway.
constexpr const char* kCopyRoutes = "ip route show | grep -Ev '^default |^0.0.0.0/1 |^128.0.0.0/1 ' | while "
                                    "read -r route; do ip route add "
                                    "$route table 10 >/dev/null 2>&1; done\n";

std::string fw_body(const ClientMode& m)
{
	std::string s = kOvpnFwHead;
	if (on("openvpncl_nat"))
		s += "iptables -D POSTROUTING -t nat -o $dev -j MASQUERADE 2> /dev/null\n"
		     "iptables -I POSTROUTING -t nat -o $dev -j MASQUERADE\n";
	if (nvram_match("openvpncl_mit", "1"))
		s += "iptables -t raw -D PREROUTING ! -i $dev -d $ifconfig_local$vpn_netmask -j DROP 2> "
		     "/dev/null\n"
		     "iptables -t raw -I PREROUTING ! -i $dev -d $ifconfig_local$vpn_netmask -j DROP\n";
	if (m.bridged && on("openvpncl_blockmulticast")) {
		s += "insmod ebtables\ninsmod ebtable_filter\ninsmod ebtable_nat\ninsmod ebt_pkttype\n";
		s += ebt_multicast_rule("D", "$dev") + ebt_multicast_rule("I", "$dev");
	}
	if (fw_open(m))
		for (const char* chain : {"INPUT", "FORWARD"})
			s += strprintf("iptables -D %s -i $dev -m state --state NEW -j ACCEPT 2> /dev/null\n"
			               "iptables -I %s -i $dev -m state --state NEW -j ACCEPT\n",
			               chain, chain);
	return s;
}

std::string entry_match(const PolicyEntry& e)
{
	return (e.kind == PolicyEntry::source ? "-s " : "-i ") + e.value;
}

// DNS redirections of the policy-routed sources to $dns: the undo lines go to /tmp/OVPNDEL,
// deletion and insertion to the firewall script.
std::string split_dns(const ClientMode& m)
{
	std::string s;
	if (m.spbr == "2")
		s += "\tdns=$(nvram get wan_dns | awk '{ print $1 }')\n"
		     "\t[ -n \"$dns\" ] || dns=$(nvram get wan_get_dns | awk '{ print $1 }')\n";
	else
		s += "\tdns=${vpn_dns%% *}\n";
	s += "\tif is_ip \"$dns\" && own_file /tmp/OVPNDEL; then\n";
	s += "\t\tlogger -p user.info \"OpenVPN split DNS invoked\"\n";
	for (const auto& e : m.entries) {
		if (e.kind == PolicyEntry::port)
			continue;
		for (const char* proto : {"udp", "tcp"}) {
			std::string rule = strprintf("PREROUTING -p %s %s --dport 53 -j DNAT --to $dns",
			                             proto, entry_match(e).c_str());
			s += strprintf("\t\techo \"iptables -t nat -D %s\" >> /tmp/OVPNDEL\n", rule.c_str());
			s += strprintf("\t\techo \"iptables -t nat -D %s > /dev/null 2>&1\" >> %s\n",
			               rule.c_str(), kFw);
			s += strprintf("\t\techo \"iptables -t nat -I %s\" >> %s\n", rule.c_str(), kFw);
		}
	}
	s += "\tfi\n";
	return s;
}

// The pushed DNS servers. Only dotted quads are taken: the values are the VPN server's text and
// go into the resolver list, routes and the firewall script.
std::string pushed_dns(const ClientMode& m)
{
	std::string s =
	        "alldns=\"$(env | grep 'dhcp-option DNS' |  awk '{ printf \"%s \",$3 }')\"\n"
	        "vpn_dns=\n"
	        "for dns in $alldns; do\n"
	        "\tif is_ip \"$dns\"; then vpn_dns=\"$vpn_dns$dns \"; fi\n"
	        "done\n"
	        "if [ -n \"$vpn_dns\" ]; then\n"
	        "\tspbr=$(nvram get openvpncl_spbr)\n"
	        "\tsplitdns=$(nvram get openvpncl_splitdns)\n"
	        "\tif ours /tmp/resolv.dnsmasq && new_file /tmp/resolv.dnsmasq_isp; then\n"
	        "\t\tcat /tmp/resolv.dnsmasq >> /tmp/resolv.dnsmasq_isp\n"
	        "\tfi\n"
	        "\treplace=1\n"
	        "\tif [ \"$spbr\" = 1 ] && [ \"$splitdns\" != 0 ]; then replace=; fi\n"
	        "\tif [ -n \"$replace\" ]; then\n"
	        "\t\tnew_file /tmp/resolv.dnsmasq || replace=\n"
	        "\t\tnvram set openvpn_get_dns=\"$vpn_dns\"\n"
	        "\tfi\n"
	        "\tfor dns in $vpn_dns; do\n"
	        "\t\tif [ -n \"$replace\" ]; then echo \"nameserver $dns\" >> /tmp/resolv.dnsmasq; fi\n"
	        "\t\tif ! grep -qxF \"dhcp-option DNS $dns\" /tmp/openvpncl/openvpn.conf; then\n"
	        "\t\t\tip route add \"$dns\" via \"$route_vpn_gateway\" dev \"$dev\"\n"
	        "\t\tfi\n"
	        "\tdone\n";
	if (nvram_match("openvpncl_splitdns", "1") && m.spbr != "0")
		s += split_dns(m);
	s += "else\n"
	     "\tlogger -p user.warning \"OpenVPN No VPN DNS servers available\"\n"
	     "fi\n";
	return s;
}

// The listed sources leave through the WAN past the general kill switch: the vpn-pbr chain.
std::string wan_escape(const ClientMode& m)
{
	std::string s = "logger -p user.info \"OpenVPN firewall PBR via WAN escape\"\n";
	auto add = [&s](const std::string& line) {
		s += strprintf("echo \"%s\" >> %s\n", line.c_str(), kFw);
	};
	add("iptables -N vpn-pbr");
	for (const auto& e : m.entries) {
		if (e.kind == PolicyEntry::port) {
			for (const char* proto : {"tcp", "udp"})
				add(strprintf("iptables -A vpn-pbr -p %s --%s -j ACCEPT ", proto,
				              e.value.c_str()));
		} else {
			add(strprintf("iptables -A vpn-pbr %s -j ACCEPT ", entry_match(e).c_str()));
		}
	}
	// Written as it stands into the firewall script, which asks for the WAN interface each run.
	std::string jump = strprintf("FORWARD %s -o \\\"\\$(/sbin/service get_wanface main)\\\" -j vpn-pbr",
	                             m.fwd_in.c_str());
	add("iptables -D " + jump + " 2> /dev/null");
	add("iptables -I " + jump);
	return s;
}

std::string policy_routes(const ClientMode& m)
{
	std::string s = "for i in $(ip rule | grep 'from all lookup 10' | cut -d: -f1); do ip rule del prior "
	                "\"$i\"; done\n";
	if (!m.tap) {
		if (m.spbr == "1")
			s += "ip route add 0.0.0.0/1 via \"$route_vpn_gateway\" table 10\n"
			     "ip route add 128.0.0.0/1 via \"$route_vpn_gateway\" table 10\n";
		s += "# shellcheck disable=SC2086 # the words of a route are ip's arguments\n";
		s += kCopyRoutes;
	}
	s += "ip route flush cache\n"
	     "if own_file /tmp/gateway.txt; then\n"
	     "\techo \"$ifconfig_remote\" >> /tmp/gateway.txt\n"
	     "\techo \"$route_vpn_gateway\" >> /tmp/gateway.txt\n"
	     "\techo \"$ifconfig_local\" >> /tmp/gateway.txt\n"
	     "fi\n";
	return s;
}

// The device's own address in bridged tap mode; the values are pasted into the script.
std::string bridge_address(const ClientMode& m)
{
	std::string ip = nvram_safe_get("openvpncl_ip");
	if (ip.empty())
		return {};
	std::string mask = nvram_safe_get("openvpncl_mask");
	if (!is_dotted_quad(ip) || !is_dotted_quad(mask)) {
		kr_loginfo("openvpn", "openvpncl_ip or openvpncl_mask is not an address: left out\n");
		return {};
	}
	return strprintf("ifconfig %s %s netmask %s up\n", m.dev.c_str(), ip.c_str(), mask.c_str());
}

} // namespace

std::string client_route_up(const ClientMode& m)
{
	std::string s;
	if (m.bridged) {
		s += strprintf("brctl addif br0 %s\nifconfig %s 0.0.0.0 up\n", m.dev.c_str(), m.dev.c_str());
		s += bridge_address(m);
	}
	if (on("wshaper_enable"))
		s += "startservice set_routes -f\n/sbin/service firewall restart\nsleep 5\n";
	// The prefix of the tunnel address, for the rule that guards it (its only user).
	if (nvram_match("openvpncl_mit", "1"))
		s += "[ -n \"$ifconfig_netmask\" ] && vpn_netmask=\"/$ifconfig_netmask\"\n";
	s += strprintf("new_file %s || exit 1\n", kFw);
	s += strprintf("cat << EOF > %s\n", kFw);
	s += fw_body(m);
	s += "EOF\n";
	s += strprintf("chmod +x %s\n", kFw);
	if (!m.tap) {
		s += pushed_dns(m);
		if (on("openvpncl_killswitch") && m.spbr == "2")
			s += wan_escape(m);
	}
	s += strprintf("%s\n", kFw);
	if (m.policy)
		s += policy_routes(m);
	s += "exit 0\n";
	return hook_script(s);
}

std::string client_route_down(const ClientMode& m)
{
	std::string s;
	if (m.bridged)
		s += strprintf("brctl delif br0 %s\nifconfig %s down\n", m.dev.c_str(), m.dev.c_str());
	else if (m.tap && !nvram_safe_get("openvpncl_ip").empty())
		s += "ifconfig \"$dev\" down\n";
	if (on("openvpncl_nat"))
		s += "iptables -D POSTROUTING -t nat -o \"$dev\" -j MASQUERADE\n";
	if (fw_open(m))
		s += "iptables -D INPUT -i \"$dev\" -m state --state NEW -j ACCEPT\n"
		     "iptables -D FORWARD -i \"$dev\" -m state --state NEW -j ACCEPT\n";
	// Table 10 is emptied only when the client was switched off: with the kill switch the
	// listed sources stay shut out while the tunnel is down.
	if (m.routes_listed)
		s += "if [ \"$(nvram get openvpncl_enable)\" = 0 ]; then\n"
		     "\twhile ip rule delete from 0/0 to 0/0 table 10; do true; done\n"
		     "\tip route flush table 10\n"
		     "\tip route flush cache\n"
		     "fi\n";
	if (!m.tap)
		s += "if ours /tmp/resolv.dnsmasq_isp && new_file /tmp/resolv.dnsmasq; then\n"
		     "\tcat /tmp/resolv.dnsmasq_isp >> /tmp/resolv.dnsmasq && nvram unset openvpn_get_dns\n"
		     "fi\n";
	if (nvram_match("openvpncl_mit", "1"))
		s += "[ -n \"$ifconfig_netmask\" ] && vpn_netmask=\"/$ifconfig_netmask\"\n"
		     "iptables -t raw -D PREROUTING ! -i \"$dev\" -d \"$ifconfig_local$vpn_netmask\" -j "
		     "DROP\n";
	if (nvram_match("openvpncl_splitdns", "1"))
		s += "if ours /tmp/OVPNDEL; then\n"
		     "\t# shellcheck disable=SC2086 # each line is a command of its words\n"
		     "\twhile read -r line; do $line > /dev/null 2>&1; done < /tmp/OVPNDEL\n"
		     "\trm -f /tmp/OVPNDEL\n"
		     "fi\n";
	if (on("openvpncl_killswitch") && m.spbr == "2")
		s += strprintf(
		        "iptables -D FORWARD %s -o %s -j vpn-pbr\niptables -F vpn-pbr\niptables -X vpn-pbr\n",
		        m.fwd_in.c_str(), kWanFaceCmd);
	if (m.bridged && on("openvpncl_blockmulticast"))
		s += ebt_multicast_rule("D", "\"$dev\"");
	s += "ip route flush cache\nexit 0\n";
	return hook_script(s);
}
