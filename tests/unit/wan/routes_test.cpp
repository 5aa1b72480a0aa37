// Routes and policy rules in record mode: the `ip` argument vectors built from the settings,
// the default routes, /tmp/pbr_old and the route scripts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include "fixture.h"
#include "platform/system/files.h"
#include "platform/store/nvram.h"
#include "wan/wan.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// One settings entry and the exact command lines it must give, in order. The table tests feed
// `entry` to static_route or pbr_rule and compare `lines` with the whole record, so an extra
// command fails a case just as a missing one does.
struct RouteCase {
	const char* entry;
	std::vector<std::string> lines; // empty: the entry is skipped
};

} // namespace

TEST(SetRoutes, StaticRouteEntries)
{
	const RouteCase cases[] = {
	        {"10.1.0.0:255.255.0.0:192.168.1.2:0:any", {"ip route add to 10.1.0.0/16 via 192.168.1.2"}},
	        {"10.1.0.0>255.255.0.0>192.168.1.2>5>br0>x>4>>>100",
	         {"ip route add to 10.1.0.0/16 via 192.168.1.2 dev br0 metric 5 table 100"}},
	        {"10.2.0.0,255.255.255.0,0.0.0.0,0,ixp1,,1F,192.168.1.1,link,7,1400,1360",
	         {"ip route add to 10.2.0.0/24 dev ixp1 src 192.168.1.1 scope link table 7 mtu 1400 advmss "
	          "1360"}},
	        // a flag without its field adds nothing
	        {"10.3.0.0:255.255.0.0:0.0.0.0:0:br0:x:1", {"ip route add to 10.3.0.0/16 dev br0"}},
	        // the main default route is replaced first; with the table bit it is not
	        {"0.0.0.0:0.0.0.0:192.168.1.254:0:any",
	         {"ip route del default", "ip route add default via 192.168.1.254",
	          "ip route add to 0.0.0.0/0 via 192.168.1.254"}},
	        {"0.0.0.0:0.0.0.0:192.168.1.254:0:any:x:4:::9",
	         {"ip route add to 0.0.0.0/0 via 192.168.1.254 table 9"}},
	        {"0.0.0.0:0.0.0.0:0.0.0.0:0:any", {}},
	        // missing, empty and malformed fields skip the entry
	        {"10.1.0.0:255.255.0.0:192.168.1.2:0", {}},
	        {"10.1.0.0::192.168.1.2:0:any", {}},
	        {"10.1.0.0:255.0.255.0:192.168.1.2:0:any", {}},
	        {"10.1.0.0:255.255.0.0:192.168.1.2;reboot:0:any", {}},
	        {"10.1.0.0:255.255.0.0:192.168.1.2:0:-br0", {}},
	        {"10.1.0.0:255.255.0.0:192.168.1.2:0:br0:x:4:::main$(id)", {}},
	        {"10.1.0.0:255.255.0.0:192.168.1.2:0:br0:x:zz", {}},
	        {"0.0.0.0:0.0.0.0:192.168.1.254:0:any:x:8::::9000x", {}},
	};
	for (const auto& c : cases) {
		// With no LAN gateway and the WAN disabled no other default route is set, so the record
		// holds just what the entry causes.
		Fixture fx(
		        {{"lan_gateway", "0.0.0.0"}, {"wan_proto", "disabled"}, {"static_route", c.entry}});
		start_set_routes();
		EXPECT_THAT(fx.recorded(), ElementsAreArray(c.lines)) << c.entry;
	}
}

TEST(SetRoutes, PolicyRulesAreDeletedBeforeTheyAreAdded)
{
	// The first field is a hex mask: 1 negates the rule, 2 and 4 enable from and to, 80 the table
	// in the eighth field. So 6 reads both prefixes, 7 puts `not` before them, and FFFE turns on
	// the selectors but leaves `not` out. The delete repeats the selectors of the add, so a rule
	// left by an earlier run is taken out first.
	const RouteCase cases[] = {
	        {"6:192.168.1.0/24:10.0.0.0/8",
	         {"ip rule del from 192.168.1.0/24 to 10.0.0.0/8",
	          "ip rule add from 192.168.1.0/24 to 10.0.0.0/8"}},
	        {"7:192.168.1.0/24:10.0.0.0/8",
	         {"ip rule del not from 192.168.1.0/24 to 10.0.0.0/8",
	          "ip rule add not from 192.168.1.0/24 to 10.0.0.0/8"}},
	        // every selector, oif listed after iif
	        {"FFFE>10.0.0.1>10.0.0.2>100>0x10>0x1/"
	         "0xff>5>200>8>br0>192.0.2.1>unicast>tcp>1000-2000>80>ixp1",
	         {"ip rule del from 10.0.0.1 to 10.0.0.2 priority 100 tos 0x10 fwmark 0x1/0xff realms 5 "
	          "table 200 "
	          "suppress_prefixlength 8 iif br0 oif ixp1 nat 192.0.2.1 type unicast ipproto tcp sport "
	          "1000-2000 "
	          "dport 80",
	          "ip rule add from 10.0.0.1 to 10.0.0.2 priority 100 tos 0x10 fwmark 0x1/0xff realms 5 "
	          "table 200 "
	          "suppress_prefixlength 8 iif br0 oif ixp1 nat 192.0.2.1 type unicast ipproto tcp sport "
	          "1000-2000 "
	          "dport 80"}},
	        {"80:::::::100", {"ip rule del table 100", "ip rule add table 100"}},
	        {"0:192.168.1.0/24", {}},             // no selector enabled
	        {"1:192.168.1.0/24", {}},             // "not" alone
	        {"4:192.168.1.0/24", {}},             // enabled field absent
	        {"6:192.168.1.0/24:10.0.0.0/33", {}}, // malformed prefix
	        {"206:192.168.1.0/24::::::::-x", {}}, // iif that reads as an option
	        {"g:192.168.1.0/24", {}},             // unreadable flags
	};
	for (const auto& c : cases) {
		Fixture fx({{"lan_gateway", "0.0.0.0"}, {"wan_proto", "disabled"}, {"pbr_rule", c.entry}});
		start_set_routes();
		EXPECT_THAT(fx.recorded(), ElementsAreArray(c.lines)) << c.entry;
	}
}

TEST(SetRoutes, DefaultRoutesFromTheLanAndWanGateways)
{
	struct Case {
		const char *lan_gw, *proto, *wan_gw, *pptp_ip;
		std::vector<std::string> lines;
	};
	const Case cases[] = {
	        {"0.0.0.0", "disabled", "192.0.2.1", "", {}},
	        {"0.0.0.0", "dhcp", "0.0.0.0", "", {}},
	        {"192.168.1.254",
	         "dhcp",
	         "192.0.2.1",
	         "",
	         {"ip route del default", "ip route add default via 192.168.1.254", "ip route del default",
	          "ip route add default via 192.0.2.1"}},
	        {"0.0.0.0",
	         "pptp",
	         "192.0.2.1",
	         "198.51.100.1",
	         {"ip route del default", "ip route add default via 198.51.100.1"}},
	        {"0.0.0.0", "dhcp", "192.0.2.1;x", "", {}},
	};
	for (const auto& c : cases) {
		Fixture fx({{"lan_gateway", c.lan_gw},
		            {"wan_proto", c.proto},
		            {"wan_gateway", c.wan_gw},
		            {"pptp_get_ip", c.pptp_ip}});
		start_set_routes();
		EXPECT_THAT(fx.recorded(), ElementsAreArray(c.lines)) << c.lan_gw << " " << c.proto;
	}
}

TEST(SetRoutes, OldRulesAreRemovedOnlyFromOurOwnFile)
{
	Fixture fx({{"lan_gateway", "0.0.0.0"}, {"wan_proto", "disabled"}});
	// Just the first of the three words is a readable rule; the other two are passed over without
	// ending the run. No add follows, since this Fixture sets no pbr_rule.
	ASSERT_EQ(write_file_mode("/tmp/pbr_old", "6:192.168.2.0/24:10.0.0.0/8 bad zz:1.2.3.4", 0644), 0);
	start_set_routes();
	EXPECT_THAT(fx.recorded(), ElementsAre("ip rule del from 192.168.2.0/24 to 10.0.0.0/8"));
	EXPECT_FALSE(Fixture::exists("/tmp/pbr_old"));

	// present but empty: nothing deleted, the file removed
	fx.clear_records();
	ASSERT_EQ(write_file_mode("/tmp/pbr_old", "", 0644), 0);
	start_set_routes();
	EXPECT_THAT(fx.recorded(), IsEmpty());
	EXPECT_FALSE(Fixture::exists("/tmp/pbr_old"));

	// planted by another user: not read, but removed
	fx.clear_records();
	ASSERT_EQ(Fixture::as_nobody("echo 2:0.0.0.0/0 > /tmp/pbr_old"), 0);
	start_set_routes();
	EXPECT_THAT(fx.recorded(), IsEmpty());
	EXPECT_FALSE(Fixture::exists("/tmp/pbr_old"));
}

TEST(SetRoutes, RouteScriptsRunWhenTheyAreOurs)
{
	Fixture fx({{"lan_gateway", "0.0.0.0"}, {"wan_proto", "disabled"}});
	ASSERT_EQ(write_file_mode("/tmp/udhcpstaticroutes", "true\n", 0600), 0);
	ASSERT_EQ(Fixture::as_nobody("echo reboot > /tmp/tvrouting"), 0);
	start_set_routes();
	EXPECT_THAT(fx.recorded(), ElementsAre("sh /tmp/udhcpstaticroutes"));
	// Removed here so that start_set_routes in a later test finds no script to run.
	unlink("/tmp/udhcpstaticroutes");
	unlink("/tmp/tvrouting");
}

TEST(SetRoutes, FlushPolicyRoutesStopsWhenNoRuleIsLeft)
{
	Fixture fx;
	// Makes `ip rule delete` fail with status 2, as ip does when the kernel finds no such rule.
	// That failure ends the loop, hence a single delete in the record.
	fx.script_results("ip rule delete * 2\n");
	flush_policy_routes();
	EXPECT_THAT(fx.recorded(),
	            ElementsAre("ip route flush table 10", "ip rule delete from 0/0 to 0/0 table 10"));
}
