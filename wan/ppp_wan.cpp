// wan/ppp_wan.cpp: the PPP connection types of the WAN bring-up: PPPoE (optionally over a VDSL
// VLAN, optionally dialled on demand), PPPoE over an addressed port, PPTP and L2TP.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "boot/boot.h"
#include "core/core.h"
#include "firewall/firewall.h"
#include "platform/router/board.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/net/net.h"
#include "platform/store/nvram.h"
#include "platform/router/resolv.h"
#include "platform/system/symlink.h"
#include "platform/system/text.h"
#include "platform/net/wireless_query.h"
#include "wan/checks.h"
#include "wan/ppp.h"
#include "wan/wan.h"

namespace {

constexpr int kUpAttempts = 6;
constexpr int kCarrierLeaseWait = 60;
constexpr const char* kHostMask = "255.255.255.255";

std::string vlan_of(const std::string& base, const char* vid) { return base + ".000" + vid; }

void create_vlan(const std::string& base, const char* vid)
{
	std::string name = vlan_of(base, vid);
	if (ifexists(name))
		return;
	eval_va("vconfig", "set_name_type", "DEV_PLUS_VID");
	eval_va("vconfig", "add", base, vid);
	eval_va("ifconfig", name, "up");
}

// The interface PPPoE runs on: the WAN port, or on VDSL its VLAN 7 (with IPTV on VLAN 8 through
// a DHCP client of its own).
std::string pppoe_interface(const std::string& port)
{
	std::string base = port.starts_with("vlan") ? "eth0" : port;
	if (!nvram_match("wan_vdsl", "1")) {
		remove_vdsl_vlans(port);
		return port;
	}
	if (nvram_match("dtag_vlan8", "1") && nvram_match("dtag_bng", "0")) {
		create_vlan(base, "8");
		nvram_set("tvnicfrom", vlan_of(base, "8"));
		ensure_symlink("/tmp/udhcpc_tv", "/sbin/rc");
		start_dhcpc(vlan_of(base, "8").c_str(), "/var/run/udhcpc_tv.pid", "/tmp/udhcpc_tv");
	}
	create_vlan(base, "7");
	return vlan_of(base, "7");
}

// pppd made ppp0 at once with placeholder addresses: the WAN is done on them, and the first
// packet through ppp0 dials.
void finish_demand_pppoe()
{
	for (int attempt = 1; attempt <= kUpAttempts; attempt++) {
		if (ifconfig("ppp0", IFUP, nullptr, nullptr) == 0)
			break;
		if (attempt < kUpAttempts)
			sleep(1);
	}
	nvram_set("wan_ipaddr", ppp_link_address("ppp0", false));
	nvram_set("wan_netmask", kHostMask);
	nvram_set("wan_gateway", ppp_link_address("ppp0", true));
	wan_done("ppp0");
	if (nvram_match("action_service", "start_pppoe")) {
		sleep(3);
		start_force_to_dial();
		nvram_unset("action_service");
	}
}

void iptv_interface()
{
	if (nvram_match("pptp_iptv", "1"))
		nvram_set("tvnicfrom", nvram_safe_get("wan_iface"));
	else
		nvram_unset("tvnicfrom");
}

// The PPTP carrier by DHCP: the bound event resolves the server into pptp_server_ip.
void pptp_dhcp_carrier(const std::string& port, const std::string& user)
{
	nvram_set("wan_get_dns", "");
	nvram_unset("dhcpc_done");
	start_dhcpc(port.c_str(), nullptr, nullptr);
	for (int i = 0; i < kCarrierLeaseWait && !nvram_match("dhcpc_done", "1"); i++)
		sleep(1);
	stop_dhcpc();
	write_pptp_options(nvram_safe_get("pptp_server_ip"), user);
}

// Files and modules of a PPTP link; false when the link cannot be made (refused values, a
// file not written).
bool prepare_pptp(const std::string& user)
{
	start_pppmodules();
	insmod("gre pptp");
	if (write_pptp_options(nvram_safe_get("pptp_server_name"), user) != 0)
		return false;
	if (write_ppp_secrets(user, ppp_password()) != 0)
		return false;
	if (writeprocsysnet("ipv4/ip_forward", "1") != 0)
		perror("/proc/sys/net/ipv4/ip_forward");
	return true;
}

void restart_wland_and_firewall()
{
	stop_wland();
	restart_firewall();
	start_wland();
}

} // namespace

void start_wan_pppoe(int redial)
{
	std::string port = ppp_wan_port();
	if (!is_ifname(port)) {
		kr_loginfo("pppd", "WAN port %s is no interface name: no link\n",
		           escape_controls(port).c_str());
		return;
	}
	if (prepare_ppp_dir(false) != 0)
		return;
	std::string nic = pppoe_interface(port);
	if (write_pppoe_options(nic, PppoeVariant::wan) != 0)
		return;
	launch_pppoe("PPP daemon");
	if (ppp_on_demand())
		finish_demand_pppoe();
	else if (redial != 1)
		start_redial();
}

void start_wan_pppoe_dual(int redial)
{
	iptv_interface();
	std::string port = ppp_wan_port();
	if (nvram_match("pptp_use_dhcp", "1")) {
		nvram_set("wan_get_dns", "");
		start_dhcpc(port.c_str(), nullptr, nullptr);
		return;
	}
	std::string ip = nvram_safe_get("wan_ipaddr_static"), mask = nvram_safe_get("wan_netmask_static");
	std::string gw = nvram_safe_get("pptp_wan_gateway_static");
	ifconfig(port.c_str(), IFUP, ip.c_str(), mask.c_str());
	dns_to_resolv();
	dns_host_routes(true, port, gw);
	route_del(port.c_str(), 0, "0.0.0.0", gw.c_str(), "0.0.0.0");
	start_firewall();
	start_pppoe_dual_link(redial);
}

void start_wan_pptp(int redial)
{
	iptv_interface();
	stop_dhcpc();
	stop_pppoe();
	stop_vpn_modules();
	std::string user = ppp_user();
	// Without its files there is no link, but the bring-up still ends with its finish step.
	if (redial != 1 && !prepare_pptp(user)) {
		restart_wland_and_firewall();
		return;
	}
	std::string port = ppp_wan_port();
	nvram_set("pptp_ifname", port);
	if (nvram_match("pptp_use_dhcp", "1"))
		pptp_dhcp_carrier(port, user);
	else
		static_tunnel_carrier(port, "pptp");
	launch_daemon({"pppd", "file", "/tmp/ppp/options.pptp"});
	if (ppp_on_demand()) {
		if (nvram_match("action_service", "start_pptp") ||
		    nvram_match("action_service", "start_l2tp")) {
			start_force_to_dial();
			nvram_unset("action_service");
		} else {
			start_listen();
		}
	}
	restart_wland_and_firewall();
}

void start_wan_l2tp(int redial)
{
	iptv_interface();
	if (nvram_match("l2tp_use_dhcp", "1")) {
		nvram_set("wan_get_dns", "");
		start_dhcpc(ppp_wan_port().c_str(), nullptr, nullptr);
		return;
	}
	start_l2tp_link(redial);
}
