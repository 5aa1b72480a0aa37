// Settings migration: volatile keys, the format ladder and the record rewrites of older firmware.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "boot/boot.h"
#include "fixture.h"
#include "platform/store/nvram.h"

// Starting at format 4 sends the store through the radio renaming and the VLAN renumbering in one
// call. The settings hold a radio name in each place it can hide: at the start and in the middle
// of a key, in a space-separated list, and in records split by ">" or ":".
TEST(Migrate, LadderFromFourRenamesRadiosAndMovesVlans)
{
	Fixture fx({{"nvram_ver", "4"},
	            {"ath0_ssid", "home"},
	            {"bat_ath1_enable", "1"},
	            {"lan_ifnames", "eth0 ath0 ath1"},
	            {"athlete", "ath"},
	            {"port1vlans", "1 18 21 16 31 32 x"},
	            {"bridgesif", "br0>ath0>1 br1>ath1.1>1>2>3>4"},
	            {"vlan_tags", "ath0>1>2"},
	            {"static_route", "10.0.0.0:255.0.0.0:192.168.1.2:1:ath0:"},
	            {"mdhcpd", "ath1>on>100>50>3600"}});
	start_nvram();
	EXPECT_EQ(nvram_safe_get("nvram_ver"), "9");
	EXPECT_EQ(nvram_safe_get("block_multicast"), "1");
	// A renamed key has to vanish under its old name as well as appear under the new one, so both
	// sides are checked, here and for the key with the radio name in its middle.
	EXPECT_FALSE(nvram_exists("ath0_ssid"));
	EXPECT_EQ(nvram_safe_get("wlan0_ssid"), "home");
	EXPECT_FALSE(nvram_exists("bat_ath1_enable"));
	EXPECT_EQ(nvram_safe_get("bat_wlan1_enable"), "1");
	EXPECT_EQ(nvram_safe_get("lan_ifnames"), "eth0 wlan0 wlan1");
	EXPECT_EQ(nvram_safe_get("athlete"), "ath"); // no digit after "ath": not a radio name
	// Read position by position: 1 and 32 stay, 18 becomes 19000, 21 becomes 18000, 16 and 31
	// become 16000 and 31000, and the non-number x becomes 0. Since 18 and 21 change to other
	// numbers, running the step twice on the same list would not be harmless, which is why the
	// format number guards it.
	EXPECT_EQ(nvram_safe_get("port1vlans"), "1 19000 18000 16000 31000 32 0");
	EXPECT_EQ(nvram_safe_get("portvlan_count"), "16");
	EXPECT_EQ(nvram_safe_get("portvlanlist"), "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15");
	EXPECT_EQ(nvram_safe_get("wifi_display"), "wlan0");
	// The first record has three fields and is filled up to six with 0, 1 and 100. The second
	// already has six, so its numbers stay and just the radio name changes, with its ".1" suffix
	// kept.
	EXPECT_EQ(nvram_safe_get("bridgesif"), "br0>wlan0>1>0>1>100 br1>wlan1.1>1>2>3>4");
	EXPECT_EQ(nvram_safe_get("vlan_tags"), "wlan0>1>2");
	EXPECT_EQ(nvram_safe_get("static_route"), "10.0.0.0:255.0.0.0:192.168.1.2:1:wlan0:");
	EXPECT_EQ(nvram_safe_get("mdhcpd"), "wlan1>on>100>50>3600");
}

// The old radio name and VLAN number 18 are left as bait. At format 7 the steps that would rewrite
// them are already behind, so they must survive while the number still rises to 9. The two absent
// keys show that the additions made on the way up from 4 are skipped too.
TEST(Migrate, LadderFromSevenOnlyRaisesTheFormat)
{
	Fixture fx({{"nvram_ver", "7"}, {"ath0_ssid", "home"}, {"port1vlans", "1 18"}});
	start_nvram();
	EXPECT_EQ(nvram_safe_get("nvram_ver"), "9");
	EXPECT_EQ(nvram_safe_get("ath0_ssid"), "home");
	EXPECT_EQ(nvram_safe_get("port1vlans"), "1 18");
	EXPECT_FALSE(nvram_exists("wifi_display"));
	EXPECT_FALSE(nvram_exists("portvlan_count"));
}

struct QosCase {
	const char* key;
	const char* before;
	const char* after;
};

class MigrateQos : public ::testing::TestWithParam<QosCase> {};

TEST_P(MigrateQos, NormalisesRecords)
{
	const auto& c = GetParam();
	// The store is already at format 9, so any change to the record comes from the rewrites made
	// at each start and not from the format ladder.
	Fixture fx({{"nvram_ver", "9"}, {c.key, c.before}});
	start_nvram();
	EXPECT_EQ(nvram_safe_get(c.key), c.after);
}

INSTANTIATE_TEST_SUITE_P(
        Records, MigrateQos,
        ::testing::Values(
                // A trailing record of four fields gets "0" twice instead of being lost.
                QosCase{"svqos_macs", "aa:bb 100 200 user |", "aa:bb 100 200 user 0 0 |"},
                QosCase{"svqos_macs", "aa:bb 100 200 user 5 |", "aa:bb 100 200 user 5 0 |"},
                QosCase{"svqos_macs", "m1 1 2 a 3 4 | m2 1 2 b |", "m1 1 2 a 3 4 | m2 1 2 b 0 0 |"},
                // Entries of the router's own daemons are dropped.
                QosCase{"svqos_macs", "m1 1 2 hostapd 3 4 | m2 1 2 pppd | m3 1 2 c 3 4 |", "m3 1 2 c 3 4 |"},
                // A malformed record ends the list; the records before it stay.
                QosCase{"svqos_macs", "m1 1 2 a 3 4 | m2 1 | m3 1 2 c 3 4 |", "m1 1 2 a 3 4 |"},
                // Extra fields are cut off; the record and the ones after it stay.
                QosCase{"svqos_macs", "m1 1 2 a 3 4 5 6 |", "m1 1 2 a 3 4 |"},
                QosCase{"svqos_macs", "m1 1 2 a 3 4 5 | m2 1 2 b 3 4 |", "m1 1 2 a 3 4 | m2 1 2 b 3 4 |"},
                QosCase{"svqos_ips", "10.0.0.1 1 2 a 3 x y | 10.0.0.2 1 2 b |",
                        "10.0.0.1 1 2 a 3 | 10.0.0.2 1 2 b 0 |"},
                QosCase{"svqos_ips", "10.0.0.1 100 200 user |", "10.0.0.1 100 200 user 0 |"},
                QosCase{"svqos_ips", "10.0.0.1 100 200 |", "10.0.0.1 100 200 0 0 |"},
                QosCase{"svqos_ips", "10.0.0.1 1 2 hostapd 3 |", "10.0.0.1 1 2 hostapd 3 |"},
                QosCase{"svqos_ips", "10.0.0.1 1 2 a 3", "10.0.0.1 1 2 a 3 |"},
                QosCase{"svqos_ips", "10.0.0.1 1 |", ""}));

// The keys are unrelated to each other, so one store can carry all the old values through a single
// start. Format 9 keeps the ladder out of it.
TEST(Migrate, ClearsVolatileKeysAndRewritesOldValues)
{
	Fixture fx({{"nvram_ver", "9"},
	            {"wl0_hwaddr", "00:11:22:33:44:55"},
	            {"wan_get_dns", "1.1.1.1"},
	            {"action_service", "firewall"},
	            {"oet_tunnels", "2"},
	            {"oet2_failstate", "3"},
	            {"forward_port3", "msmsgs:1:2"},
	            {"forward_port4", "game:1:2"},
	            {"svqos_port2bw", "full"},
	            {"openvpn_lzo", "1"},
	            {"openvpncl_lzo", "0"},
	            {"svqos_aqd", "red"},
	            {"hopdwell", ""},
	            {"filter_services3", "x"}});
	start_nvram();
	EXPECT_FALSE(nvram_exists("wl0_hwaddr"));
	// This key is emptied but must go on existing, unlike wl0_hwaddr, which is removed. An empty
	// value alone would not tell the two apart, hence the separate check for existence.
	EXPECT_TRUE(nvram_exists("wan_get_dns"));
	EXPECT_EQ(nvram_safe_get("wan_get_dns"), "");
	EXPECT_FALSE(nvram_exists("action_service"));
	EXPECT_EQ(nvram_safe_get("filter_id"), "1");
	EXPECT_EQ(nvram_safe_get("oet2_failstate"), "0");
	// Removal goes by the content of the entry: the forward named msmsgs goes, while the one named
	// game with the same numbers stays.
	EXPECT_FALSE(nvram_exists("forward_port3"));
	EXPECT_EQ(nvram_safe_get("forward_port4"), "game:1:2");
	EXPECT_EQ(nvram_safe_get("svqos_port2bw"), "FULL");
	// The old numeric values become words: 1 turns into adaptive and 0 into no, for the server key
	// and the client key respectively.
	EXPECT_EQ(nvram_safe_get("openvpn_lzo"), "adaptive");
	EXPECT_EQ(nvram_safe_get("openvpncl_lzo"), "no");
	EXPECT_EQ(nvram_safe_get("svqos_aqd"), "sfq");
	// hopdwell was present but empty and hopseq was not set at all; both end with their default,
	// so an empty value counts as missing here.
	EXPECT_EQ(nvram_safe_get("hopdwell"), "1000");
	EXPECT_EQ(nvram_safe_get("hopseq"), "0");
	EXPECT_FALSE(nvram_exists("filter_services3"));
	EXPECT_EQ(nvram_safe_get("dist_type"), "std");
}

// This is the same msmsgs entry that the test above sees removed. The one added setting, upnpcas
// at 1, makes it survive and leaves upnp_clear at 1.
TEST(Migrate, UpnpRestoreRequestKeepsForwards)
{
	Fixture fx({{"nvram_ver", "9"}, {"upnpcas", "1"}, {"forward_port3", "msmsgs:1:2"}});
	start_nvram();
	EXPECT_EQ(nvram_safe_get("upnp_clear"), "1");
	EXPECT_TRUE(nvram_exists("forward_port3"));
}
