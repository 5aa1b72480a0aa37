// firewall/qos.cpp: the qos service: whether and how shaping runs, the devices that carry
// incoming traffic (IMQ, or IFB where the kernel has no IMQ), the queueing trees, and the stop
// that takes all of it away again.
#include <cstdlib>

#include "core/core.h"
#include "firewall/firewall.h"
#include "firewall/load.h"
#include "firewall/qos_run.h"
#include "platform/router/board.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/net/net.h"
#include "platform/store/nvram.h"
#include "platform/router/router_state.h"
#include "platform/system/text.h"
#include "platform/net/wireless_query.h"
#include "wan/wan.h"

namespace {

constexpr const char* kShapingModules = "imq ipt_IMQ xt_IMQ sch_red sch_hfsc sch_htb sch_sfq sch_tbf sch_cbq";
constexpr const char* kUnloadModules = "xt_IMQ ipt_IMQ imq sch_codel sch_fq_codel sch_fq_codel_fast sch_cake "
                                       "sch_red sch_hfsc sch_htb sch_sfq sch_tbf sch_cbq";
// Leaf disciplines that come as their own module.
constexpr const char* kLeafModules[] = {"codel", "fq_codel", "fq_codel_fast", "pie", "cake"};
constexpr const char* kStopPrefixes[] = {"ixp",  "eth",  "imq", "ppp", "tun", "tap",
                                         "vlan", "wlan", "wl",  "ra",  "rb"};
constexpr const char* kBridgeNf[] = {"bridge/bridge-nf-call-arptables", "bridge/bridge-nf-call-ip6tables",
                                     "bridge/bridge-nf-call-iptables"};
// The mangle chains shaping makes, by name prefix; a rule jumping to one of them, or to IMQ,
// is shaping's too.
constexpr std::string_view kOwnChains[] = {"FILTER_", "SVQOS_SVCS"};

void prepare_download_device(const char* dev)
{
	ifconfig_down(dev);
	set_mtu(dev, 1500);
	set_txqueuelen(dev, 30);
	ifconfig_up(dev);
}

// The devices that carry incoming traffic: imq0 (and imq1 in LAN mode), or ifb0 fed from the
// ingress of the WAN device where there is no IMQ.
bool prepare_devices(QosRun& r)
{
	if (r.imq) {
		prepare_download_device("imq0");
		if (r.lan_mode)
			prepare_download_device("imq1");
		else
			ifconfig_down("imq1");
		return true;
	}
	if (r.wan.empty()) {
		kr_loginfo("qos", "no IMQ and the WAN is the LAN bridge: nothing to shape\n");
		return false;
	}
	r.down_dev = "ifb0";
	r.lan_mode = false; // without IMQ the LAN side has no device of its own
	if (!ifexists("ifb0"))
		eval_va("ip", "link", "add", "ifb0", "type", "ifb");
	prepare_download_device("ifb0");
	kr_loginfo("qos",
	           "no IMQ: download shaping on ifb0 from the ingress of %s, at the total rate only "
	           "(marks are set after ingress)\n",
	           r.wan.c_str());
	return true;
}

// The root and leaf disciplines this kernel has, falling back to HTB and pfifo (logged).
void choose_disciplines(QosRun& r, const std::string& aqd)
{
	std::string probe = r.imq ? "imq0" : r.down_dev;
	r.tree.root_kind = nvram_matchi("qos_type", 0) ? "htb" : "hfsc";
	if (r.tree.root_kind == "hfsc" && !qos_has_qdisc("hfsc", probe)) {
		kr_loginfo("qos", "hfsc not available: htb with the same classes\n");
		r.tree.root_kind = "htb";
	}
	r.tree.leaf_kind = aqd;
	if (!known_leaf_qdisc(aqd) || !qos_has_qdisc(aqd, probe)) {
		kr_loginfo("qos", "leaf discipline %s not available: pfifo\n", escape_controls(aqd).c_str());
		r.tree.leaf_kind = "pfifo";
	}
}

void set_tree_devices(QosRun& r, int up, int down)
{
	auto& devs = r.tree.devices;
	if (r.lan_mode) {
		devs.push_back({"imq0", down, false, true});
		devs.push_back({"imq1", up, true, true});
		return;
	}
	if (!r.wan.empty())
		devs.push_back({r.wan, up, true, true});
	devs.push_back({r.down_dev, down, false, r.imq});
}

bool own_chain(std::string_view name)
{
	for (auto prefix : kOwnChains)
		if (name.substr(0, prefix.size()) == prefix)
			return true;
	return false;
}

// Every rule that jumps into shaping's chains or to IMQ, then those chains, from one table
// listing: what a start put into the mangle table, whatever settings it ran with.
void remove_mangle_rules(const char* program)
{
	std::string listing;
	if (eval_capture({program, "-t", "mangle", "-S"}, &listing) != 0)
		return;
	RuleBatch batch(program, "mangle");
	std::vector<std::string> chains;
	for (size_t at = 0, end; at < listing.size(); at = end + 1) {
		end = listing.find('\n', at);
		if (end == std::string::npos)
			end = listing.size();
		auto w = words(std::string_view(listing).substr(at, end - at));
		if (w.size() == 2 && w[0] == "-N" && own_chain(w[1]))
			chains.push_back(w[1]);
		if (w.size() < 4 || w[0] != "-A" || own_chain(w[1]))
			continue;
		for (size_t i = 2; i + 1 < w.size(); i++)
			if (w[i] == "-j" && (own_chain(w[i + 1]) || w[i + 1] == "IMQ")) {
				w[0] = "-D";
				batch.add(w);
				break;
			}
	}
	for (const auto& c : chains)
		batch.add({"-F", c});
	for (const auto& c : chains)
		batch.add({"-X", c});
}

} // namespace

int count_wet_interfaces()
{
	int n = 0;
	for (const auto& ifname : words(getIfLists()))
		if (nvram_nmatch("wet", "%s_mode", ifname.c_str()))
			n++;
	return n;
}

void reup_qos_devices(QosRun& r)
{
	if (r.taken_down.empty())
		return;
	for (const auto& dev : r.taken_down)
		if (!is_mac80211(dev))
			ifconfig_up(dev);
	start_set_routes();
}

int start_qos()
{
	std::string wan_face = safe_get_wan_face();
	if (!nvram_match("tcp_congestion_control", "bbr"))
		writeprocsysnet("core/default_qdisc", "sfq");
	if (!nvram_matchi("wshaper_enable", 1)) {
		start_sfe();
		return 0;
	}
	stop_sfe();
	bool lan_mode = nvram_match("wshaper_dev", "LAN");
	if (!lan_mode && (nvram_match("wan_proto", "disabled") || count_wet_interfaces() != 0))
		return 0;
	writeint("/sys/fast_classifier/skip_to_bridge_ingress", 1);
	std::string up = nvram_safe_get("wshaper_uplink"), down = nvram_safe_get("wshaper_downlink");
	if (up.empty() || down.empty())
		return 0;
	if (!sv_valid_range(up, 1, 100000000) || !sv_valid_range(down, 1, 100000000)) {
		kr_loginfo("qos", "wshaper_uplink and wshaper_downlink must be rates in kbit/s\n");
		return 0;
	}
	std::string aqd = nvram_safe_get("svqos_aqd");
	insmod(kShapingModules);
	for (const char* leaf : kLeafModules)
		if (aqd == leaf)
			insmod(std::string("sch_") + leaf);

	QosRun r(nvram_match("ipv6_enable", "1"));
	r.wan_face = wan_face;
	r.wan = wan_face == "br0" ? "" : wan_face;
	r.lan_mode = lan_mode;
	r.imq = qos_has_imq();
	if (!prepare_devices(r))
		return 0;
	r.tree.mtu = get_mtu_val();
	r.tree.ipv6 = r.ipv6;
	choose_disciplines(r, aqd);
	set_tree_devices(r, atoi(up.c_str()), atoi(down.c_str()));
	init_qos(r.tree, r.tc);
	if (!r.imq)
		add_ingress_mirror(r.wan, r.down_dev, r.tc);
	build_qos_classification(r);
	if (!r.missing.empty())
		kr_loginfo("qos", "shaping rules left out, not supported by this kernel or iptables: %s\n",
		           r.missing.c_str());
	reup_qos_devices(r);
	nvram_seti("qos_done", 1);
	run_firewall_hooks();
	return 0;
}

int stop_qos()
{
	nvram_seti("qos_done", 0);
	std::string wan_face = safe_get_wan_face();
	{
		TcBatch tc;
		std::vector<std::string> devs{wan_face == "br0" ? "xx" : wan_face, "imq0", "imq1"};
		if (ifexists("ifb0"))
			devs.push_back("ifb0");
		deinit_qos(wan_face == "br0" ? "" : wan_face, devs, tc);
		std::string names;
		for (const char* prefix : kStopPrefixes)
			strspcattach(names, getIfList(prefix));
		for (const auto& name : words(names))
			if (name.size() <= 80 && ifexists(name))
				tc.add({"qdisc", "del", "dev", name, "root"});
	}
	remove_mangle_rules("iptables");
	if (nvram_match("ipv6_enable", "1"))
		remove_mangle_rules("ip6tables");
	for (const char* key : kBridgeNf)
		writeprocsysnet(key, "0");
	rmmod(kUnloadModules);
	return 0;
}
