// lan/lan_mac.cpp: the board's MAC addresses: the LAN bridge's, the LAN side's and the WAN's.
#include "lan/lan.h"
#include "platform/router/board.h"
#include "platform/system/exec.h"
#include "platform/router/lan_query.h"
#include "platform/system/log.h"
#include "platform/net/net.h"
#include "platform/store/nvram.h"

namespace {

// The board whose base MAC comes without separators and is rebuilt from the radio's.
constexpr int kRadioMacBoard = 15895;
// The board whose WAN port uses the base MAC itself.
constexpr int kWanBaseMacBoard = 48409;

} // namespace

void set_lan_mac(const std::string& bridge)
{
	// The stored MAC is the user's: when the store cannot be read it is neither replaced nor
	// guessed, and the bridge keeps the kernel's address.
	std::string stored;
	if (nvram_read("lan_hwaddr", &stored) == NvramRead::failed) {
		kr_loginfo("lan", "lan_hwaddr cannot be read, %s keeps its MAC\n", bridge.c_str());
		return;
	}
	if (auto current = get_hwaddr(bridge)) {
		if (stored.empty() && nvram_set("lan_hwaddr", *current) == 0)
			stored = *current;
		std::string radio_less_one = MAC_SUB(nvram_safe_get("wl0_hwaddr"));
		if (getRouterBrand() == kRadioMacBoard && nvram_safe_get("et0macaddr").size() == 12 &&
		    !radio_less_one.empty()) {
			nvram_set("et0macaddr", radio_less_one);
			nvram_unset("lan_hwaddr");
			nvram_unset("wan_hwaddr");
			nvram_commit();
			eval_va("event", "5", "1", "15");
			stored.clear();
		}
	}
	if (stored.empty()) {
		stored = nvram_safe_get("et0macaddr");
		nvram_set("lan_hwaddr", stored);
	}
	// Empty on a first boot without any stored MAC: the bridge keeps the kernel's.
	if (!stored.empty())
		set_hwaddr(bridge, stored);
}

std::string get_lan_side_mac()
{
	std::string mac = getSystemMac();
	if (nvram_matchi("port_swap", 1))
		mac = nvram_empty("et1macaddr") ? MAC_ADD(mac) : nvram_safe_get("et1macaddr");
	return mac;
}

std::string get_wan_mac()
{
	std::string mac = getSystemMac();
	if (getRouterBrand() == kWanBaseMacBoard || nvram_match("wan_proto", "disabled"))
		return mac;
	mac = MAC_ADD(mac);
	if (nvram_matchi("port_swap", 1)) {
		if (!nvram_empty("et1macaddr"))
			mac = nvram_safe_get("et1macaddr");
		mac = MAC_ADD(mac);
	}
	return mac;
}
