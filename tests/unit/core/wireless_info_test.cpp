// The station test and the MAC address text of an interface.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/core.h"
#include "fixture.h"
#include "platform/system/exec.h"
#include "platform/store/nvram.h"

TEST(WirelessInfo, StationInterfaceFollowsTheRadioModes)
{
	Fixture fx({{"wlan0_mode", "ap"}});
	FakeBoard board(fx);
	board.dir("/sys/class/ieee80211/phy0");
	EXPECT_EQ(has_station_interface(), 0);
	nvram_set("wlan0_mode", "sta");
	EXPECT_EQ(has_station_interface(), 1);
}

TEST(WirelessInfo, MacTextUpperCaseWithColonsOrNull)
{
	Fixture fx;
	unsetenv("SERVICE_RECORD"); // a real interface in the tests' own network namespace
	ASSERT_EQ(eval_va("ip", "link", "add", "tmac0", "address", "0a:1b:2c:3d:4e:5f", "type", "veth",
	                  "peer", "name", "tmac1"),
	          0);
	EXPECT_EQ(wl_mac_text("tmac0"), "0A:1B:2C:3D:4E:5F");
	EXPECT_EQ(wl_mac_text("nosuchif0"), std::nullopt);
	eval_va("ip", "link", "del", "tmac0");
}
