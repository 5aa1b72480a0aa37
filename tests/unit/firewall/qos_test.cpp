// Traffic shaping: the record walks of the svqos lists, the class and mark numbers a start
// hands out, the kernel fall-backs, and the stop that removes what a start left.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "firewall/firewall.h"
#include "firewall/qos_records.h"
#include "firewall_testing.h"
#include "fixture.h"
#include "lan/lan_testing.h"
#include "platform/net/qos.h"
#include "platform/router/services_db.h"
#include "platform/store/nvram.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// Keeps the order of the lines, which the tests rely on when they compare a sequence of commands.
std::vector<std::string> with_text(const std::vector<std::string>& lines, const std::string& part)
{
	std::vector<std::string> out;
	for (const auto& l : lines)
		if (l.find(part) != std::string::npos)
			out.push_back(l);
	return out;
}

// A WAN-side shaper on the DHCP WAN ixp1, plus the given settings.
void shaper(const Settings& extra = {})
{
	apply({{"wshaper_enable", "1"},
	       {"wshaper_dev", "WAN"},
	       {"wshaper_uplink", "1000"},
	       {"wshaper_downlink", "8000"},
	       {"wan_proto", "dhcp"},
	       {"wan_ifname", "ixp1"},
	       {"qos_type", "0"},
	       {"svqos_aqd", "sfq"}});
	// Written after the defaults above, so a test can replace one of them, such as wshaper_dev or
	// wan_ifname, and keep the rest.
	apply(extra);
}

// Flattens a record for comparison and skips the word between the second and third number: "100
// 200 pc 0 30" comes back as "100 200 0 30" behind the address.
std::string mac_text(const QosMacRecord& r)
{
	return r.mac + " " + std::to_string(r.x1) + " " + std::to_string(r.x2) + " " + std::to_string(r.x3) +
	       " " + std::to_string(r.x4);
}

// Two kinds of bad record behave differently in these lists: a field with a wrong value drops its
// own record and the walk goes on, while a record with too few fields ends the walk, so good
// records behind it are not read.
TEST(QosRecords, EachListWalkedUntilARecordIsShort)
{
	auto svcs = parse_svqos_svcs(
	        "ftp tcp 20:21 20 | dns both 53 10 | bad tcp 21;x 10 | short udp 53 | skype l7 0 30 |");
	ASSERT_EQ(svcs.size(), 2u); // "21;x" left out, the short record ends the walk
	EXPECT_EQ(svcs[1].name, "dns");
	EXPECT_EQ(svcs[1].level, 10);
	// Port 99999 is above 65535 and $(id) is not a number, so of the four records x and w remain.
	EXPECT_THAT(parse_svqos_svcs("x tcp 1 10 | y tcp 99999 10 | z l7 $(id) 10 | w tcp 80 40 |"),
	            testing::SizeIs(2));

	struct MacCase {
		const char* list;
		std::vector<std::string> read;
	};
	// In the second case the address starting with zz costs one record and the next is still read.
	// In the third the first record is one number short, so the complete record behind it is lost
	// too. In the fourth 1x is not a number.
	for (const auto& c : {
	             MacCase{"00:11:22:33:44:55 100 200 pc 0 30 |", {"00:11:22:33:44:55 100 200 0 30"}},
	             MacCase{"00:11:22:33:44:55 100 200 pc 0 30 | zz:11:22:33:44:55 1 2 a 3 4 | "
	                     "00:11:22:33:44:66 5 6 b 7 8 |",
	                     {"00:11:22:33:44:55 100 200 0 30", "00:11:22:33:44:66 5 6 7 8"}},
	             MacCase{"00:11:22:33:44:55 100 200 pc 0 | 00:11:22:33:44:66 5 6 b 7 8 |", {}},
	             MacCase{"00:11:22:33:44:55 1x 200 pc 0 30 |", {}},
	             MacCase{"", {}},
	     }) {
		std::vector<std::string> got;
		for (const auto& r : parse_svqos_macs(c.list))
			got.push_back(mac_text(r));
		EXPECT_THAT(got, ElementsAreArray(c.read)) << c.list;
	}

	// The tab with -j and the octet 999 drop their own records; a plain address and a network with
	// a prefix are both accepted. The last record has three numbers where four are needed.
	auto ips = parse_svqos_ips(
	        "192.168.1.50 1 2 3 4 | 10.0.0.0/8 5 6 7 8 | 10.0.0.1\t-j 1 2 3 4 | 1.2.3.999 1 2 3 4 | "
	        "10.1.1.1 1 2 3 |");
	ASSERT_EQ(ips.size(), 2u);
	EXPECT_EQ(ips[1].addr, "10.0.0.0/8");
	EXPECT_EQ(ips[1].x4, 8);

	// The service word is optional: ath1 has none and eth2 says "none", and both read back as an
	// empty service. The name -x would look like an option on a command line and is dropped, and
	// br0 with two numbers ends the walk.
	auto devs = parse_svqos_devs(
	        "wlan0 1 2 3 4 ftp | ath1 5 6 7 8 | eth2 1 1 1 1 none | -x 1 1 1 1 | br0 1 1 |");
	ASSERT_EQ(devs.size(), 3u);
	EXPECT_EQ(devs[0].service, "ftp");
	EXPECT_EQ(devs[1].service, "");
	EXPECT_EQ(devs[2].service, "");

	// Of the five words the last two, -j and X, do not come back, so the list cannot add a target
	// to a rule.
	EXPECT_THAT(parse_svqos_pkts("ICMP ACK SYN -j X"), ElementsAre("ICMP", "ACK", "SYN"));
}

// The class number sits in the mark eight bits up, under the mask 0xfff00: 213 is 0xd5, which
// gives 0xd500. iptables takes value and mask as one word, tc as two, and both have to agree or
// marked packets would miss their class.
TEST(QosMarks, MarkAndTcMatchAgreeForAClass)
{
	EXPECT_EQ(qos_nfmark(0), "0x0/0xfff00");
	EXPECT_EQ(qos_nfmark(213), "0xd500/0xfff00");
	// The second argument picks the half: 1 gives the value and 2 the mask.
	EXPECT_EQ(get_tcfmark(213, 1), "0xd500");
	EXPECT_EQ(get_tcfmark(213, 2), "0xfff00");
	// The WAN priority mark 0x100000 lies outside the field.
	EXPECT_EQ(qos_nfmark(0x1000), "0x0/0xfff00");
}

TEST(QosStart, ShapingOffRunsOnlyTheDefaultDisciplineAndTheFastPath)
{
	Fixture fx({{"wshaper_enable", "0"}, {"sfe", "0"}});
	start_qos();
	// The complete record is compared, so a tc or iptables command run while shaping is off would
	// fail the test.
	EXPECT_THAT(fx.recorded(),
	            ElementsAre("echo sfq > /proc/sys/net/core/default_qdisc", "rmmod fast-classifier",
	                        "rmmod shortcut-fe-ipv6", "rmmod shortcut-fe", "echo 0 > /proc/ctf"));
}

TEST(QosStart, ClientBasesRunOnAcrossTheLists)
{
	Fixture fx;
	// The lists share one counter that starts at 210 and moves by 10 for a client: the MACs take
	// 210, 220 and 230, the addresses 240 and 250, the device 260. A counter that began anew for
	// each list would give two clients the same classes.
	shaper({{"svqos_macs",
	         "00:11:22:33:44:01 1 1 a 0 0 | 00:11:22:33:44:02 1 1 b 0 0 | 00:11:22:33:44:03 1 1 c 0 0 |"},
	        {"svqos_ips", "192.168.1.10 1 1 0 0 | 192.168.1.11 1 1 0 0 |"},
	        {"svqos_devs", "wlan0 1 1 0 0 |"}});
	start_qos();
	auto rec = fx.recorded();
	// The client's unclassified traffic goes to base+3: 213, 223, 233 (MACs), 243, 253 (IPs), 263.
	EXPECT_THAT(
	        with_text(rec, "--mac-source"),
	        ElementsAre(HasSubstr("00:11:22:33:44:01 -m mark --mark 0x0/0xfff00 -j MARK --set-mark "
	                              "0xd500/0xfff00"),
	                    HasSubstr("44:02 -m mark --mark 0x0/0xfff00 -j MARK --set-mark 0xdf00/0xfff00"),
	                    HasSubstr("44:03 -m mark --mark 0x0/0xfff00 -j MARK --set-mark 0xe900/0xfff00")));
	// The second address has base 250, so its unclassified traffic gets class 253, which is 0xfd
	// and becomes the mark 0xfd00.
	EXPECT_THAT(with_text(rec, "-A FILTER_OUT -s 192.168.1.11"),
	            ElementsAre(HasSubstr("--set-mark 0xfd00/0xfff00")));
	// Class 263 is 0x107, so the mark needs more than four hex digits and still fits the mask
	// 0xfff00. The match on 0x0 leaves packets alone that already carry a class.
	EXPECT_THAT(
	        rec,
	        Contains(
	                "iptables -t mangle -A FILTER_wlan0_IN -m mark --mark 0x0/0xfff00 -j MARK --set-mark "
	                "0x10700/0xfff00"));
	// The client's own class has the base number itself, and its rate comes from the 1 in the
	// device record.
	EXPECT_THAT(
	        rec,
	        Contains("tc class add dev ixp1 parent 1:1 classid 1:260 htb rate 1kbit ceil 1kbit prio 3 "
	                 "quantum 1500"));
	EXPECT_EQ(fx.file("/tmp/aqos_macs"), "00:11:22:33:44:01\n00:11:22:33:44:02\n00:11:22:33:44:03\n");
	EXPECT_EQ(fx.file("/tmp/aqos_ips"), "192.168.1.10\n192.168.1.11\n");
	// Two addresses of 12 characters, each with its newline, make 26 bytes; a terminating zero or
	// an empty last line would show up here.
	EXPECT_EQ(fx.file("/tmp/aqos_ips").size(), 26u);
}

TEST(QosStart, ServiceOfBothProtocolsGivesFourPortRules)
{
	Fixture fx;
	shaper({{"svqos_svcs", "dns both 53 10 |"}});
	start_qos();
	// Two protocols times two directions give four rules, with level 10 as the mark 0xa00. RETURN
	// has to come last, because rules behind it in the chain would not be reached.
	EXPECT_THAT(with_text(fx.recorded(), "-A SVQOS_SVCS"),
	            ElementsAre("iptables -t mangle -A SVQOS_SVCS -p udp -m udp --dport 53 -j MARK "
	                        "--set-mark 0xa00/0xfff00",
	                        "iptables -t mangle -A SVQOS_SVCS -p udp -m udp --sport 53 -j MARK "
	                        "--set-mark 0xa00/0xfff00",
	                        "iptables -t mangle -A SVQOS_SVCS -p tcp -m tcp --dport 53 -j MARK "
	                        "--set-mark 0xa00/0xfff00",
	                        "iptables -t mangle -A SVQOS_SVCS -p tcp -m tcp --sport 53 -j MARK "
	                        "--set-mark 0xa00/0xfff00",
	                        "iptables -t mangle -A SVQOS_SVCS -j RETURN"));
}

TEST(QosStart, WanOnTheLanBridgeGetsNoFiltersButImq0Does)
{
	Fixture fx;
	// With br0 as the WAN, the upload device and the LAN bridge are the same interface, so filters
	// or redirects there would also catch local traffic.
	shaper({{"wan_proto", "static"}, {"wan_ifname", "br0"}, {"ipv6_enable", "1"}});
	start_qos();
	auto filters = with_text(fx.recorded(), "tc filter add");
	EXPECT_THAT(with_text(filters, "dev br0"), IsEmpty());
	EXPECT_THAT(with_text(fx.recorded(), "IMQ --todev"), IsEmpty());
	// Five for IPv4, five for IPv6 at priorities of their own (one protocol per priority).
	EXPECT_THAT(with_text(filters, "dev imq0 protocol ip parent 1: prio"),
	            ElementsAre(HasSubstr("prio 12 u32 match mark 0x6400 0xfff00 flowid 1:100"),
	                        HasSubstr("prio 11 u32 match mark 0xa00 0xfff00 flowid 1:10"),
	                        HasSubstr("prio 10 u32 match mark 0x1400 0xfff00 flowid 1:20"),
	                        HasSubstr("prio 9 u32 match mark 0x1e00 0xfff00 flowid 1:30"),
	                        HasSubstr("prio 3 u32 match mark 0x2800 0xfff00 flowid 1:40")));
	// An IPv6 priority is the IPv4 one plus 20: 12 becomes 32 and 3 becomes 23.
	EXPECT_THAT(with_text(filters, "dev imq0 protocol ipv6"),
	            ElementsAre(HasSubstr("prio 32"), HasSubstr("prio 31"), HasSubstr("prio 30"),
	                        HasSubstr("prio 29"), HasSubstr("prio 23")));
}

TEST(QosStart, LanModeExcludesTheWanWithTheNegationBeforeTheOption)
{
	Fixture fx;
	shaper({{"wshaper_dev", "LAN"}, {"svqos_devs", "wlan0 1 1 0 0 |"}, {"wlan0_bridged", "1"}});
	start_qos();
	auto rec = fx.recorded();
	// In LAN mode whatever does not come in from the WAN goes to imq1. Forwarded packets have to
	// avoid ixp1 on both sides, so that rule carries two negations.
	EXPECT_THAT(rec, Contains("iptables -t mangle -A INPUT '!' -i ixp1 -j IMQ --todev 1"));
	EXPECT_THAT(rec, Contains("iptables -t mangle -A FORWARD '!' -i ixp1 '!' -o ixp1 -j IMQ --todev 1"));
	EXPECT_THAT(with_text(rec, "-i '!'"), IsEmpty()); // the record line quotes the "!" word
	// For a port of a bridge iptables sees the bridge as the interface, so a rule for wlan0 has to
	// match the physical device instead of using -o.
	EXPECT_THAT(rec, Contains("iptables -t mangle -A FILTER_OUT -m physdev --physdev-is-bridged "
	                          "--physdev-out wlan0 -j "
	                          "FILTER_wlan0_OUT"));
	// The bridged device is taken down (for its IMQ rules and its chain jumps) and brought up
	// again once at the end.
	EXPECT_THAT(with_text(rec, "ip link set wlan0"),
	            ElementsAre("ip link set wlan0 down", "ip link set wlan0 down", "ip link set wlan0 up"));
	// Packets without a mark fall into class 30.
	EXPECT_THAT(rec, Contains("tc qdisc add dev imq1 root handle 1: htb default 30"));
}

TEST(QosStart, MissingDisciplinesAndMatchesFallBackAndAreLoggedOnce)
{
	Fixture fx;
	// The settings ask for each of the three things declared absent below: qos_type 1 for hfsc,
	// svqos_aqd for fq_codel, and the l7 service skype for layer7.
	shaper({{"qos_type", "1"},
	        {"svqos_aqd", "fq_codel"},
	        {"svqos_svcs", "skype l7 0 30 | ftp tcp 21 20 |"}});
	setenv("SERVICE_NF_ABSENT", "hfsc fq_codel layer7", 1);
	start_qos();
	// The environment outlives the fixture, so it is cleared right after the start; otherwise
	// later tests in this process would also run with these features absent.
	unsetenv("SERVICE_NF_ABSENT");
	auto rec = fx.recorded();
	// The tree keeps its handle and default class although the discipline changes, so marks and
	// class numbers stay valid.
	EXPECT_THAT(rec, Contains("tc qdisc add dev ixp1 root handle 1: htb default 30"));
	EXPECT_THAT(rec, Contains("tc qdisc add dev ixp1 parent 1:30 handle 30: pfifo"));
	EXPECT_THAT(with_text(rec, "-m layer7"), IsEmpty());
	// The whole log is compared in order, so a fall-back reported once for each device or class
	// instead of once for the start would fail.
	EXPECT_THAT(
	        fx.logged(),
	        ElementsAre("sfe: shortcut forwarding engine successfully stopped",
	                    "qos: hfsc not available: htb with the same classes",
	                    "qos: leaf discipline fq_codel not available: pfifo",
	                    "qos: shaping rules left out, not supported by this kernel or iptables: layer7"));
}

// What carries a client's class to the tc filters, for each answer the kernel can give: the
// filter kind on every shaped device, where the download is shaped and how its packets get their
// marks, and the one log line that says so.
TEST(QosStart, EachClientsClassesHoldWithWhatTheKernelOffers)
{
	Veth lan("br0", "br0peer"); // the LAN bridge, for the path that shapes on its egress
	ASSERT_TRUE(lan.ok());
	// The one client has base 210, so its unclassified traffic is class 213 and its mark 0xd500.
	// The text begins after the device name, so that one string serves imq0, ifb0 and ixp1.
	const std::string u32_213 = "protocol ip parent 1: prio 2 u32 match mark 0xd500 0xfff00 flowid 1:213";
	const std::string bpf_map = "parent 1: protocol all prio 2 bpf bytecode '29,32 0 0 4294963220,";
	// Handle ffff: is the ingress side of the device, and a match of 0 under mask 0 compares no
	// bits, so it takes every packet.
	const std::string mirror = "tc filter add dev ixp1 parent ffff: protocol all u32 match u32 0 0 ";
	struct Case {
		const char* absent;
		std::vector<std::string> present; // recorded lines, or parts of them (see below)
		std::vector<std::string> missing; // parts no recorded line may hold
		// Null stands for a start that logs no qos line at all, as when nothing is absent.
		const char* logged;
	};
	// The absent features decide two things separately. Without u32-mark the filters turn to bpf,
	// and without bpf as well there are no class filters. Without IMQ the download moves to ifb0,
	// fed from the ingress of ixp1, with marks restored by connmark or else by ctinfo. If neither
	// can restore them, it moves to the egress of br0 where bpf can still read the marks, and
	// otherwise ifb0 holds the total rate alone.
	const Case cases[] = {
	        {"",
	         {"tc filter add dev imq0 " + u32_213, "tc filter add dev ixp1 " + u32_213},
	         {"bpf", "ifb0", "br0"},
	         nullptr},
	        {"u32-mark",
	         {"tc filter add dev imq0 " + bpf_map, "tc filter add dev ixp1 " + bpf_map},
	         {"match mark", "ifb0"},
	         "qos: classes by a BPF mark filter (no u32 mark match)"},
	        {"IMQ",
	         {"tc filter add dev ifb0 " + u32_213, "tc filter add dev ixp1 " + u32_213,
	          mirror + "action connmark action mirred egress redirect dev ifb0",
	          "tc class add dev ifb0 parent 1:1 classid 1:210 htb rate 4000kbit ceil 4000kbit prio 3 "
	          "quantum 1500",
	          // A tree an earlier start left on the LAN bridge would shape the download twice.
	          "tc qdisc del dev br0 root"},
	         {"imq0", "IMQ", "add dev br0"},
	         "qos: no IMQ: download shaping on ifb0 from the ingress of ixp1, marks restored from the "
	         "connection (connmark); classes by u32 mark filters"},
	        {"IMQ connmark",
	         {mirror + "action ctinfo cpmark action mirred egress redirect dev ifb0"},
	         {"action connmark"},
	         "qos: no IMQ: download shaping on ifb0 from the ingress of ixp1, marks restored from the "
	         "connection (ctinfo); classes by u32 mark filters"},
	        {"IMQ u32-mark connmark ctinfo",
	         {"tc filter add dev br0 " + bpf_map, "tc filter add dev ixp1 " + bpf_map,
	          "tc class add dev br0 parent 1:1 classid 1:210 htb rate 4000kbit ceil 4000kbit prio 3 "
	          "quantum 1500",
	          // The client's upload, held to the link's 1000.
	          "tc class add dev ixp1 parent 1:1 classid 1:210 htb rate 1000kbit ceil 1000kbit prio 3 "
	          "quantum 1500",
	          // The router's own traffic to the LAN is not the WAN's download.
	          "tc filter add dev br0 parent 1: protocol ip prio 1 u32 match ip src 192.168.1.1/32 flowid "
	          "1:2",
	          "tc class add dev br0 parent 1: classid 1:2 htb rate 1000000kbit ceil 1000000kbit prio 0 "
	          "quantum 1500",
	          "tc qdisc del dev ixp1 ingress"},
	         {"add dev ifb0", "match mark", "mirred"},
	         "qos: no IMQ: download shaping on br0 (egress of the LAN side), where the marks are set; "
	         "classes by a BPF mark filter (no u32 mark match)"},
	        {"IMQ u32-mark bpf",
	         {mirror + "action mirred egress redirect dev ifb0"},
	         {"match mark", "bpf", "connmark"},
	         "qos: no IMQ: download shaping on ifb0 from the ingress of ixp1, at the total rate only "
	         "(marks are set after ingress); classes by none (no mark filter here: only the link "
	         "rates hold)"},
	};
	for (const auto& c : cases) {
		Fixture fx;
		// The client asks for 2000 up and 4000 down on a link of 1000 up and 8000 down. Its
		// download class therefore gets 4000kbit, while the upload class is cut to 1000kbit.
		shaper({{"svqos_ips", "192.168.1.50 2000 4000 0 0 |"},
		        {"lan_ifname", "br0"},
		        {"lan_ipaddr", "192.168.1.1"}});
		setenv("SERVICE_NF_ABSENT", c.absent, 1);
		start_qos();
		unsetenv("SERVICE_NF_ABSENT");
		auto rec = fx.recorded();
		for (const auto& line : c.present)
			EXPECT_THAT(with_text(rec, line), Not(IsEmpty())) << c.absent << ": " << line;
		// The search is narrowed to tc commands first, so that an iptables rule naming br0 or IMQ
		// does not fail a case about devices and filters.
		for (const auto& part : c.missing)
			EXPECT_THAT(with_text(with_text(rec, "tc "), part), IsEmpty())
			        << c.absent << ": " << part;
		// Messages of other parts, such as the one about the shortcut forwarding engine, are
		// filtered out before the exact comparison.
		auto qos_lines = with_text(fx.logged(), "qos: ");
		if (c.logged)
			EXPECT_THAT(qos_lines, ElementsAre(c.logged)) << c.absent;
		else
			EXPECT_THAT(qos_lines, IsEmpty()) << c.absent;
	}
}

TEST(QosStart, RulesOfBuiltInChainsAreDeletedBeforeTheyAreAdded)
{
	Fixture fx;
	shaper();
	start_qos();
	auto rec = fx.recorded();
	for (const char* rule : {"PREROUTING -j FILTER_IN", "POSTROUTING -j FILTER_OUT",
	                         "INPUT -i ixp1 -j IMQ --todev 0", "FORWARD -i ixp1 -j IMQ --todev 0"}) {
		// The leading space ties the match to the chain name that follows -D or -A.
		auto lines = with_text(rec, std::string(" ") + rule);
		// Two lines for a rule, with the deletion first: a start repeated without a stop then
		// leaves one copy in the built-in chain instead of adding another. In the other order the
		// fresh rule would be the one removed.
		ASSERT_EQ(lines.size(), 2u) << rule;
		EXPECT_THAT(lines[0], HasSubstr("-t mangle -D " + std::string(rule)));
	}
}

TEST(QosStop, RemovesTreesJumpsAndChainsFromTheTableListing)
{
	Veth lan("br0", "br0peer"); // where the download tree sits without IMQ
	Fixture fx({{"wan_proto", "dhcp"}, {"wan_ifname", "ixp1"}, {"lan_ifname", "br0"}, {"qos_done", "1"}});
	// The first line gives the command and its exit status, and the lines behind "> " are its
	// output. OTHER and the rule that sets mark 0x100000 are in the listing to show that a stop
	// leaves foreign chains and rules alone.
	fx.script_results("iptables -t mangle -S 0\n"
	                  "> -P PREROUTING ACCEPT\n"
	                  "> -N FILTER_IN\n"
	                  "> -N FILTER_wlan0_IN\n"
	                  "> -N OTHER\n"
	                  "> -A PREROUTING -j FILTER_IN\n"
	                  "> -A PREROUTING -i ixp1 -j MARK --set-xmark 0x100000/0xffffffff\n"
	                  "> -A FORWARD -i ixp1 -j IMQ --todev 0\n"
	                  "> -A FILTER_IN -i wlan0 -j FILTER_wlan0_IN\n");
	stop_qos();
	// The order matters to iptables, which refuses to delete a chain that still has rules or is
	// still jumped to. So the jumps in the built-in chains go first, then both chains are flushed,
	// which also removes the jump from FILTER_IN to FILTER_wlan0_IN, and then they are deleted.
	EXPECT_THAT(with_text(fx.recorded(), "iptables -t mangle"),
	            ElementsAre("iptables -t mangle -S", "iptables -t mangle -D PREROUTING -j FILTER_IN",
	                        "iptables -t mangle -D FORWARD -i ixp1 -j IMQ --todev 0",
	                        "iptables -t mangle -F FILTER_IN", "iptables -t mangle -F FILTER_wlan0_IN",
	                        "iptables -t mangle -X FILTER_IN", "iptables -t mangle -X FILTER_wlan0_IN"));
	EXPECT_THAT(fx.recorded(), Contains("tc qdisc del dev ixp1 root"));
	EXPECT_THAT(fx.recorded(), Contains("tc qdisc del dev br0 root"));
	EXPECT_THAT(fx.recorded(), Contains("tc qdisc del dev ixp1 ingress"));
	EXPECT_THAT(fx.recorded(), Contains("rmmod sch_htb"));
	// The modules are unloaded at the end, since a scheduler module stays in use while a qdisc of
	// its kind exists.
	EXPECT_EQ(fx.recorded().back(), "rmmod sch_cbq");
	// The flag was 1 before the stop and has to be 0 after it.
	EXPECT_EQ(nvram_safe_get("qos_done"), "0");
}

TEST(QosStop, AListingThatFailsRemovesNoRule)
{
	Fixture fx({{"wan_proto", "dhcp"}, {"wan_ifname", "ixp1"}});
	// Status 1 marks the listing as failed although it printed a jump that would otherwise be
	// deleted; partial output must not be acted on.
	fx.script_results("iptables -t mangle -S 1\n> -A PREROUTING -j FILTER_IN\n");
	stop_qos();
	EXPECT_THAT(with_text(fx.recorded(), "iptables -t mangle -D"), IsEmpty());
}

TEST(ServicesDatabase, FixedRowsThenTheSettingsAndLengthsChecked)
{
	// A field is a tag, a three-digit length and that many characters, as in 005 for 20:21, and
	// <&nbsp;> closes the entry. The second entry claims 99 characters for a name of five. The
	// list goes on in filter_services_1.
	Fixture fx({{"filter_services", "$NAME:003:ftp$PROT:003:tcp$PORT:005:20:21<&nbsp;>"
	                                "$NAME:099:short$PROT:003:udp$PORT:002:53<&nbsp;>"},
	            {"filter_services_1", "$NAME:004:game$PROT:004:both$PORT:011:27000:27015<&nbsp;>"}});
	// The three tables make up the fixed rows: 143 + 6 + 317 = 466.
	EXPECT_EQ(protocol_names(ProtocolKind::Layer7).size(), 143u);
	EXPECT_EQ(protocol_names(ProtocolKind::Ipp2p).size(), 6u);
	EXPECT_EQ(protocol_names(ProtocolKind::Ndpi).size(), 317u);
	std::string db = build_services_database();
	EXPECT_TRUE(db.starts_with("$NAME:006:100bao$PROT:002:l7$PORT:003:0:0<&nbsp;>"));
	auto entries = parse_services_database(db);
	ASSERT_EQ(entries.size(), 466u + 2); // the entry whose name length runs past its text is left out
	// Index 466 is the first entry behind the fixed rows, so the settings follow them in their own
	// order, with game directly after ftp.
	EXPECT_EQ(entries[466].name, "ftp");
	EXPECT_EQ(entries[466].ports, "20:21");
	EXPECT_EQ(entries[467].proto, "both");
	// Here the port text 27000:27015 has been split into two numbers, and the entry from the
	// second setting is still the last one.
	auto filters = get_filters_list();
	ASSERT_FALSE(filters.empty());
	EXPECT_EQ(filters.back().name, "game");
	EXPECT_EQ(filters.back().first, 27000);
	EXPECT_EQ(filters.back().last, 27015);
	EXPECT_STREQ(filter_proto_word(filters.back().proto), "both");
}

} // namespace
