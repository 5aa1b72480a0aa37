// lan/lan_bringup.cpp: the LAN bridge br0 with the board's ports, its MAC and address, the
// loopback interface and the hosts file; and its teardown.
#include <csignal>
#include <cstdio>
#include <optional>
#include <utility>

#include "lan/lan.h"
#include "lan/lan_lists.h"
#include "platform/net/net.h"
#include "platform/net/wireless_query.h"
#include "platform/router/board.h"
#include "platform/router/lan_query.h"
#include "platform/store/nvram.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/system/proc.h"
#include "platform/system/text.h"
#include "wan/wan.h"
#include "wireless/wireless.h"

namespace {

// Builds the LAN in one ordered pass and takes it down again. start_lan() settles the port list
// and the WAN port, stores them in nvram, creates br0, and then walks the ports, handing each
// existing non-WAN one to attach_lan_port(), which bridges it or gives it its own address. The
// bridge's MAC and address come after the walk, then routes, loopback and hosts file. stop_lan()
// works only from the names that start_lan() left in nvram, so those settings tie the two
// together.
constexpr const char* kLanBridge = "br0";

// The board whose first port is its WAN port, and which has no ixp1.
constexpr int kOnePortBoard = 10511;
constexpr const char* kOnePortBoardPorts = "ixp0 eth0 eth1 wlan0 wlan1 wlan2 wlan3 ofdm";
constexpr const char* kPorts = "ixp0 ixp1 eth0 eth1 wlan0 wlan1 wlan2 wlan3 ofdm";

struct NetTunable {
	const char* name;
	const char* value; // null: the setting of the same name, seeded with seed
	const char* seed;
};

// Bridged traffic bypasses the packet filters; the neighbour cache is kept small.
constexpr NetTunable kNetTunables[] = {
        {"bridge/bridge-nf-call-arptables", "0", nullptr},  {"bridge/bridge-nf-call-ip6tables", "0", nullptr},
        {"bridge/bridge-nf-call-iptables", "0", nullptr},   {"ipv4/neigh/default/gc_thresh1", "1", nullptr},
        {"ipv4/neigh/default/gc_interval", nullptr, "120"},
};

std::string lan_ports() { return getRouterBrand() == kOnePortBoard ? kOnePortBoardPorts : kPorts; }

// No WAN port while a wireless interface is the uplink or the WAN is off.
std::string wan_port()
{
	// An empty result means that no port is held back, so walk_ports() treats the whole list as
	// LAN ports.
	if (getSTA() || getWET() || nvram_match("wan_proto", "disabled"))
		return {};
	std::string second = nvram_safe_get("wan_ifname2");
	// A valid wan_ifname2 overrides the board's default port; an unset or malformed one falls
	// through to it.
	if (is_link_name(second))
		return second;
	return getRouterBrand() == kOnePortBoard ? "ixp0" : "ixp1";
}

void apply_net_tunables()
{
	for (const auto& t : kNetTunables) {
		// gc_interval is the one entry with a null value, so this fixed key serves it alone;
		// another null entry would read the same setting.
		std::string v =
		        t.value ? t.value : nvram_default_get("net.ipv4.neigh.default.gc_interval", t.seed);
		writeprocsysnet(t.name, v);
	}
}

void fix_interface_names(const std::string& ports, const std::string& wan)
{
	// wan_ifnames is rewritten on every start, before the comparison below, so a name from an
	// earlier WAN choice does not linger when wan is empty.
	nvram_set("wan_ifnames", "");
	if (!wan.empty())
		nvram_set("wan_ifnames", wan);
	if (nvram_empty("et0macaddr"))
		if (auto mac = get_hwaddr("ixp0"))
			nvram_set("et0macaddr", *mac);
	// The commit is skipped when the three names already match, so a start with unchanged ports
	// does not write the store again.
	if (nvram_match("lan_ifname", kLanBridge) && nvram_match("wan_ifname", wan) &&
	    nvram_match("lan_ifnames", ports))
		return;
	nvram_set("lan_ifname", kLanBridge);
	nvram_set("wan_ifname", wan);
	nvram_set("lan_ifnames", ports);
	nvram_async_commit();
}

void reset_wireless_device()
{
	deconfigure_wifi();
	std::string wdev = get_wdev();
	ifconfig(wdev.c_str(), 0, nullptr, nullptr);
	if (getSTA())
		nvram_set("wan_hwaddr", get_wan_mac());
	ifconfig(wdev.c_str(), IFUP, nullptr, nullptr);
}

void create_lan_bridge()
{
	br_add_bridge(kLanBridge);
	ifconfig_promisc(kLanBridge);
	br_set_stp_state(kLanBridge, getBridgeSTP(kLanBridge));
	br_set_bridge_max_age(kLanBridge, getBridgeMaxAge(kLanBridge));
	br_set_bridge_forward_delay(kLanBridge, getBridgeForwardDelay(kLanBridge));
}

void bring_up_port(const std::string& port)
{
	bool wireless = port.starts_with("wlan");
	// Bringing the port up doubles as a test: a port that refuses is neither configured nor
	// attached.
	if (ifconfig(port.c_str(), IFUP, "0.0.0.0", nullptr) != 0)
		return;
	// Wired ports are stopped while MTU, queue length and MAC change, since many drivers refuse a
	// new MAC on a running interface. Wireless ports stay up throughout.
	if (!wireless)
		ifconfig_down(port);
	set_mtu(port, std::stoi(getMTU(port)));
	set_txqueuelen(port, std::stoi(getTXQ(port)));
	std::string mac = nvram_nget("%s_hwaddr", port.c_str());
	if (!mac.empty())
		set_hwaddr(port, mac);
	if (!wireless)
		ifconfig_up(port);
	attach_lan_port(port);
}

// Every existing port in turn; the wired ones, the WAN port included, are given to ead.
void walk_ports(const std::string& ports, const std::string& wan)
{
	Argv ead{"ead"};
	for (const auto& port : words(ports)) {
		if (!ifexists(port))
			continue;
		// This comes before the WAN check below, so the WAN port still reaches ead although it is
		// never attached to the LAN.
		if (!port.starts_with("wlan") && !port.starts_with("ra")) {
			ead.push_back("-d");
			ead.push_back(port);
		}
		fprintf(stderr, "check %s\n", port.c_str());
		if (!wan.empty() && port == wan)
			continue;
		fprintf(stderr, "name=[%s] lan_ifname=[%s]\n", port.c_str(), kLanBridge);
		bring_up_port(port);
	}
	// The list starts with the program name, so a size above 1 means at least one port was added.
	// With eth0 and eth1 present the command is "ead -d eth0 -d eth1 -B".
	if (ead.size() > 1) {
		ead.push_back("-B");
		eval_argv(ead);
	}
}

bool usable_mac(const std::string& key)
{
	std::string mac = nvram_safe_get(key);
	return !mac.empty() && mac != "00:00:00:00:00:00";
}

void clone_wireless_mac()
{
	if (!nvram_matchi("mac_clone_enable", 1) || !(usable_mac("def_whwaddr") || usable_mac("def_hwaddr")))
		return;
	ifconfig("wifi0", 0, nullptr, nullptr);
	set_hwaddr("wifi0", nvram_safe_get("def_whwaddr"));
}

// The address br0 was last given: a restart (stop, which removes the bridge, then start) with a
// lan_ipaddr or lan_netmask it cannot have gives the bridge this one again.
constexpr const char* kAppliedAddress = "lan_addr_applied";

// lan_ipaddr/lan_netmask when they can address the bridge; otherwise the address it had,
// which it keeps (said on standard error and in the log), or none.
std::optional<std::pair<std::string, std::string>> lan_address()
{
	std::string ip = nvram_safe_get("lan_ipaddr");
	std::string mask = nvram_safe_get("lan_netmask");
	auto fault = host_address_fault(ip, mask);
	if (!fault) {
		nvram_set(kAppliedAddress, ip + "/" + mask);
		return std::pair{ip, mask};
	}
	std::string applied = nvram_safe_get(kAppliedAddress);
	size_t slash = applied.find('/');
	std::optional<std::pair<std::string, std::string>> kept;
	if (slash != std::string::npos &&
	    !host_address_fault(applied.substr(0, slash), applied.substr(slash + 1)))
		kept = std::pair{applied.substr(0, slash), applied.substr(slash + 1)};
	std::string line =
	        strprintf("LAN address %s netmask %s refused (%s): %s keeps %s", escape_controls(ip).c_str(),
	                  escape_controls(mask).c_str(), fault->c_str(), kLanBridge,
	                  kept ? ("its address " + applied).c_str() : "no address");
	fprintf(stderr, "%s\n", line.c_str());
	kr_loginfo("lan", "%s\n", line.c_str());
	return kept;
}

void address_lan_bridge(const std::pair<std::string, std::string>& addr)
{
	ifconfig(kLanBridge, IFUP, addr.first.c_str(), addr.second.c_str());
}

void default_route_and_loopback()
{
	std::string gw = nvram_safe_get("lan_gateway");
	if (gw != "0.0.0.0" && is_dotted_quad(gw))
		route_add(kLanBridge, 0, "0.0.0.0", gw.c_str(), "0.0.0.0");
	ifconfig("lo", IFUP, "127.0.0.1", "255.0.0.0");
	route_add("lo", 0, "127.0.0.0", nullptr, "255.0.0.0");
}

} // namespace

void attach_lan_port(const std::string& port)
{
	std::string bridged = nvram_nget("%s_bridged", port.c_str());
	// An unset <port>_bridged counts as bridged; any value other than "1" gives the port its own
	// address instead.
	if (bridged.empty() || bridged == "1") {
		br_add_interface(getBridge(port), port);
		return;
	}
	nvram_set("sfe", "0");
	std::string ip = nvram_nget("%s_ipaddr", port.c_str());
	std::string mask = nvram_nget("%s_netmask", port.c_str());
	ifconfig(port.c_str(), IFUP, ip.c_str(), mask.c_str());
	log_eval_va("gratarp", port);
}

int start_lan()
{
	apply_net_tunables();
	RawInetSocket sock;
	if (!sock.ok())
		return -1;
	std::string ports = lan_ports();
	std::string wan = wan_port();
	fix_interface_names(ports, wan);
	if (getSTA() && !wan.empty())
		ifconfig(wan.c_str(), IFUP, "0.0.0.0", nullptr);
	reset_wireless_device();
	create_lan_bridge();
	killall("ead", SIGKILL);
	walk_ports(ports, wan);
	ifconfig(kLanBridge, IFUP, nullptr, nullptr);
	ifconfig_promisc(kLanBridge);
	ifconfig_promisc(kLanBridge);
	ifconfig("eth0:0", 0, nullptr, nullptr);
	clone_wireless_mac();
	bool usable = host_address_fault(nvram_safe_get("lan_ipaddr"), nvram_safe_get("lan_netmask")) ==
	              std::nullopt;
	auto addr = lan_address();
	if (addr)
		address_lan_bridge(*addr);
	configure_wifi();
	nvram_set("sta_ifname", getSTA().value_or(""));
	set_lan_mac(kLanBridge);
	if (addr)
		address_lan_bridge(*addr);
	log_eval_va("gratarp", kLanBridge);
	default_route_and_loopback();
	start_set_routes();
	br_set_stp_state(kLanBridge, getBridgeSTP(kLanBridge));
	write_hosts_file();
	return usable ? 0 : -1;
}

int stop_lan()
{
	std::string lan = nvram_safe_get("lan_ifname");
	// With no valid bridge name stored there is nothing to take down, and that still counts as
	// success.
	if (!is_link_name(lan))
		return 0;
	// The bridge goes down first because the kernel refuses to delete one that is up.
	ifconfig(lan.c_str(), 0, nullptr, nullptr);
	if (lan.starts_with("br")) {
		std::string wan = nvram_safe_get("wan_ifname");
		for (const auto& port : words(nvram_safe_get("lan_ifnames"))) {
			// The WAN port was never put in the bridge, so it is left running.
			if (port == wan || !ifexists(port))
				continue;
			ifconfig(port.c_str(), 0, nullptr, nullptr);
			br_del_interface(lan, port);
		}
	}
	br_del_bridge(lan);
	return 0;
}
