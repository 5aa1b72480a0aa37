// lan/bridges.cpp: the user's bridges (`bridges`), the ports assigned to bridges (`bridgesif`),
// interfaces the kernel adds later (hotplug), and the bridge queries of scripts.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "lan/lan.h"
#include "lan/lan_lists.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/router/lan_query.h"
#include "platform/system/log.h"
#include "platform/net/net.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"
#include "wan/wan.h"

namespace {

// Pairs a mode as the settings spell it with the word mstpctl setforcevers takes.
struct ForceVersion {
	const char* mode;
	const char* version;
};

// Spanning-tree modes that force a protocol version in mstpd; modes compare exactly.
constexpr ForceVersion kForceVersions[] = {{"STP", "stp"}, {"MSTP", "mstp"}, {"RSTP", "rstp"}};

void skip_bad_name(const char* list, const std::string& name)
{
	kr_logwarn("bridge", "%s: %s is no interface name, record left out\n", list,
	           shell_quote(name).c_str());
}

// The port must already be in the bridge, since these are properties of its membership. A field
// the record does not give is not touched, so the port keeps what it has.
void apply_port_settings_of(const PortRecord& r, const std::string& bridge, const std::string& port)
{
	if (r.priority)
		br_set_port_prio(bridge, port, *r.priority);
	if (r.hairpin)
		br_set_port_hairpin(bridge, port, *r.hairpin);
	if (r.stp)
		br_set_port_stp(bridge, port, *r.stp);
	if (r.path_cost)
		br_set_path_cost(bridge, port, *r.path_cost);
}

// The settings of every record for `ifname`, applied to `port` in `bridge` (the record's own
// bridge when `bridge` is null).
void apply_port_settings(const std::string& ifname, const std::string& port, const std::string* bridge)
{
	// The name looked up and the port changed may differ: a station link such as wlan0.sta1 takes
	// the settings recorded for wlan0. If several records match, they are applied in list order
	// and the later one wins.
	for (const auto& r : port_records())
		if (r.ifname == ifname)
			apply_port_settings_of(r, bridge ? *bridge : r.bridge, port);
}

void write_cpu_mask(const char* file, const std::string& mask, const std::string& ifname)
{
	// A device has files only for the queues it really has, so a missing one is skipped without a
	// message.
	std::string path = strprintf("/sys/class/net/%s/%s", ifname.c_str(), file);
	if (f_exists(path.c_str()))
		writeproc(path.c_str(), mask);
}

void steer_queues(const std::string& ifname)
{
	// With one processor there is nothing to spread; the same test covers sysconf failing with -1.
	long cpus = sysconf(_SC_NPROCESSORS_ONLN);
	if (cpus <= 1)
		return;
	std::string mask = cpu_mask(static_cast<int>(cpus));
	// Queue numbers 0 to 7 are tried blindly, relying on write_cpu_mask to skip the absent ones.
	for (int q = 0; q < 8; q++) {
		write_cpu_mask(strprintf("queues/rx-%d/rps_cpus", q).c_str(), mask, ifname);
		write_cpu_mask(strprintf("queues/tx-%d/xps_cpus", q).c_str(), mask, ifname);
	}
}

// The per-station links of a wireless interface: wlanN.staM; the parent is before the last '.'.
std::optional<std::string> station_link_parent(const std::string& ifname)
{
	// Searching from the right keeps earlier dots in the parent: "wlan0.sta3" gives "wlan0" and
	// "wlan0.1.sta3" gives "wlan0.1", while "wlan0.1" is no station link.
	size_t dot = ifname.rfind('.');
	if (!ifname.starts_with("wlan") || dot == std::string::npos || ifname.compare(dot + 1, 3, "sta") != 0)
		return std::nullopt;
	return ifname.substr(0, dot);
}

} // namespace

// Only the exact text "Off" disables spanning tree; anything else, even an empty mode, enables it.
// "RSTP" also forces version rstp, while an enabled mode outside kForceVersions leaves the version
// to mstpd.
void set_stp_mode(const std::string& bridge, const std::string& mode)
{
	bool on = mode != "Off";
	br_set_stp_state(bridge, on ? 1 : 0);
	eval_va("mstpctl", on ? "addbridge" : "delbridge", bridge);
	for (const auto& f : kForceVersions)
		if (mode == f.mode)
			eval_va("mstpctl", "setforcevers", bridge, f.version);
}

int start_bridging()
{
	for (const auto& word : words(nvram_safe_get("bridges"))) {
		auto r = parse_bridge_record(word);
		// A record that does not parse ends the walk, but one with a bad name is only skipped.
		if (!r)
			break;
		if (!is_link_name(r->name)) {
			skip_bad_name("bridges", r->name);
			continue;
		}
		// The MTU is stored only if the record carries a priority as well; otherwise <name>_mtu
		// keeps its earlier value.
		if (r->priority && r->mtu)
			nvram_nset(r->mtu->c_str(), "%s_mtu", r->name.c_str());
		// The bridge has to exist before any of the settings below can be applied to it.
		br_add_bridge(r->name);
		set_stp_mode(r->name, r->mode);
		br_set_bridge_max_age(r->name, r->max_age);
		br_set_bridge_forward_delay(r->name, r->forward_delay);
		if (r->priority)
			br_set_bridge_prio(r->name, *r->priority);
		// br0 uses lan_hwaddr whatever br0_hwaddr says. Another bridge prefers its own
		// <name>_hwaddr and falls back to lan_hwaddr.
		std::string mac = nvram_safe_get("lan_hwaddr");
		std::string own = nvram_nget("%s_hwaddr", r->name.c_str());
		if (r->name != "br0" && !own.empty())
			mac = own;
		// Empty on the first boot, before the LAN has stored its MAC.
		if (!mac.empty())
			set_hwaddr(r->name, mac);
		ifconfig_up(r->name);
	}
	start_set_routes();
	return 0;
}

// Only the name field is read here, so a record whose other fields do not parse still has its
// bridge removed. The walk ends at the first record without a name.
int stop_bridging()
{
	for (const auto& word : words(nvram_safe_get("bridges"))) {
		auto name = getentrybyidx(word, 0);
		if (!name || name->empty())
			break;
		if (is_link_name(*name) && ifexists(*name)) {
			// The kernel refuses to delete a bridge that is still up.
			ifconfig_down(*name);
			br_del_bridge(*name);
		}
	}
	return 0;
}

int start_bridgesif()
{
	// The mode of br0 is set on its own, before and independent of the port records.
	set_stp_mode("br0", getBridgeSTPType("br0"));
	for (const auto& word : words(nvram_safe_get("bridgesif"))) {
		// Unlike in start_bridging, a record that does not parse is passed over and the walk goes
		// on; ports assigned to a bridge starting with "EOP" are left alone too.
		auto r = parse_port_record(word);
		if (!r || r->bridge.starts_with("EOP"))
			continue;
		if (!is_link_name(r->bridge) || !is_link_name(r->ifname)) {
			// Logs the name at fault: the bridge if that is the bad one, otherwise the interface.
			skip_bad_name("bridgesif", is_link_name(r->bridge) ? r->ifname : r->bridge);
			continue;
		}
		br_add_interface(r->bridge, r->ifname);
		apply_port_settings_of(*r, r->bridge, r->ifname);
	}
	return 0;
}

int stop_bridgesif()
{
	for (const auto& r : port_records())
		if (is_link_name(r.bridge) && is_link_name(r.ifname) && ifexists(r.ifname))
			br_del_interface(r.bridge, r.ifname);
	return 0;
}

int start_hotplug_net()
{
	// The kernel's hotplug event arrives in the environment; without both variables there is
	// nothing to act on.
	const char* iface = getenv("INTERFACE");
	const char* action = getenv("ACTION");
	if (!iface || !action)
		return 0;
	std::string ifname(iface);
	// The name becomes part of /sys paths and command arguments below, so it is checked before any
	// use.
	if (!is_link_name(ifname))
		return 0;
	bool add = std::string_view(action) == "add";
	// Queue steering applies to every added interface; everything after the parent lookup concerns
	// station links only.
	if (add)
		steer_queues(ifname);
	auto parent = station_link_parent(ifname);
	if (!parent)
		return 0;
	// Here an unset <parent>_bridged means not bridged.
	bool bridged = nvram_nmatch("1", "%s_bridged", parent->c_str());
	if (add) {
		ifconfig_up(ifname);
		if (bridged) {
			br_add_interface(getBridge(*parent), ifname);
			// The null bridge makes each record of the parent apply to the bridge it names itself.
			// This follows the join because port settings need a member port.
			apply_port_settings(*parent, ifname, nullptr);
		} else {
			// This changes the setting alone; modules already loaded stay until start_sfe runs
			// again and unloads them.
			nvram_set("sfe", "0");
		}
	} else if (std::string_view(action) == "remove") {
		ifconfig_down(ifname);
		if (bridged)
			br_del_interface(getBridge(*parent), ifname);
	}
	return 0;
}

int stop_hotplug_net() { return 0; }

int main_getbridge(int argc, char** argv)
{
	if (argc < 2) {
		fprintf(stderr, "syntax: getbridge [ifname]\n");
		return -1;
	}
	printf("%s\n", getBridge(argv[1]).c_str());
	return 0;
}

int main_setportprio(int argc, char** argv)
{
	if (argc < 3) {
		fprintf(stderr, "syntax: setportprio [bridge] [ifname]\n");
		return -1;
	}
	std::string bridge(argv[1]);
	std::string ifname(argv[2]);
	if (!is_link_name(bridge) || !is_link_name(ifname))
		return 0;
	// Records are matched by interface only, so their settings go to the bridge given on the
	// command line even where a record names another.
	apply_port_settings(ifname, ifname, &bridge);
	return 0;
}
