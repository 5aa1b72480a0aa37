// platform/net/wireless_query.cpp: which interface is a wireless client, and which carries the WAN.
//
// A radio's interfaces are wlanN and the virtual ones listed in wlanN_vifs (wlanN.M); each has
// its mode in <if>_mode. Station modes: "sta", "wdssta", "apsta", "wdssta_mtik"; client-bridge
// modes: "wet", "apstawet".
#include "platform/net/wireless_query.h"

#include <unistd.h>

#include <string_view>

#include "platform/router/board.h"
#include "platform/system/files.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"

namespace {

constexpr std::string_view kStationModes[] = {"sta", "wdssta", "apsta", "wdssta_mtik"};
constexpr std::string_view kClientBridgeModes[] = {"wet", "apstawet"};

// WAN types whose IP traffic runs over a PPP link. (The heartbeat login runs beside the DHCP
// lease of the WAN port, over no PPP link.)
constexpr std::string_view kPppTypes[] = {"pppoe", "pppoe_dual", "pppoa", "pptp", "l2tp", "3g"};

// The files pppd's link-up script leaves while link 0 / link 1 is up.
constexpr const char* kLinkFiles[] = {"/tmp/ppp/link", "/tmp/ppp/link_1"};

struct AddressSetting {
	std::string_view proto;
	const char* key;
};

// Tunnel types keep the address of the link in their own setting.
constexpr AddressSetting kTunnelAddresses[] = {{"pptp", "pptp_get_ip"}, {"l2tp", "l2tp_get_ip"}};

template <size_t N> bool one_of(std::string_view v, const std::string_view (&set)[N])
{
	for (auto s : set)
		if (v == s)
			return true;
	return false;
}

template <size_t N> std::optional<std::string> first_in_mode(const std::string_view (&modes)[N])
{
	int radios = getdevicecount();
	for (int i = 0; i < radios; i++) {
		std::string main = strprintf("wlan%d", i);
		std::vector<std::string> ifs{main};
		for (auto& v : words(nvram_nget("wlan%d_vifs", i)))
			ifs.push_back(v);
		for (const auto& ifname : ifs)
			if (is_ifname(ifname) && one_of(nvram_nget("%s_mode", ifname.c_str()), modes))
				return ifname;
	}
	return std::nullopt;
}

} // namespace

std::optional<std::string> getSTA() { return first_in_mode(kStationModes); }
std::optional<std::string> getWET() { return first_in_mode(kClientBridgeModes); }

std::string safe_get_wan_face()
{
	std::string proto = nvram_safe_get("wan_proto");
	if (proto == "disabled")
		return "br0";
	if (one_of(proto, kPppTypes)) {
		// The interface pppd reported at link-up, while it is a usable name.
		std::string ppp = nvram_safe_get("pppd_pppifname");
		return is_ifname(ppp) ? ppp : "ppp0";
	}
	if (auto sta = getSTA())
		return *sta;
	return nvram_safe_get("wan_ifname");
}

std::string get_wan_ipaddr()
{
	std::string proto = nvram_safe_get("wan_proto");
	if (proto == "disabled")
		return "0.0.0.0";
	std::string addr;
	for (const auto& t : kTunnelAddresses)
		if (proto == t.proto)
			addr = nvram_safe_get(t.key);
	if (addr.empty())
		addr = nvram_safe_get("wan_ipaddr");
	return addr.empty() ? "0.0.0.0" : addr;
}

int check_wan_link(int n)
{
	if (n < 0 || n > 1)
		return 0;
	if (one_of(nvram_safe_get("wan_proto"), kPppTypes))
		return access(kLinkFiles[n], F_OK) == 0;
	return n == 0 && nvram_match("wanup", "1");
}

// A mac80211 interface has its phy linked under the interface's sysfs directory.
bool is_mac80211(std::string_view ifname)
{
	if (!is_ifname(ifname))
		return false;
	return f_exists(hw_path("/sys/class/net/" + std::string(ifname) + "/phy80211").c_str());
}
