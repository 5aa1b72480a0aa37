// wan/wan_done.cpp: the end of every WAN bring-up: default and tunnel routes, resolver files,
// IPv6, static and policy routes, the user's ".ipup" scripts, the LED and uptime stamp, the
// WAN-dependent services, and `wanup`.
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "boot/boot.h"
#include "core/core.h"
#include "firewall/firewall.h"
#include "lan/lan.h"
#include "platform/router/board.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/router/lan_query.h"
#include "platform/system/log.h"
#include "platform/router/names.h"
#include "platform/net/net.h"
#include "platform/store/nvram.h"
#include "platform/router/resolv.h"
#include "platform/system/text.h"
#include "platform/net/wireless_query.h"
#include "services/services.h"
#include "wan/checks.h"
#include "wan/wan.h"
#include "wan/wan_internal.h"

namespace {

constexpr const char* kUptimeStamp = "/tmp/.wanuptime";
constexpr const char* kPppDir = "/tmp/ppp";
constexpr const char* kCustomIpup = "/tmp/ppp/sh_pptp_customipup";
constexpr const char* kTunnelStat = "/tmp/tunnelstat";
constexpr int kWanLed = 4;
constexpr int kDemandRouteAttempts = 6;

bool is_demand_ppp(const std::string& proto)
{
	return (proto == "pppoe" || proto == "pppoa" || proto == "pppoe_dual") &&
	       nvram_match("ppp_demand", "1");
}

void default_route(const std::string& proto, const char* ifname)
{
	if (proto == "disabled")
		return;
	std::string gw = nvram_safe_get(proto == "pptp" ? "pptp_get_ip" : "wan_gateway");
	// An empty or unreadable gateway would make an on-link default route out of the WAN.
	if (gw == "0.0.0.0" || !is_ipv4(gw))
		return;
	int attempts = is_demand_ppp(proto) ? kDemandRouteAttempts : 1;
	for (int i = 0; i < attempts; i++) {
		if (route_add(ifname, 0, "0.0.0.0", gw.c_str(), "0.0.0.0") == 0)
			return;
		if (i + 1 < attempts)
			sleep(1);
	}
}

void host_route(bool add, const std::string& dev, const std::string& dst, const char* gw)
{
	if (!is_ipv4(dst))
		return;
	if (add)
		route_add(dev.c_str(), 0, dst.c_str(), gw, "255.255.255.255");
	else
		route_del(dev.c_str(), 0, dst.c_str(), gw, "255.255.255.255");
}

void tunnel_routes(const std::string& proto)
{
	std::string iface = nvram_safe_get("wan_iface");
	if (proto == "pptp") {
		host_route(false, iface, nvram_safe_get("wan_gateway"), nullptr);
		host_route(false, iface, nvram_safe_get("pptp_server_ip"), nullptr);
		host_route(true, iface, nvram_safe_get("pptp_get_ip"), nullptr);
	} else if (proto == "l2tp") {
		host_route(false, iface, nvram_safe_get("wan_gateway"), nullptr);
		host_route(true, iface, nvram_safe_get("l2tp_get_ip"), nullptr);
		if (nvram_matchi("l2tp_use_dhcp", 1))
			host_route(true, nvram_safe_get("wan_ifname"), nvram_safe_get("l2tp_server_ip"),
			           nvram_safe_get("wan_gateway_buf").c_str());
	}
}

void pptp_custom_ipup(const std::string& proto)
{
	if (proto != "pptp" || nvram_empty("pptp_customipup"))
		return;
	if (ensure_dir(kPppDir, 0755) != 0 ||
	    write_file_mode(kCustomIpup, nvram_safe_get("pptp_customipup"), 0744) != 0)
		return;
	eval_va("sh", kCustomIpup);
}

// The LED signals a WAN address inside the LAN's subnet.
void address_conflict_check(const std::string& proto)
{
	unsigned wan = 0, wmask = 0, lan = 0, lmask = 0;
	if (inet_aton_host(get_wan_ipaddr(), &wan) != 0 ||
	    inet_aton_host(nvram_safe_get("wan_netmask"), &wmask) != 0 ||
	    inet_aton_host(nvram_safe_get("lan_ipaddr"), &lan) != 0 ||
	    inet_aton_host(nvram_safe_get("lan_netmask"), &lmask) != 0)
		return;
	if (wan != 0 && proto != "disabled" && (((wan ^ lan) & wmask) == 0 || ((wan ^ lan) & lmask) == 0))
		eval_va("ledtool", "5");
}

void connection_led(const std::string& proto)
{
	led_control(kWanLed, 1);
	if (proto == "disabled")
		return;
	led_control(kWanLed, 0);
	kr_loginfo("wan", "WAN is up. IP: %s\n", get_wan_ipaddr().c_str());
	if (proto == "3g") {
		stop_redial();
		start_redial();
	}
}

void stamp_uptime()
{
	struct sysinfo info {};
	sysinfo(&info);
	write_file_mode(kUptimeStamp, strprintf("%u", static_cast<unsigned>(info.uptime)), 0644);
}

void multicast_proxy()
{
	bool vdsl_iptv = nvram_match("dtag_vlan8", "1") || nvram_match("dtag_bng", "1");
	if (nvram_match("wan_vdsl", "0") || !vdsl_iptv)
		stop_igmprt();
	start_igmprt();
	start_duallink();
	start_firewall();
}

// The services that follow the WAN address, in their order; the router advertisements last, since
// the advertised MTU and prefix follow the new uplink.
void wan_services()
{
	restart_dnsmasq();
	stop_openvpn_wandone();
	start_openvpn();
	stop_openvpnserverwan();
	start_openvpnserverwan();
	stop_dhcpfwd();
	start_dhcpfwd();
	stop_ipvs();
	start_ipvs();
	stop_speedchecker();
	start_speedchecker();
	stop_radvd();
	start_radvd();
}

// The tunnel broker learns the new address; the URL often carries credentials, so it is only
// ever an argument after "--", http(s) only, with wget's certificate checks.
void tunnel_broker_update()
{
	if (!nvram_matchi("ipv6_enable", 1) || !nvram_match("ipv6_typ", "ipv6in4"))
		return;
	std::string url = nvram_safe_get("ipv6_tun_upd_url");
	bool web = url.starts_with("http://") || url.starts_with("https://");
	if (!web || url.find_first_of(" \t\r\n") != std::string::npos) {
		kr_loginfo("wan", "tunnel update address is not an http(s) address: not used\n");
		return;
	}
	unlink(kTunnelStat);
	_evalpid({"wget", "-q", "-O", "-", "--", url}, kTunnelStat, 0, nullptr);
}

} // namespace

void wan_done(const char* ifname)
{
	if (nvram_match("wan_testmode", "1")) {
		fputs("[WAN IF] testmode: skipping wan_done\n", stderr);
		return;
	}
	std::string proto = nvram_safe_get("wan_proto");
	std::string dev = ifname ? ifname : "";
	if (proto == "l2tp")
		route_del_default(nvram_safe_get("wan_ifname"));
	route_del_default(dev);
	if ((proto == "pppoe" || proto == "pppoe_dual") && check_wan_link(1))
		route_del_default(nvram_safe_get("wan_ifname_1"));
	default_route(proto, dev.c_str());
	tunnel_routes(proto);
	dns_to_resolv();
	wan_ipv6_setup(dev);
	start_set_routes();
	stop_upnp();
	// The routing daemons' files name the WAN interface and address.
	stop_zebra();
	start_zebra();
	start_upnp();
	stop_wland();
	start_wland();
	pptp_custom_ipup(proto);
	std::string lan = nvram_safe_get("lan_ifname");
	br_set_stp_state(lan, getBridgeSTP(lan));
	address_conflict_check(proto);
	run_custom_scripts(".ipup");
	connection_led(proto);
	stamp_uptime();
	nvram_set("wan_iface", nvram_safe_get("wan_ifname"));
	wan_services();
	multicast_proxy();
	tunnel_broker_update();
	if (nvram_matchi("ipv6_enable", 1) && nvram_match("ipv6_typ", "ipv6in4") &&
	    nvram_match("wshaper_enable", "1")) {
		stop_ipv6_tunnel(dev);
		start_ipv6_tunnel(dev);
	}
	start_wan_service();
	nvram_set("wanup", "1");
}

int start_wan_service()
{
	stop_process_monitor();
	stop_ddns();
	start_process_monitor();
	start_ddns();
	stop_speedchecker();
	start_speedchecker();
	return 0;
}
