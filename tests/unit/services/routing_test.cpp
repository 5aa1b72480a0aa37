// The routing daemons: which daemons a `wk_mode` starts, their files compared whole, the user's
// stored texts, and the mesh daemon's file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fixture.h"
#include "platform/store/nvram.h"
#include "platform/system/files.h"
#include "platform/system/text.h"
#include "services/services.h"

using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

// The shared base: a static WAN, one LAN bridge, and the four dr_ settings at 0. With these at 0
// the modes "router" and "bgp" launch nothing, so a case has to raise one of them or set
// zebra_copt.
const Settings kRouter = {{"lan_ifname", "br0"},
                          {"lan_ipaddr", "192.168.1.1"},
                          {"lan_netmask", "255.255.255.0"},
                          {"wan_proto", "static"},
                          {"wan_ifname", "ixp1"},
                          {"wan_ipaddr", "198.51.100.7"},
                          {"wan_netmask", "255.255.255.0"},
                          {"dr_lan_tx", "0"},
                          {"dr_lan_rx", "0"},
                          {"dr_wan_tx", "0"},
                          {"dr_wan_rx", "0"},
                          {"routing_bgp_as", "65001"}};

// Sets the pairs in order, so a table applied later overrides an earlier one; the tests use this
// to change single values of kRouter.
void apply(const Settings& s)
{
	for (const auto& [k, v] : s)
		nvram_set(k, v);
}

// The daemons launched, in order, and the supervisor's command line as the shell gets it.
std::vector<std::string> launches(const Fixture& fx)
{
	// The " -d" filter drops module loads and other commands. The supervisor's line contains the
	// text several times but is one recorded line, so it is added once.
	std::vector<std::string> out;
	for (const auto& line : fx.recorded())
		if (line.find(" -d") != std::string::npos)
			out.push_back(line);
	return out;
}

TEST(Zebra, RoutingModesSelectTheDaemons)
{
	// The %s are literal text for watchfrr, which fills in a daemon's name itself; nothing here
	// formats them. A row's daemons text is appended directly, hence its leading blank: " ospfd
	// bgpd" makes the command end in "zebra ospfd bgpd".
	const char* watch = "watchfrr -d -s '%s -d' -k 'killall %s' -r '%s -d' zebra";
	// An empty launched list means that nothing may run, the supervisor included. The rows with
	// "bgp" show that zebra is not started for its own sake: when the AS number is refused and
	// bgpd drops out, zebra stays down too. An unknown word such as "ospf7" starts nothing and
	// prints nothing, while "router" with the dr_ settings at 0 says that zebra is disabled.
	struct Case {
		const char* wk_mode;
		Settings extra;
		std::vector<std::string> launched;
		const char* daemons; // the supervisor's list after zebra
		const char* err;
	} cases[] = {
	        {"ospf bgp", {{"dr_lan_tx", "2"}}, {"zebra -d", "ospfd -d", "bgpd -d"}, " ospfd bgpd", ""},
	        // The command follows the words' order, the launches a fixed one.
	        {"router ospf6",
	         {{"dr_wan_rx", "1"}},
	         {"zebra -d", "ospf6d -d", "ripd -d"},
	         " ripd ospf6d",
	         ""},
	        {"bgp", {}, {}, "", ""},
	        {"bgp",
	         {{"dr_lan_rx", "2"}, {"routing_bgp_as", "AS1"}},
	         {},
	         "",
	         "routing_bgp_as is not an AS number, bgpd is left out\n"},
	        {"router", {}, {}, "", "zebra disabled.\n"},
	        {"router", {{"zebra_copt", "1"}}, {"zebra -d", "ripd -d"}, " ripd", ""},
	        {"olsr", {}, {}, "", ""},
	        {"rip ospf7", {}, {}, "", ""},
	};
	for (const auto& c : cases) {
		Fixture fx;
		apply(kRouter);
		// Must follow the base table, since it replaces some of its values, such as
		// routing_bgp_as.
		apply(c.extra);
		nvram_set("wk_mode", c.wk_mode);
		testing::internal::CaptureStderr();
		start_zebra();
		EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.wk_mode;
		auto got = launches(fx);
		if (c.launched.empty()) {
			EXPECT_TRUE(got.empty()) << c.wk_mode;
			continue;
		}
		// The extra line is the supervisor's, which comes last. This has to be an ASSERT because
		// the loop below indexes got by the expected count.
		ASSERT_EQ(got.size(), c.launched.size() + 1) << c.wk_mode;
		for (size_t i = 0; i < c.launched.size(); i++)
			EXPECT_EQ(got[i], c.launched[i]) << c.wk_mode;
		// The whole command is one argument of sh -c and has single quotes of its own, so the
		// expected text is put through shell_quote as well.
		EXPECT_EQ(got.back(), "sh -c " + shell_quote(std::string(watch) + c.daemons)) << c.wk_mode;
	}
}

TEST(Zebra, RipAndBgpFilesWhole)
{
	// The two dr_ values raised here become version lines: dr_lan_tx 2 gives br0 "send version 2"
	// and dr_wan_rx 1 gives ixp1 "receive version 1". The two left at 0 become filters instead,
	// "in br0" for dr_lan_rx and "out ixp1" for dr_wan_tx, both through the list that denies
	// everything.
	Fixture fx;
	apply(kRouter);
	apply({{"wk_mode", "router bgp"},
	       {"dr_lan_tx", "2"},
	       {"dr_wan_rx", "1"},
	       {"routing_bgp_as", "65001"},
	       {"routing_bgp_neighbor_ip", "198.51.100.1"},
	       {"routing_bgp_neighbor_as", "65002"}});
	start_zebra();
	EXPECT_EQ(Fixture::file("/tmp/ripd.conf"),
	          "router rip\n  network br0\n  network ixp1\nredistribute connected\n"
	          "interface br0\n  ip rip send version 2\n"
	          "interface ixp1\n  ip rip receive version 1\n"
	          "router rip\n  distribute-list private in  br0\n"
	          "  distribute-list private out ixp1\n"
	          "access-list private deny any\n");
	EXPECT_EQ(Fixture::file("/tmp/bgpd.conf"),
	          "router bgp 65001\n  network 192.168.1.1/24\n  network 198.51.100.7/24\n"
	          "neighbor br0 local-as 65001\nneighbor ixp1 local-as 65001\n"
	          "neighbor 198.51.100.1 remote-as 65002\naccess-list all permit any\n");
}

TEST(Zebra, OspfFilesWhole)
{
	// The two wl_wds settings differ on purpose: -1 makes the link passive in the ospf6d file, and
	// 0 gives it no line there.
	Fixture fx;
	apply(kRouter);
	apply({{"wk_mode", "ospf ospf6"},
	       {"router_name", "edge"},
	       {"zebra_log", "1"},
	       {"ospfd_default_route", "1"},
	       {"wl_wds1_ospf", "-1"},
	       {"wl_wds1_if", "wlan0.wds1"},
	       {"wl_wds2_ospf", "0"},
	       {"wl_wds2_if", "wlan0.wds2"}});
	start_zebra();
	// No interface of the test's namespace has an address of its own in the settings.
	EXPECT_EQ(Fixture::file("/tmp/ospfd.conf"),
	          "router ospf\n passive-interface lo\n passive-interface br0:0\n"
	          " ospf router-id 192.168.1.1\n redistribute kernel metric-type 1\n"
	          " redistribute connected metric-type 1\n redistribute static metric-type 1\n"
	          " default-information originate\nhostname edge\n!\nlog file /var/log/ospf.log\n"
	          "!\nline vty\n!\n");
	// Unlike the ospfd file, this one has no default-information line although ospfd_default_route
	// is set, and no hostname line although router_name is.
	EXPECT_EQ(Fixture::file("/tmp/ospf6d.conf"),
	          "!\n!\n!\n!\ninterface br0\n!\ninterface ixp1\n"
	          "router ospf6\n redistribute kernel\n redistribute connected\n redistribute static\n"
	          " passive-interface wlan0.wds1\n!\nlog file /var/log/ospf6.log\n!\nline vty\n!\n");
}

TEST(Zebra, HostileValuesStayOutOfTheFiles)
{
	Fixture fx;
	apply(kRouter);
	apply({{"wk_mode", "ospf bgp"},
	       {"dr_lan_tx", "2"},
	       {"router_name", "edge\nline vty"},
	       {"routing_bgp_as", "1\nneighbor 6.6.6.6 remote-as 1"},
	       {"routing_bgp_neighbor_ip", "1.2.3.4 password x"},
	       {"lan_ifname", "br0\nrouter x"}});
	start_zebra();
	for (const char* path : {"/tmp/ospfd.conf", "/tmp/bgpd.conf"}) {
		// "edge" is harmless text and is looked for to show that a refused value is dropped whole,
		// not cut off at the line break.
		std::string text = Fixture::file(path);
		EXPECT_THAT(text, Not(HasSubstr("6.6.6.6"))) << path;
		EXPECT_THAT(text, Not(HasSubstr("password"))) << path;
		EXPECT_THAT(text, Not(HasSubstr("router x"))) << path;
		EXPECT_THAT(text, Not(HasSubstr("edge"))) << path;
	}
}

TEST(Zebra, StoredTextsReplaceTheGeneratedFilesAndTheLogLineIsWrittenOnce)
{
	// Stored text replaces the generated file, but with zebra_log on the log line still goes in
	// front of zebra's. The ospfd text is written as it stands, without a log line.
	Fixture fx;
	apply(kRouter);
	apply({{"wk_mode", "ospf"},
	       {"zebra_copt", "1"},
	       {"zebra_log", "1"},
	       {"zebra_conf", "hostname z\n"},
	       {"ospfd_copt", "1"},
	       {"ospfd_conf", "router ospf\n"}});
	start_zebra();
	EXPECT_EQ(Fixture::file("/tmp/zebra.conf"), "log file /var/log/zebra.log\nhostname z\n");
	EXPECT_EQ(Fixture::file("/tmp/ospfd.conf"), "router ospf\n");
	// Write-memory puts the file, log line included, back into zebra_conf. The next start
	// therefore finds the line already in the stored text and must not put a second one in front.
	start_quagga_writememory();
	start_zebra();
	EXPECT_EQ(Fixture::file("/tmp/zebra.conf"), "log file /var/log/zebra.log\nhostname z\n");
}

TEST(Zebra, WriteMemoryStoresWhatIsThere)
{
	// Of the daemons' files only ripd.conf is created, while zebra and ospfd are marked as having
	// stored text.
	Fixture fx({{"zebra_copt", "1"}, {"zebra_conf", "x"}, {"ospfd_copt", "1"}});
	ASSERT_EQ(buf_to_file("/tmp/ripd.conf", "router rip\n"), 0);
	start_quagga_writememory();
	EXPECT_EQ(nvram_safe_get("ripd_copt"), "1");
	EXPECT_EQ(nvram_safe_get("ripd_conf"), "router rip\n");
	// A daemon without a file has its flag set to "0" and its stored text removed. This holds for
	// zebra, which had the text "x", and for ospf6d and bgpd, which had no flag before.
	for (const char* d : {"zebra", "ospfd", "ospf6d", "bgpd"}) {
		EXPECT_EQ(nvram_safe_get(std::string(d) + "_copt"), "0") << d;
		EXPECT_FALSE(nvram_exists(std::string(d) + "_conf")) << d;
	}
}

TEST(Olsrd, GeneratedFileWhole)
{
	// An entry in olsrd_interfaces is a name and nine values separated by ">": four pairs of
	// interval and validity time, then the link quality factor. "eth9>1" has too few, so no
	// Interface block for it appears in the file.
	Fixture fx({{"wk_mode", "olsr"},
	            {"lan_ipaddr", "192.168.1.1"},
	            {"olsrd_pollsize", "0.1"},
	            {"olsrd_redundancy", "2"},
	            {"olsrd_coverage", "7"},
	            {"olsrd_lqfisheye", "1"},
	            {"olsrd_lqaging", "0.1"},
	            {"olsrd_hysteresis", "0"},
	            {"olsrd_lqlevel", "2"},
	            {"olsrd_interfaces", "wlan0>2.0>20.0>5.0>300.0>5.0>300.0>5.0>300.0>1.0 eth9>1"},
	            {"olsrd_hna", "10.0.0.0 255.0.0.0"}});
	start_olsrd();
	EXPECT_THAT(fx.recorded(), Contains("insmod ipip"));
	EXPECT_THAT(fx.recorded(), Contains("olsrd"));
	EXPECT_EQ(
	        Fixture::file("/tmp/olsrd.conf"),
	        "DebugLevel\t0\nIpVersion\t4\nAllowNoInt\tyes\nPollrate\t0.1\nTcRedundancy\t2\n"
	        "MprCoverage\t7\nMainIp 192.168.1.1\nSmartGateway no\nLinkQualityFishEye\t1\n"
	        "LinkQualityAging\t0.1\nLinkQualityAlgorithm    \"etx_ff\"\nUseHysteresis\tno\n"
	        "LinkQualityLevel\t2\nLoadPlugin \"olsrd_dyn_gw.so\"\n{\n"
	        "\tPlParam \"ping\"\t\"1.1.1.1\"\tPlParam \"ping\"\t\"8.8.8.8\"\tPlParam "
	        "\"ping\"\t\"9.9.9.9\"\n}\n"
	        "LoadPlugin \"olsrd_httpinfo.so\"\n{\n\tPlParam \"port\"\t\"8080\"\n"
	        "\tPlParam \"Host\"\t\"127.0.0.1\"\n\tPlParam \"Net\"\t\"192.168.1.0 255.255.255.0\"\n}\n"
	        "IpcConnect\n{\n\tMaxConnections\t1\n\tHost\t127.0.0.1\n\tNet\t192.168.1.0 255.255.255.0\n}\n"
	        "Interface \"wlan0\"\n{\n\tHelloInterval\t2.0\n\tHelloValidityTime\t20.0\n"
	        "\tTcInterval\t5.0\n\tTcValidityTime\t300.0\n\tMidInterval\t5.0\n"
	        "\tMidValidityTime\t300.0\n\tHnaInterval\t5.0\n\tHnaValidityTime\t300.0\n"
	        "\tLinkQualityMult\tdefault\t1.0\n}\n"
	        "Hna4{\n10.0.0.0 255.0.0.0\n}\n");
}

TEST(Olsrd, OnlyForTheMeshMode)
{
	// The mode contains the word olsr but is not equal to it, which is not enough to start the
	// daemon. Contains compares whole recorded lines, so "olsrd" here is the bare launch command.
	Fixture fx({{"wk_mode", "olsr ospf"}});
	start_olsrd();
	EXPECT_FALSE(Fixture::exists("/tmp/olsrd.conf"));
	EXPECT_THAT(fx.recorded(), Not(Contains("olsrd")));
}

} // namespace
