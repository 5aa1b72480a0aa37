// lan/duallink.cpp: policy routing for two radio uplinks: a routing table per radio, and a
// firewall mark that sends traffic from br0 through the other router's radio.
#include "lan/lan.h"
#include "platform/system/exec.h"
#include "platform/system/log.h"
#include "platform/net/net.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"

namespace {

struct Role {
	const char* name;
	const char* marked_table; // the table the marked traffic uses
};

constexpr Role kRoles[] = {{"master", "200"}, {"slave", "100"}};

struct Uplink {
	const char* ifname;
	const char* table;
};

constexpr Uplink kUplinks[] = {{"wlan0", "100"}, {"wlan1", "200"}};

// The radio's subnet (on its network address, which is what the kernel takes) and its
// gateway in the radio's table; left out when the settings hold no addresses.
void fill_table(const Uplink& u)
{
	std::string ip = nvram_nget("%s_ipaddr", u.ifname);
	std::string mask = nvram_nget("%s_netmask", u.ifname);
	std::string gw = nvram_nget("%s_duallink_parent", u.ifname);
	unsigned a = 0, m = 0;
	if (inet_aton_host(ip, &a) != 0 || getmask(mask) < 0 || !is_dotted_quad(gw)) {
		kr_loginfo("duallink",
		           "%s: address, netmask or parent is no IPv4 address, table %s left empty\n",
		           u.ifname, u.table);
		return;
	}
	inet_aton_host(mask, &m);
	std::string net = inet_ntoa_host(a & m) + "/" + mask;
	eval_va("ip", "route", "add", net, "dev", u.ifname, "src", ip, "table", u.table);
	eval_va("ip", "route", "add", "default", "via", gw, "table", u.table);
}

} // namespace

int start_duallink()
{
	std::string role = nvram_safe_get("duallink");
	for (const auto& r : kRoles) {
		if (role != r.name)
			continue;
		eval_va("ip", "route", "flush", "table", "100");
		eval_va("ip", "route", "flush", "table", "200");
		eval_va("ip", "rule", "del", "fwmark", "1", "table", r.marked_table);
		eval_va("iptables", "-t", "mangle", "-F", "PREROUTING");
		for (const auto& u : kUplinks)
			fill_table(u);
		eval_va("iptables", "-t", "mangle", "-A", "PREROUTING", "-i", "br0", "-j", "MARK",
		        "--set-mark", "1");
		eval_va("ip", "rule", "add", "fwmark", "1", "table", r.marked_table);
	}
	return 0;
}
