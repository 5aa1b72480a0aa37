// Bridge, port and MAC queries answered from the settings.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "fixture.h"
#include "platform/router/lan_query.h"
#include "platform/store/nvram.h"

// Plants settings or a marker file and compares what the queries answer, with malformed or missing
// values next to good ones. The settings are read anew at each query, so a test changes one with
// nvram_set and asks again. The bridge, MAC and port tests work on the Fixture's settings alone,
// while the marker test uses the real /tmp and has to clear it itself.
TEST(LanQuery, BridgeOfAnInterfaceAndSpanningTree)
{
	Fixture fx({{"bridgesif", "br1>eth1 br2>eth2 >eth3 br3>eth3"},
	            {"bridges", "br1>RSTP>>>4>10 br2>Off br0>MSTP"},
	            {"lan_ifname", "br0"}});
	// ">eth3" has no bridge name and ends the reading, so br3>eth3 is not reached and eth3 falls
	// back to lan_ifname, as the unlisted eth9 does.
	EXPECT_EQ(getBridge("eth1"), "br1");
	EXPECT_EQ(getBridge("eth3"), "br0"); // behind a malformed record
	EXPECT_EQ(getBridge("eth9"), "br0");
	EXPECT_EQ(getBridgeSTPType("br1"), "RSTP");
	EXPECT_EQ(getBridgeSTP("br1"), 1);
	EXPECT_EQ(getBridgeSTP("br2"), 0);
	// Split at '>', the br1 record has the delay 4 as its fifth field and the maximum age 10 as
	// its sixth. br2 leaves them out and br9 has no record, so the defaults 15 and 20 apply.
	EXPECT_EQ(getBridgeForwardDelay("br1"), 4);
	EXPECT_EQ(getBridgeMaxAge("br1"), 10);
	EXPECT_EQ(getBridgeForwardDelay("br2"), 15);
	EXPECT_EQ(getBridgeMaxAge("br9"), 20);
	EXPECT_EQ(getBridgeSTPType("br0"), "MSTP");
	nvram_set("bridges", "");
	EXPECT_EQ(getBridgeSTPType("br0"), "Off");
	// lan_stp speaks only for the bridge in lan_ifname: br0 changes to STP and br1 stays Off.
	nvram_set("lan_stp", "1");
	EXPECT_EQ(getBridgeSTPType("br0"), "STP");
	EXPECT_EQ(getBridgeSTPType("br1"), "Off");
}

TEST(LanQuery, MacArithmeticAndPortValues)
{
	Fixture fx({{"et0macaddr", "00:11:22:33:44:55"},
	            {"eth1_mtu", "1400"},
	            {"eth2_mtu", "15x"},
	            {"eth1_txq", "64"}});
	// The carry runs through all six bytes and wraps at the top. Each byte needs two digits, so
	// "0:11:..." gives an empty string, as does empty input.
	const std::pair<const char*, const char*> adds[] = {
	        {"00:11:22:33:44:55", "00:11:22:33:44:56"},
	        {"00:11:22:33:44:FF", "00:11:22:33:45:00"},
	        {"00:11:FF:FF:FF:FF", "00:12:00:00:00:00"},
	        {"FF:FF:FF:FF:FF:FF", "00:00:00:00:00:00"},
	        {"0:11:22:33:44:55", ""},
	        {"", ""},
	};
	for (const auto& [in, out] : adds)
		EXPECT_EQ(MAC_ADD(in), out) << in;
	EXPECT_EQ(MAC_SUB("00:11:22:33:45:00"), "00:11:22:33:44:FF");
	EXPECT_EQ(MAC_SUB("00:00:00:00:00:00"), "FF:FF:FF:FF:FF:FF");
	EXPECT_EQ(getSystemMac(), "00:11:22:33:44:55");
	// et0macaddr_safe goes before et0macaddr once it is set.
	nvram_set("et0macaddr_safe", "00:11:22:33:44:00");
	EXPECT_EQ(getSystemMac(), "00:11:22:33:44:00");
	EXPECT_EQ(getMTU("eth1"), "1400");
	// "15x" is not a number, so the default 1500 is returned rather than 15.
	EXPECT_EQ(getMTU("eth2"), "1500");
	EXPECT_EQ(getTXQ("eth1"), "64");
	EXPECT_EQ(getTXQ("nosuch0"), "1000");
}

// /tmp/action stops every DHCP and PPP event: it counts only as our own regular file, and a
// FIFO there must not hold the caller (the test would hang).
TEST(LanQuery, ActionMarkerOnlyAsOurOwnFile)
{
	const std::pair<const char*, std::string> others[] = {
	        {"nobody's file", "echo ACT_WEB_UPGRADE > /tmp/action"},
	        {"nobody's link to our file", "ln -s /tmp/ours /tmp/action"},
	        {"nobody's FIFO", "mkfifo /tmp/action"},
	        {"nobody's directory", "mkdir /tmp/action"},
	};
	for (const auto& [what, plant] : others) {
		Fixture fx;
		// Clears what an earlier round left, as root. /tmp/ours holds a valid action, so the link
		// case can be turned down only for being a link.
		ASSERT_EQ(std::system("rm -rf /tmp/action /tmp/ours; echo ACT_WEB_UPGRADE > /tmp/ours"), 0);
		ASSERT_EQ(Fixture::as_nobody(plant), 0) << what;
		EXPECT_EQ(check_action(), 0) << what;
	}
	Fixture fx;
	// The action is found even behind another word on the line.
	ASSERT_EQ(std::system("rm -rf /tmp/action; echo 'x ACT_SW_RESTORE' > /tmp/action"), 0);
	EXPECT_EQ(check_action(), 1);
	// Our own file alone is not enough: ACT_IDLE stops nothing.
	ASSERT_EQ(std::system("echo ACT_IDLE > /tmp/action"), 0);
	EXPECT_EQ(check_action(), 0);
	unlink("/tmp/action");
}
