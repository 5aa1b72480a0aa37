// firewall/qos.cpp: the qos service: whether and how shaping runs, the devices that carry
// incoming traffic (IMQ, or IFB where the kernel has no IMQ), the queueing trees, and the stop
// that takes all of it away again.
#include <cstdlib>

#include "core/core.h"
#include "firewall/firewall.h"
#include "firewall/load.h"
#include "firewall/qos_run.h"
#include "platform/net/net.h"
#include "platform/net/wireless_query.h"
#include "platform/router/board.h"
#include "platform/router/router_state.h"
#include "platform/store/nvram.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/system/service_lock.h"
#include "platform/system/text.h"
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

const char* filter_text(MarkFilter f)
{
	switch (f) {
	case MarkFilter::U32:
		return "u32 mark filters";
	case MarkFilter::Bpf:
		return "a BPF mark filter (no u32 mark match)";
	case MarkFilter::None:
		break;
	}
	return "none (no mark filter here: only the link rates hold)";
}

// How the kernel lets tc classify by mark, and the action that can restore a connection's
// mark at ingress, from the probe (logged with the download path).
void choose_classifier(QosRun& r, const QosKernel& k)
{
	r.tree.filter = k.u32_mark ? MarkFilter::U32 : k.bpf ? MarkFilter::Bpf : MarkFilter::None;
	r.restore = k.connmark ? "connmark" : k.ctinfo ? "ctinfo cpmark" : "";
}

// Without IMQ the download is shaped where its packets can carry their class: on ifb0 when an
// ingress action restores the connection's mark, else on the way out of the LAN bridge (the
// mangle rules have marked them by then); with neither, on ifb0 at the total rate.
void choose_download(QosRun& r)
{
	std::string lan = nvram_safe_get("lan_ifname");
	if (r.tree.filter != MarkFilter::None && !r.restore.empty())
		r.download = QosRun::Download::IfbRestored;
	else if (r.tree.filter != MarkFilter::None && !lan.empty() && lan != r.wan && ifexists(lan))
		r.download = QosRun::Download::LanEgress;
	else
		r.download = QosRun::Download::IfbTotal;
	if (r.download != QosRun::Download::IfbRestored)
		r.restore.clear(); // nothing would read the marks
	r.down_dev = r.download == QosRun::Download::LanEgress ? lan : "ifb0";
}

void log_choice(const QosRun& r)
{
	const char* how = "";
	std::string from = " from the ingress of " + r.wan;
	switch (r.download) {
	case QosRun::Download::Imq:
		if (r.tree.filter != MarkFilter::U32)
			kr_loginfo("qos", "classes by %s\n", filter_text(r.tree.filter));
		return;
	case QosRun::Download::IfbRestored:
		how = ", marks restored from the connection";
		break;
	case QosRun::Download::LanEgress:
		how = ", where the marks are set";
		from = " (egress of the LAN side)";
		break;
	case QosRun::Download::IfbTotal:
		how = ", at the total rate only (marks are set after ingress)";
		break;
	}
	std::string action =
	        r.download == QosRun::Download::IfbRestored ? " (" + words(r.restore)[0] + ")" : "";
	kr_loginfo("qos", "no IMQ: download shaping on %s%s%s%s; classes by %s\n", r.down_dev.c_str(),
	           from.c_str(), how, action.c_str(), filter_text(r.tree.filter));
}

// The devices that carry incoming traffic: imq0 (and imq1 in LAN mode), or without IMQ ifb0 fed
// from the ingress of the WAN device or the LAN bridge's own egress.
bool prepare_devices(QosRun& r)
{
	std::string probe = r.wan.empty() ? "imq0" : r.wan;
	if (r.imq) {
		prepare_download_device("imq0");
		if (r.lan_mode)
			prepare_download_device("imq1");
		else
			ifconfig_down("imq1");
		choose_classifier(r, qos_kernel(probe));
		log_choice(r);
		return true;
	}
	if (r.wan.empty()) {
		kr_loginfo("qos", "no IMQ and the WAN is the LAN bridge: nothing to shape\n");
		return false;
	}
	r.lan_mode = false; // without IMQ the LAN side has no device of its own
	choose_classifier(r, qos_kernel(probe));
	choose_download(r);
	if (r.download != QosRun::Download::LanEgress) {
		if (!ifexists("ifb0"))
			eval_va("ip", "link", "add", "ifb0", "type", "ifb");
		prepare_download_device("ifb0");
	}
	log_choice(r);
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
	devs.push_back({r.down_dev, down, false, r.download != QosRun::Download::IfbTotal});
}

// What feeds the download device besides its tree: the WAN's ingress mirror to ifb0; on the LAN
// bridge, no mirror. The download tree of the other way, left by a start that chose it (before
// the LAN bridge came or went), goes, or the download would be shaped twice.
void feed_download(QosRun& r)
{
	std::string lan = nvram_safe_get("lan_ifname");
	switch (r.download) {
	case QosRun::Download::Imq:
		return;
	case QosRun::Download::IfbRestored:
	case QosRun::Download::IfbTotal:
		if (!lan.empty() && lan != r.wan && ifexists(lan))
			r.tc.add({"qdisc", "del", "dev", lan, "root"});
		add_ingress_mirror(r.wan, r.down_dev, r.restore, r.tc);
		return;
	case QosRun::Download::LanEgress:
		r.tc.add({"qdisc", "del", "dev", r.wan, "ingress"});
		if (ifexists("ifb0"))
			r.tc.add({"qdisc", "del", "dev", "ifb0", "root"});
		return;
	}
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
	ServiceLock lock("qos"); // also when another service calls this directly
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
	r.download = r.imq ? QosRun::Download::Imq : QosRun::Download::IfbTotal;
	if (!prepare_devices(r))
		return 0;
	r.tree.mtu = get_mtu_val();
	r.tree.ipv6 = r.ipv6;
	choose_disciplines(r, aqd);
	set_tree_devices(r, atoi(up.c_str()), atoi(down.c_str()));
	init_qos(r.tree, r.tc);
	feed_download(r);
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
	ServiceLock lock("qos");
	nvram_seti("qos_done", 0);
	std::string wan_face = safe_get_wan_face();
	{
		TcBatch tc;
		std::vector<std::string> devs{wan_face == "br0" ? "xx" : wan_face, "imq0", "imq1"};
		if (ifexists("ifb0"))
			devs.push_back("ifb0");
		// The LAN bridge carries the download tree on kernels without IMQ.
		std::string lan = nvram_safe_get("lan_ifname");
		if (!lan.empty() && lan != wan_face && ifexists(lan))
			devs.push_back(lan);
		deinit_qos(wan_face == "br0" ? "" : wan_face, devs, tc);
		std::string names;
		for (const char* prefix : kStopPrefixes)
			strspcattach(names, getIfList(prefix));
		for (const auto& name : words(names))
			if (name.size() <= 80 && ifexists(name))
				tc.add({"qdisc", "del", "dev", name, "root"});
	}
	// Before a restore that replaces the mangle table whole, its rules go with the table.
	if (!firewall_reload_pending())
		remove_mangle_rules("iptables");
	if (nvram_match("ipv6_enable", "1"))
		remove_mangle_rules("ip6tables");
	for (const char* key : kBridgeNf)
		writeprocsysnet(key, "0");
	rmmod(kUnloadModules);
	return 0;
}
