// lan/vlan_tagging.cpp: the user's 802.1Q sub-interfaces (`vlan_tags`), named <if>.<tag>.
#include "lan/lan.h"
#include "lan/lan_lists.h"
#include "platform/net/links.h"
#include "platform/system/log.h"
#include "platform/net/net.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"
#include "wan/wan.h"

namespace {

// The device the kernel names for the tag's value: "007" is eth0.7.
std::string vlan_name(const VlanTag& t) { return strprintf("%s.%d", t.ifname.c_str(), t.tag); }

// The records up to the first without interface or tag; malformed ones are left out.
std::vector<VlanTag> vlan_tags()
{
	std::vector<VlanTag> out;
	for (const auto& word : words(nvram_safe_get("vlan_tags"))) {
		VlanTag t;
		ParseResult r = parse_vlan_tag(word, t);
		if (r == ParseResult::End)
			break;
		if (r == ParseResult::Invalid)
			kr_logwarn("vlantagging", "%s is no interface>tag>priority record, left out\n",
			           shell_quote(word).c_str());
		else
			out.push_back(t);
	}
	return out;
}

} // namespace

int start_vlantagging()
{
	for (const auto& t : vlan_tags()) {
		vlan_set_name_type(VlanNameType::DevPlusVidNoPad);
		vlan_add(t.ifname, t.tag);
		std::string name = vlan_name(t);
		for (int k = 0; k < 8; k++)
			vlan_set_egress_map(name, k, t.priority);
		std::string bridged = nvram_nget("%s_bridged", name.c_str());
		if (bridged.empty() || bridged == "1") {
			ifconfig(name.c_str(), IFUP, "0.0.0.0", nullptr);
			continue;
		}
		nvram_set("sfe", "0");
		std::string ip = nvram_nget("%s_ipaddr", name.c_str());
		std::string mask = nvram_nget("%s_netmask", name.c_str());
		ifconfig(name.c_str(), IFUP, ip.c_str(), mask.c_str());
	}
	start_set_routes();
	return 0;
}

int stop_vlantagging()
{
	vlan_set_name_type(VlanNameType::DevPlusVidNoPad);
	for (const auto& t : vlan_tags()) {
		std::string name = vlan_name(t);
		if (ifexists(name))
			vlan_rem(name);
	}
	return 0;
}
