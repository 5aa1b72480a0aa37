// lan/switch_vlans.cpp: the Ethernet switch under /proc/switch: port enable and media, the
// port lists of its VLANs, and the VLAN interfaces on the CPU port.
#include <cstdio>
#include <optional>

#include "lan/lan.h"
#include "lan/lan_lists.h"
#include "platform/router/board.h"
#include "platform/system/files.h"
#include "platform/router/lan_query.h"
#include "platform/net/links.h"
#include "platform/net/net.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"

namespace {

// Programs the switch through its /proc files in two independent ways. start_setup_vlans() works
// from per-port settings: it collects each port's slots, turns them into one port list per VLAN,
// sets port enable and media, and creates interfaces for the CPU port's VLANs. start_config_vlan()
// resets the switch and writes ready-made vlan<n>ports lists, then adds VLAN interfaces on the
// devices found by MAC. Both pick the switch with switch_ifname().
constexpr int kLogicalPorts = 6; // 0-4 and the CPU port 5
constexpr int kCpuLogicalPort = 5;
constexpr int kMaxSlots = 64;
constexpr int kConfigVlans = 16;

struct CpuPortMark {
	const char* text;
	int port;
};

// Looked for in this order; the last one found wins.
constexpr CpuPortMark kCpuPortMarks[] = {{"5*", 5}, {"8*", 8}, {"7u", 7}};

// The interface whose switch files exist; none on a board without a switch.
std::optional<std::string> found_switch()
{
	for (const char* eth : {"eth0", "eth1", "eth2"})
		if (f_exists(hw_path(strprintf("/proc/switch/%s/enable", eth)).c_str()))
			return eth;
	return std::nullopt;
}

std::string switch_ifname() { return found_switch().value_or("eth0"); }

std::string switch_path(const std::string& sw, const char* fmt, int n)
{
	return strprintf("/proc/switch/%s/", sw.c_str()) + strprintf(fmt, n);
}

int cpu_port()
{
	const char* key = "vlan0ports";
	// The lowest of vlan0, vlan1 and vlan2 found in lan_ifnames selects the list to search;
	// vlan0ports also serves when none is there.
	if (nvhas("lan_ifnames", "vlan1") && !nvhas("lan_ifnames", "vlan0"))
		key = "vlan1ports";
	else if (nvhas("lan_ifnames", "vlan2") && !nvhas("lan_ifnames", "vlan1") &&
	         !nvhas("lan_ifnames", "vlan0"))
		key = "vlan2ports";
	std::string ports = nvram_safe_get(key);
	// -1 means no mark was found. A list holding both "5*" and "8*" gives 8, as the later mark
	// overwrites the earlier.
	int cpu = -1;
	for (const auto& m : kCpuPortMarks)
		if (ports.find(m.text) != std::string::npos)
			cpu = m.port;
	return cpu;
}

// The switch's text for a port's media.
const char* media_of(const PortVlans& p)
{
	if (!p.fixed_media)
		return "AUTO";
	// ten counts only together with slow: slow alone is 100, both are 10, and ten alone stays at
	// 1000.
	if (p.slow && p.ten)
		return p.half_duplex ? "10HD" : "10FD";
	if (p.slow)
		return p.half_duplex ? "100HD" : "100FD";
	return p.half_duplex ? "1000HD" : "1000FD";
}

void bring_up_cpu_vlan(const std::string& sw, int id)
{
	vlan_set_name_type(VlanNameType::VlanPlusVidNoPad);
	vlan_add(sw, id);
	std::string vlan = strprintf("vlan%d", id);
	// The WAN's VLAN is created but gets no MAC, address or bridge here.
	if (nvram_match("wan_ifname", vlan))
		return;
	std::string mac = nvram_nget("%s_hwaddr", vlan.c_str());
	if (!mac.empty())
		set_hwaddr(vlan, mac);
	// Only an explicit "0" keeps the VLAN out of the bridge; an unset value bridges it.
	if (nvram_nmatch("0", "%s_bridged", vlan.c_str())) {
		std::string ip = nvram_nget("%s_ipaddr", vlan.c_str());
		std::string mask = nvram_nget("%s_netmask", vlan.c_str());
		if (ip.empty())
			ifconfig(vlan.c_str(), IFUP, "0.0.0.0", nullptr);
		else
			ifconfig(vlan.c_str(), IFUP, ip.c_str(), mask.c_str());
		return;
	}
	ifconfig(vlan.c_str(), IFUP, "0.0.0.0", nullptr);
	br_add_interface(getBridge(vlan), vlan);
}

void set_port_enable_and_media(const std::string& sw, int phys, const PortVlans& p)
{
	// The disabled flag works on physical ports 0-4 only; higher ones are always enabled and get
	// no media setting.
	writeproc(switch_path(sw, "port/%d/enable", phys).c_str(), (phys <= 4 && p.disabled) ? "0" : "1");
	if (phys > 4)
		return;
	std::string media = switch_path(sw, "port/%d/media", phys);
	if (!f_exists(hw_path(media).c_str()))
		return;
	if (!p.fixed_media)
		fprintf(stderr, "set port %d to AUTO\n", phys);
	writeproc(media.c_str(), media_of(p));
}

// Ports of the CPU's number carry a '*' on the switch once the CPU port is known. The words
// are joined with single blanks.
std::string with_cpu_marks(const std::string& ports, bool cpu_found)
{
	std::string out;
	for (const auto& w : words(ports)) {
		char c = w[0];
		if (cpu_found && (c == '5' || c == '7' || c == '8'))
			strspcattach(out, strprintf("%c*", c));
		else
			strspcattach(out, w);
	}
	return out;
}

// Port numbers with their "t", "u" or "*" marks, as the switch driver reads them.
bool is_port_list(const std::string& s) { return s.find_first_not_of("0123456789tu* ") == std::string::npos; }

} // namespace

int start_setup_vlans()
{
	if (!nvram_exists("port5vlans") || nvram_match("vlans", "0"))
		return 0;
	if (nvram_matchi("wan_vdsl", 1) && !nvram_matchi("fromvdsl", 1)) {
		nvram_set("vdsl_state", "0");
		return 0;
	}
	int slots = number_in(nvram_safe_get("portvlan_count"), 0, kMaxSlots - 2).value_or(0) + 2;
	std::vector<std::string> ports(slots);
	std::vector<int> ids(slots);
	auto list = words(nvram_safe_get("portvlanlist"));
	for (int i = 0; i < slots; i++)
		ids[i] = i < static_cast<int>(list.size()) ? number_in(list[i], 0, 4094).value_or(i) : i;
	std::string sw = switch_ifname();
	int cpu = cpu_port();
	for (int p = 0; p < kLogicalPorts; p++) {
		int phys = getPortMapping(p);
		PortVlans pv = parse_port_vlans(nvram_nget("port%dvlans", p));
		for (int slot : pv.slots) {
			if (slot >= slots)
				continue;
			ports[slot] += strprintf(" %d%s", phys, pv.tagged ? "t" : "");
			if (p == kCpuLogicalPort)
				bring_up_cpu_vlan(sw, ids[slot]);
		}
		set_port_enable_and_media(sw, phys, pv);
	}
	// Without a switch there are no port lists to set, and nothing to tell about them.
	if (!found_switch())
		return 0;
	for (auto& s : ports)
		s = with_cpu_marks(s, cpu >= 0);
	for (int i = 0; i < slots; i++)
		writeproc(switch_path(sw, "vlan/%d/ports", ids[i]).c_str(), " ");
	for (int i = 0; i < slots; i++) {
		fprintf(stderr, "configure vlan ports to %s\n", ports[i].c_str());
		writeproc(switch_path(sw, "vlan/%d/ports", ids[i]).c_str(), ports[i]);
	}
	return 0;
}

int start_config_vlan()
{
	std::string sw = switch_ifname();
	// The reset precedes the port lists, so they are written to the switch in its state after the
	// reset.
	writeproc(strprintf("/proc/switch/%s/reset", sw.c_str()).c_str(), "1");
	writeproc(strprintf("/proc/switch/%s/enable_vlan", sw.c_str()).c_str(), "1");
	for (int n = 0; n < kConfigVlans; n++) {
		std::string v = nvram_nget("vlan%dports", n);
		if (!v.empty() && is_port_list(v))
			writeproc(switch_path(sw, "vlan/%d/ports", n).c_str(), v);
	}
	vlan_set_name_type(VlanNameType::VlanPlusVidNoPad);
	for (int n = 0; n < kConfigVlans; n++) {
		// vlan<n>hwname names a device whose <name>macaddr setting leads to the parent interface;
		// a VLAN lacking either, or with no matching interface, is skipped.
		std::string hwname = nvram_nget("vlan%dhwname", n);
		std::string mac = hwname.empty() ? "" : nvram_nget("%smacaddr", hwname.c_str());
		if (mac.empty())
			continue;
		std::string dev = ether_with_mac(mac, 16);
		if (dev.empty())
			continue;
		// A parent that is already up is left alone, so its address is not cleared.
		if (!ifisup(dev))
			ifconfig(dev.c_str(), IFUP, "0.0.0.0", nullptr);
		vlan_add(dev, n);
	}
	return 0;
}
