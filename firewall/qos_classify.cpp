// firewall/qos_classify.cpp: the classification of traffic shaping: tc filters that map marks
// to the shared classes, the mangle chains FILTER_IN, FILTER_OUT, SVQOS_SVCS and one pair per
// shaped device, the client groups by MAC, address and device, and the packet priorities.
#include <cstdio>

#include "core/core.h"
#include "firewall/qos_records.h"
#include "firewall/qos_run.h"
#include "platform/net/net.h"
#include "platform/net/wireless_query.h"
#include "platform/router/board.h"
#include "platform/router/router_state.h"
#include "platform/router/services_db.h"
#include "platform/store/nvram.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/system/text.h"

namespace {

// Ties a class number under 1: to the priority of the filter that selects it; tc tries lower
// priorities first.
struct SharedClass {
	unsigned cls;
	int prio;
};

// Class 40 is tried first and class 100 last. The IPv4 priorities run from 3 to 12 and the IPv6
// ones from 23 to 32, so the two never share a priority.
constexpr SharedClass kSharedClasses[] = {{100, 12}, {10, 11}, {20, 10}, {30, 9}, {40, 3}};

// The kernel takes one filter protocol per priority, so the IPv6 filters sit 20 below their
// IPv4 twins, in the same order.
constexpr int kIpv6PrioOffset = 20;

// Client bases run 210, 220, 230 and so on. MAC clients, address clients and devices draw on this
// one sequence in that order.
constexpr unsigned kFirstBase = 210;
constexpr unsigned kBaseStep = 10;
constexpr unsigned kLastClass = 0xfff; // the class field of the mark
// kbit/s of the router's own traffic out of a LAN-side shaped device (the LAN's link, not the
// WAN's).
constexpr int kLocalRate = 1000000;

// The mark a client's traffic gets when no service rule has marked it: base 210 gives the mark for
// class 213.
std::string base_mark(unsigned base) { return qos_nfmark(base + 3); }

// head is taken by value, so the caller's list stays unchanged and calls can be nested to join
// several pieces.
Argv with(Argv head, const Argv& tail)
{
	head.insert(head.end(), tail.begin(), tail.end());
	return head;
}

// A rule of a chain that outlives the start (built-in chains): deleted, then added, so that
// repeated starts keep one copy.
void replace_rule(QosRun& r, const char* add, const Argv& rule)
{
	// -D removes only a rule with exactly this text. A jump to IMQ written for a different device
	// is removed by stop_qos, which searches the table listing.
	r.mangle.add(with({"-D"}, rule));
	r.mangle.add(with({add}, rule));
}

// A rule of one of shaping's own chains, which this start made empty.
void append_rule(QosRun& r, const Argv& rule) { r.mangle.add(with({"-A"}, rule)); }

void shared_filters(QosRun& r, const std::string& dev)
{
	for (const char* proto : {"ip", "ipv6"}) {
		// The third character tells the two apart: "ipv6" has a 'v' there, "ip" its terminating
		// zero.
		bool v6 = proto[2] == 'v';
		if (v6 && !r.ipv6)
			break;
		// Class 10, for example, gets priority 11 for IPv4 and 31 for IPv6, both leading to 1:10.
		for (const auto& c : kSharedClasses)
			r.tc.add({"filter", "add", "dev", dev, "protocol", proto, "parent", "1:", "prio",
			          std::to_string(c.prio + (v6 ? kIpv6PrioOffset : 0)), "u32", "match", "mark",
			          get_tcfmark(c.cls, 1), get_tcfmark(c.cls, 2), "flowid",
			          "1:" + std::to_string(c.cls)});
	}
}

// The filters that map marks to classes on one device: u32's mark key, one filter per shared
// class, or the one BPF filter that covers every class.
void mark_filters(QosRun& r, const std::string& dev)
{
	if (r.tree.filter == MarkFilter::U32)
		shared_filters(r, dev);
	else
		add_mark_map(r.tree, r.tc, dev);
}

void class_filters(QosRun& r)
{
	// Old filters go first on every device that may get new ones, so a repeated start does not
	// stack them. The names can be empty, hence the test.
	for (const auto& dev : {r.wan_face, r.down_dev, std::string(r.imq ? "imq1" : "")})
		if (!dev.empty())
			r.tc.add({"filter", "del", "dev", dev});
	// In LAN mode the trees sit on imq0 and imq1, so the WAN device has no classes to filter into.
	if (!r.lan_mode && !r.wan.empty()) {
		mark_filters(r, r.wan);
		init_ackprio(r.wan, r.tc);
	}
	if (r.imq) {
		mark_filters(r, "imq0");
		if (r.lan_mode)
			mark_filters(r, "imq1");
		return;
	}
	// On ifb0 without restored marks a packet arrives before the mangle rules run, so there is no
	// mark to match and only the total rate applies.
	if (r.download == QosRun::Download::IfbTotal)
		return;
	mark_filters(r, r.down_dev);
	std::string lan_ip = nvram_safe_get("lan_ipaddr");
	// The LAN bridge also sends out the router's own replies. They get a class at kLocalRate so
	// that they are not held to the WAN's download rate.
	if (r.download == QosRun::Download::LanEgress && sv_valid_ipaddr(lan_ip))
		add_local_class(r.tree, r.tc, r.down_dev, lan_ip, kLocalRate);
}

void main_chains(QosRun& r)
{
	// The chains must exist before any rule jumps to them, so they are made ahead of everything
	// else in the batch.
	for (const char* chain : {"SVQOS_SVCS", "FILTER_OUT", "FILTER_IN"})
		r.mangle.new_chain(chain);
	// Restoring comes first in both chains: a packet of a connection that is already classified
	// gets its mark back, and the later rules that ask for mark 0 pass it by.
	r.mangle.add({"-A", "FILTER_OUT", "-j", "CONNMARK", "--restore-mark"});
	r.mangle.add({"-A", "FILTER_IN", "-j", "CONNMARK", "--restore-mark"});
	replace_rule(r, "-I", {"PREROUTING", "-j", "FILTER_IN"});
	replace_rule(r, "-I", {"POSTROUTING", "-j", "FILTER_OUT"});
}

// INPUT catches packets for the router itself and FORWARD those passing through. dev is the number
// of the IMQ device, "0" for imq0.
void imq_to(QosRun& r, const Argv& match, const char* dev)
{
	for (const char* chain : {"INPUT", "FORWARD"})
		replace_rule(r, "-A", with(with({chain}, match), {"-j", "IMQ", "--todev", dev}));
}

void imq_redirection(QosRun& r)
{
	if (!r.imq)
		return;
	// In WAN mode only what comes in from the WAN is redirected; the upload is shaped on the WAN
	// device itself.
	if (!r.lan_mode) {
		if (!r.wan.empty())
			imq_to(r, {"-i", r.wan}, "0");
		return;
	}
	if (count_wet_interfaces() == 0 && !nvram_match("wan_proto", "disabled")) {
		if (r.wan.empty())
			return;
		imq_to(r, {"-i", r.wan}, "0");
		// What does not come from the WAN goes to imq1. INPUT has no outgoing device, so only the
		// FORWARD rule can also leave out packets bound for the WAN.
		replace_rule(r, "-A", {"INPUT", "!", "-i", r.wan, "-j", "IMQ", "--todev", "1"});
		replace_rule(r, "-A",
		             {"FORWARD", "!", "-i", r.wan, "!", "-o", r.wan, "-j", "IMQ", "--todev", "1"});
	} else {
		// With the WAN disabled or a wet interface present, no WAN side is told apart: the empty
		// match sends all of INPUT and FORWARD to imq1.
		imq_to(r, {}, "1");
	}
}

// The next client base, or false (logged once) when the mark's class field is used up.
bool next_base(unsigned base)
{
	// The last base that fits is 4090, as 4090 + 5 is 4095 (0xfff). From 210 in steps of 10 that
	// makes room for 389 clients and devices together.
	if (base + 5 <= kLastClass)
		return true;
	kr_loginfo("qos", "more clients than classes: the rest is not shaped per client\n");
	return false;
}

// base is a reference, so ip_clients continues where this stops: after two MAC clients at 210 and
// 220 it starts at 230.
void mac_clients(QosRun& r, const std::vector<QosService>& svcs, unsigned& base, std::string& file)
{
	for (const auto& m : parse_svqos_macs(nvram_safe_get("svqos_macs"))) {
		if (!next_base(base))
			return;
		file += m.mac + "\n";
		add_client_classes(r.tree, r.tc, base, m.x1, m.x2, m.x3, m.x4);
		// Service rules precede the general rule below, which only marks packets still at 0. In
		// the other order a service would find the client's packets already marked.
		for (const auto& s : svcs)
			add_client_mac_srvfilter(r.mangle, s, base, m.mac, &r.missing);
		// Only FILTER_IN gets this rule: iptables knows the source MAC in PREROUTING, but the mac
		// match is not allowed in POSTROUTING, where FILTER_OUT hangs.
		r.mangle.add({"-A", "FILTER_IN", "-m", "mac", "--mac-source", m.mac, "-m", "mark", "--mark",
		              qos_nfmark(0), "-j", "MARK", "--set-mark", base_mark(base)});
		base += kBaseStep;
	}
}

void ip_clients(QosRun& r, const std::vector<QosService>& svcs, unsigned& base, std::string& file)
{
	for (const auto& c : parse_svqos_ips(nvram_safe_get("svqos_ips"))) {
		if (!next_base(base))
			return;
		file += c.addr + "\n";
		add_client_classes(r.tree, r.tc, base, c.x1, c.x2, c.x3, c.x4);
		for (const auto& s : svcs)
			add_client_ip_srvfilter(r.mangle, s, base, c.addr, &r.missing);
		// The client is the source of what it sends and the destination of what it receives, so
		// both directions are matched in both chains, four rules per address.
		for (const char* chain : {"FILTER_OUT", "FILTER_IN"})
			for (const char* dir : {"-s", "-d"})
				r.mangle.add({"-A", chain, dir, c.addr, "-m", "mark", "--mark", qos_nfmark(0),
				              "-j", "MARK", "--set-mark", base_mark(base)});
		base += kBaseStep;
	}
}

// Gives names like FILTER_eth1_IN. stop_qos finds the chains by the "FILTER_" prefix, so it has to
// stay.
std::string dev_chain(const std::string& dev, const char* dir) { return "FILTER_" + dev + "_" + dir; }

// Notes the device in taken_down, from which reup_qos_devices brings it up again. A mac80211
// device is noted but not touched, and both functions make that same test.
void take_down(QosRun& r, const std::string& dev)
{
	if (!is_mac80211(dev))
		ifconfig_down(dev);
	// device_chains can call this twice for one device in LAN mode, so a name already noted is not
	// added again.
	for (const auto& d : r.taken_down)
		if (d == dev)
			return;
	r.taken_down.push_back(dev);
}

// First walk: the device's chains and the jumps into them.
void device_chains(QosRun& r, const QosDevRecord& d)
{
	std::string in = dev_chain(d.dev, "IN"), out = dev_chain(d.dev, "OUT");
	r.mangle.new_chain(in);
	r.mangle.new_chain(out);
	// On a bridge port iptables sees the bridge as the interface, so -i and -o would not match the
	// port; physdev looks at the port itself.
	bool bridged = nvram_nmatch("1", "%s_bridged", d.dev.c_str());
	if (r.lan_mode && r.imq) {
		if (!bridged) {
			imq_to(r, {"-i", d.dev}, "0");
		} else {
			take_down(r, d.dev);
			imq_to(r, {"-m", "physdev", "--physdev-in", d.dev}, "0");
		}
	}
	if (!bridged) {
		append_rule(r, {"FILTER_IN", "-i", d.dev, "-j", in});
		append_rule(r, {"FILTER_OUT", "-o", d.dev, "-j", out});
	} else {
		take_down(r, d.dev);
		append_rule(r, {"FILTER_IN", "-m", "physdev", "--physdev-in", d.dev, "-j", in});
		append_rule(r, {"FILTER_OUT", "-m", "physdev", "--physdev-is-bridged", "--physdev-out", d.dev,
		                "-j", out});
	}
}

// Second walk: the device's classes and its service rules (its own service, or every listed
// service when it names none).
void device_services(QosRun& r, const QosDevRecord& d, const std::vector<QosService>& svcs,
                     const std::vector<QosFilter>& filters, unsigned base)
{
	add_client_classes(r.tree, r.tc, base, d.x1, d.x2, d.x3, d.x4);
	std::vector<QosService> own;
	// A device with its own service gets just that one, with its ports as a range (a single port
	// 80 becomes "80:80") and the device's x4 as its level. If no filter has that name, no service
	// rule is added.
	if (!d.service.empty()) {
		for (const auto& f : filters)
			if (f.name == d.service) {
				own.push_back({f.name, filter_proto_word(f.proto),
				               strprintf("%d:%d", f.first, f.last), d.x4});
				break;
			}
	} else {
		own = svcs;
	}
	for (const auto& s : own)
		for (const char* dir : {"IN", "OUT"})
			add_client_dev_srvfilter(r.mangle, s, base, dev_chain(d.dev, dir), &r.missing);
}

// Third walk: what a device without a service still marks, and the chains' ends.
void device_ends(QosRun& r, const QosDevRecord& d, unsigned base)
{
	// The marking rules have to come before the RETURN rules, because nothing after RETURN is
	// reached.
	for (const char* dir : {"IN", "OUT"}) {
		if (d.service.empty())
			append_rule(r, {dev_chain(d.dev, dir), "-m", "mark", "--mark", qos_nfmark(0), "-j",
			                "MARK", "--set-mark", base_mark(base)});
	}
	for (const char* dir : {"IN", "OUT"})
		append_rule(r, {dev_chain(d.dev, dir), "-j", "RETURN"});
}

// base comes by value since the devices are the last to draw on the sequence. Every device gets
// its chains, but only the first ones, as far as the bases reach, get classes and ends.
void device_clients(QosRun& r, const std::vector<QosService>& svcs, unsigned base)
{
	auto devs = parse_svqos_devs(nvram_safe_get("svqos_devs"));
	for (const auto& d : devs)
		device_chains(r, d);
	auto filters = get_filters_list();
	unsigned b = base;
	size_t shaped = 0;
	for (const auto& d : devs) {
		if (!next_base(b))
			break;
		device_services(r, d, svcs, filters, b);
		b += kBaseStep;
		shaped++;
	}
	// Starting again at base gives each device the same number as in the second walk: device i has
	// base + 10 * i both times.
	b = base;
	for (size_t i = 0; i < shaped; i++, b += kBaseStep)
		device_ends(r, devs[i], b);
}

void write_client_file(const char* path, const std::string& text)
{
	// A failed write is only logged, and shaping goes on without the file.
	if (write_file_mode(path, text, 0644) != 0)
		kr_loginfo("qos", "cannot write %s\n", path);
}

void loopback_mark(QosRun& r)
{
	if (r.wan.empty() || r.wan == "wwan0")
		return;
	std::string ip = get_wan_ipaddr();
	if (!wanactive(ip) || !(nvram_matchi("block_loopback", 0) || nvram_match("filter", "off")))
		return;
	replace_rule(r, "-A",
	             {"PREROUTING", "!", "-i", r.wan_face, "-d", ip, "-j", "MARK", "--set-mark",
	              get_NFServiceMark("FORWARD", 1)});
	// Appended after the marking rule, so the connection keeps the mark. FILTER_OUT begins with a
	// restore and would otherwise overwrite the packet's mark with the connection's.
	replace_rule(r, "-A", {"PREROUTING", "-j", "CONNMARK", "--save-mark"});
}

void service_rules(QosRun& r, const std::vector<QosService>& svcs)
{
	for (const auto& s : svcs) {
		load_service_modules(s);
		// A service can need several rules, one for each set of matches. What the kernel or
		// iptables does not support is collected in r.missing, which start_qos logs.
		for (const auto& m : service_matches(s, &r.missing))
			r.mangle.add(with(with({"-A", "SVQOS_SVCS"}, m),
			                  {"-j", "MARK", "--set-mark", qos_nfmark(s.level)}));
	}
}

void packet_priorities(QosRun& r)
{
	for (const auto& t : parse_svqos_pkts(nvram_safe_get("svqos_pkts"))) {
		// For the other entries the flag is both mask and value, so "SYN" matches any packet with
		// SYN set, whatever its other flags. The length limit leaves out packets that carry real
		// data: a bare 40-byte ACK matches, a full 1500-byte one does not.
		if (t == "ICMP")
			r.mangle.add(
			        {"-A", "FILTER_OUT", "-p", "icmp", "-j", "CLASSIFY", "--set-class", "1:100"});
		else
			r.mangle.add({"-A", "FILTER_OUT", "-p", "tcp", "-m", "tcp", "--tcp-flags", t, t, "-m",
			              "length", "--length", "0:64", "-j", "CLASSIFY", "--set-class",
			              "1:100"});
	}
}

} // namespace

void build_qos_classification(QosRun& r)
{
	insmod("ipt_mark xt_mark ipt_CONNMARK xt_CONNMARK ipt_mac xt_mac");
	// Bridged packets pass iptables only with these switches on, and LAN mode has to see them.
	// stop_qos sets them back to 0.
	if (r.lan_mode) {
		for (const char* key : {"bridge/bridge-nf-call-arptables", "bridge/bridge-nf-call-ip6tables",
		                        "bridge/bridge-nf-call-iptables"})
			writeprocsysnet(key, "1");
		insmod("ebtables");
	}
	class_filters(r);
	main_chains(r);
	imq_redirection(r);
	insmod("xt_physdev");
	auto svcs = parse_svqos_svcs(nvram_safe_get("svqos_svcs"));
	unsigned base = kFirstBase;
	std::string macs, ips;
	// The order decides who wins: rules for MACs, then addresses, then devices, each marking only
	// what is still at 0 in its general rule.
	mac_clients(r, svcs, base, macs);
	ip_clients(r, svcs, base, ips);
	device_clients(r, svcs, base);
	write_client_file("/tmp/aqos_ips", ips);
	write_client_file("/tmp/aqos_macs", macs);
	loopback_mark(r);
	if (nvram_match("wk_mode", "ospf"))
		r.mangle.add({"-A", "FILTER_OUT", "-p", "ospf", "-j", "MARK", "--set-mark", qos_nfmark(0)});
	service_rules(r, svcs);
	// The general services come after the client rules and see only unmarked packets, so a
	// client's own mark takes precedence.
	r.mangle.add({"-A", "FILTER_IN", "-m", "mark", "--mark", qos_nfmark(0), "-j", "SVQOS_SVCS"});
	// Saved after all marking in the chain, so the restore at the top of both chains finds the
	// final class for later packets of the connection.
	r.mangle.add({"-A", "FILTER_IN", "-j", "CONNMARK", "--save-mark"});
	r.mangle.add({"-A", "FILTER_IN", "-j", "RETURN"});
	r.mangle.add({"-A", "FILTER_OUT", "-m", "mark", "--mark", qos_nfmark(0), "-j", "SVQOS_SVCS"});
	packet_priorities(r);
	r.mangle.add({"-A", "FILTER_OUT", "-j", "CONNMARK", "--save-mark"});
	r.mangle.add({"-A", "FILTER_OUT", "-j", "RETURN"});
	// Has to follow service_rules, which fills this chain; earlier it would cut those rules off.
	r.mangle.add({"-A", "SVQOS_SVCS", "-j", "RETURN"});
	// Both batches are flushed before returning, because start_qos then brings the devices that
	// were taken down up again.
	r.mangle.flush();
	r.tc.flush();
}
