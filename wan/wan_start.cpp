// wan/wan_start.cpp: bringing up the WAN: the port's MAC address, MTU and queue, then the
// connection type's own step (static address, DHCP client, the PPP links of wan/ppp_wan.cpp).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "firewall/firewall.h"
#include "lan/lan.h"
#include "platform/router/board.h"
#include "platform/system/exec.h"
#include "platform/router/lan_query.h"
#include "platform/system/log.h"
#include "platform/router/names.h"
#include "platform/net/net.h"
#include "platform/store/nvram.h"
#include "platform/router/resolv.h"
#include "platform/net/wireless_query.h"
#include "wan/wan.h"
#include "wan/wan_internal.h"

namespace {

// The board whose WAN MAC address is the setting pci/1/1/macaddr.
constexpr int kPciMacBoard = 48409;
// One test per second, so a missing station interface delays the bring-up by ten seconds at most.
constexpr int kStationWaitTests = 10;

struct MtuRule {
	const char* proto;
	bool forced_on; // mtu_enable 0 switches it on with the maximum
	int min, max;   // max 0: no upper bound
};

// Types without a row take the general path at the end of normalise_mtu.
constexpr MtuRule kMtuRules[] = {
        {"pppoe", true, 576, 1492},
        {"pppoe_dual", true, 576, 1492},
        {"pptp", false, 1200, 1460},
        {"l2tp", false, 1200, 1460},
};

// Each result feeds the next MAC_ADD, so n is the number of steps from the starting address; 0
// returns it unchanged.
std::string add_times(std::string mac, int n)
{
	for (int i = 0; i < n; i++)
		mac = MAC_ADD(mac);
	return mac;
}

bool usable_mac(const std::string& mac) { return !mac.empty() && mac != "00:00:00:00:00:00"; }

// The WAN's MAC address: a cloned one, the wireless client's rule, or the board's WAN MAC.
std::string wan_mac(const std::string& proto, const std::string& link)
{
	// A clone that is empty or all zeros is ignored even with cloning enabled, and the choice
	// falls through to the rules below.
	std::string clone = nvram_safe_get("def_hwaddr");
	if (nvram_matchi("mac_clone_enable", 1) && usable_mac(clone))
		return clone;
	auto client = getSTA();
	if (!client)
		client = getWET();
	if (client && (*client == link || is_ppp_link_type(proto))) {
		if (nvram_matchi("port_swap", 1))
			return nvram_empty("et1macaddr") ? add_times(nvram_safe_get("et0macaddr"), 3)
			                                 : add_times(nvram_safe_get("et1macaddr"), 2);
		if (getRouterBrand() == kPciMacBoard)
			return nvram_safe_get("pci/1/1/macaddr");
		return add_times(getSystemMac(), 2);
	}
	return get_wan_mac();
}

void set_wan_mac(const std::string& proto, const std::string& link, const std::string& face)
{
	std::string mac = wan_mac(proto, link);
	if (!is_mac_text(mac) || mac == "00:00:00:00:00:00") {
		fputs("Write WAN mac fail : \n", stderr);
		return;
	}
	// With a wireless client, or on br0 or wwan0, the interface keeps its address; an invalid MAC
	// has still been reported above.
	if (getSTA() || getWET() || face == "br0" || face == "wwan0")
		return;
	// Many drivers refuse a new hardware address while the interface is up. start_wan raises the
	// link again afterwards.
	ifconfig_down(link);
	set_hwaddr(link, mac);
}

// Normalises mtu_enable and wan_mtu for the type; the MTU to give the link interface.
int normalise_mtu(const std::string& proto, const std::string& link)
{
	int mtu = nvram_geti("wan_mtu");
	bool enabled = !nvram_match("mtu_enable", "0");
	for (const auto& r : kMtuRules) {
		if (proto != r.proto)
			continue;
		// For example, pppoe with mtu_enable 0 and wan_mtu 1400 is stored as enabled with 1492,
		// while with mtu_enable 1 the 1400 stays.
		if (r.forced_on && !enabled) {
			nvram_set("mtu_enable", "1");
			mtu = r.max;
		}
		mtu = std::clamp(mtu, r.min, r.max);
		nvram_seti("wan_mtu", mtu);
		// The clamped value is only stored in wan_mtu. The port below the tunnel gets its own MTU
		// from getMTU, whose text must begin with a number or stoi throws.
		return std::stoi(getMTU(link));
	}
	// There is no upper bound here: an enabled 400 becomes 576 and 9000 stays. Disabled means
	// 1500, for which the link gets whatever getMTU reports.
	mtu = enabled ? std::max(mtu, 576) : 1500;
	nvram_seti("wan_mtu", mtu);
	return mtu == 1500 ? std::stoi(getMTU(link)) : mtu;
}

void wait_for_station(const std::string& sta)
{
	for (int i = 0; i < kStationWaitTests && !ifexists(sta); i++)
		sleep(1);
}

void store_hwaddr(const std::string& ifname)
{
	// When no address can be read, wan_hwaddr keeps its previous value.
	if (auto mac = get_hwaddr(ifname))
		nvram_set("wan_hwaddr", *mac);
}

void static_wan(const std::string& face)
{
	std::string ip = nvram_safe_get("wan_ipaddr"), mask = nvram_safe_get("wan_netmask");
	ifconfig(face.c_str(), IFUP, ip.c_str(), mask.c_str());
	// The address is already known, so the bring-up can be finished here, without waiting for a
	// lease or a PPP link.
	wan_done(face.c_str());
	log_eval_va("gratarp", face);
}

void connection_step(const std::string& proto, const std::string& face, int redial)
{
	// A type not named here is treated as static. "disabled" does not get this far, as start_wan
	// returns first.
	if (proto == "pppoe")
		start_wan_pppoe(redial);
	else if (proto == "pppoe_dual")
		start_wan_pppoe_dual(redial);
	else if (proto == "pptp")
		start_wan_pptp(redial);
	else if (proto == "l2tp")
		start_wan_l2tp(redial);
	else if (proto == "dhcp" || proto == "dhcp_auth" || proto == "heartbeat")
		start_dhcpc(face.c_str(), nullptr, nullptr);
	else
		static_wan(face);
}

void finish(const std::string& proto, const std::string& face)
{
	// A PPP interface has no hardware address of its own, so the one of the port is stored.
	store_hwaddr(face.starts_with("ppp") ? nvram_safe_get("wan_ifname") : face);
	if (proto == "l2tp")
		route_del_default(face);
	br_set_stp_state("br0", getBridgeSTP("br0"));
}

} // namespace

bool is_ppp_link_type(const std::string& proto)
{
	// These names also appear in kMtuRules and connection_step; a new PPP type has to be added in
	// all three places.
	return proto == "pppoe" || proto == "pppoe_dual" || proto == "pptp" || proto == "l2tp";
}

void start_wan(int redial)
{
	std::string face = safe_get_wan_face();
	std::string proto = nvram_safe_get("wan_proto");
	std::string wan_ifname = nvram_safe_get("wan_ifname");
	auto sta = getSTA();
	if (sta)
		wait_for_station(*sta);
	rmmod("n_hdlc");
	if (face != "wwan0") {
		ifconfig_allmulti(wan_ifname);
		ifconfig_promisc(wan_ifname);
	}
	start_firewall();
	if (nvram_match("wan_testmode", "1")) {
		fputs("[SERVICE WAN] testmode\n", stderr);
		redial = 0;
	}
	if (nvram_match("wan_vdsl", "0") || (nvram_match("dtag_bng", "1") && !nvram_match("dtag_vlan8", "1")))
		stop_igmprt();
	RawInetSocket sock;
	if (!sock.ok())
		return;
	std::string port = sta ? *sta : wan_ifname;
	std::string link = is_ppp_link_type(proto) ? port : face;
	// Without a WAN the face is the LAN bridge, which must stay up for the LAN.
	if (proto != "disabled")
		ifconfig(link.c_str(), 0, nullptr, nullptr);
	if (proto != "disabled")
		set_wan_mac(proto, link, face);
	set_mtu(link, normalise_mtu(proto, link));
	set_txqueuelen(face, std::stoi(getTXQ(face)));
	if (proto == "disabled") {
		store_hwaddr(link);
		wan_done(face.c_str());
		return;
	}
	ifconfig(link.c_str(), IFUP, nullptr, nullptr);
	if (nvram_match("wl0_mode", "infra")) {
		eval_va("wl", "infra", "0");
		eval_va("wl", "ssid", nvram_safe_get("wl0_ssid"));
	}
	set_host_domain_name();
	nvram_set("pppd_pppifname", "");
	connection_step(proto, face, redial);
	finish(proto, face);
}

int start_wan_boot()
{
	start_wan(0);
	return 0;
}

int start_wan_redial()
{
	start_wan(1);
	return 0;
}
