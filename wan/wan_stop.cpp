// wan/wan_stop.cpp: taking the WAN down.
#include <unistd.h>

#include <string>

#include "boot/boot.h"
#include "firewall/firewall.h"
#include "platform/router/board.h"
#include "platform/net/net.h"
#include "platform/store/nvram.h"
#include "platform/net/wireless_query.h"
#include "services/services.h"
#include "wan/wan.h"

namespace {

// Marks the WAN down in nvram, stops the firewall and every connection type's client without
// checking which is in use, then downs the interface.
constexpr int kWanLed = 4;

} // namespace

int stop_wan()
{
	std::string face = safe_get_wan_face();
	nvram_set("wanup", "0");
	led_control(kWanLed, 1);
	unlink("/tmp/.wanuptime");
	stop_openvpnserverwan();
	stop_openvpn_wandone();
	stop_dhcpfwd();
	// A WAN that goes down keeps its rules until the next start replaces them.
	stop_firewall_keep_rules();
	stop_ipv6_tunnel(face);
	stop_pppoe();
	stop_pppoe_dual();
	stop_l2tp();
	stop_dhcpc();
	stop_heartbeat();
	stop_pptp();
	stop_ntpc();
	stop_redial();
	nvram_set("wan_get_dns", "");
	nvram_set("pppd_pppifname", "");
	// Without a WAN the face is the LAN bridge: it stays up, or the LAN loses the router.
	if (face == "br0" || face == nvram_safe_get("lan_ifname"))
		return 0;
	ifconfig(face.c_str(), 0, nullptr, nullptr);
	ifconfig_down(face);
	return 0;
}
