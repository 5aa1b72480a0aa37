// The mesh parameters: every enabled mesh interface gets the whole table through iw, from its
// settings or the stored defaults, after a pause per radio.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "platform/store/nvram.h"
#include "wireless/wireless.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Process-wide because set_mesh_params_pause is given a plain function, which has no test object
// to write into. The list outlives each test, so MeshWorld empties it before installing the
// recorder.
std::vector<unsigned> g_pauses;
void record_pause(unsigned seconds) { g_pauses.push_back(seconds); }

// The settings and fake radios for one mesh run. fx must be declared before board, because board
// is built from it and members are initialised in declaration order.
struct MeshWorld {
	Fixture fx;
	FakeBoard board;
	MeshWorld(std::initializer_list<std::pair<std::string, std::string>> settings, int radios)
	    : fx(settings), board(fx)
	{
		// Makes phy0 up to radios - 1: the three-radio test gets phy0, phy1 and phy2 to go with
		// its wlan0, wlan1 and wlan2 settings.
		for (int i = 0; i < radios; i++)
			board.dir("/sys/class/ieee80211/phy" + std::to_string(i));
		g_pauses.clear();
		set_mesh_params_pause(record_pause);
	}
	// Uninstalls record_pause, so the hook does not carry over into later tests in the same
	// process.
	~MeshWorld() { set_mesh_params_pause(nullptr); }
	// Keeps the recorded order, which the tests compare. The space after the name is part of the
	// prefix, so asking for "wlan0" does not also pick up the lines of "wlan0.1".
	std::vector<std::string> iw_lines(const std::string& ifname) const
	{
		std::vector<std::string> out;
		for (const auto& l : fx.recorded())
			if (l.rfind("iw dev " + ifname + " ", 0) == 0)
				out.push_back(l);
		return out;
	}
};

// Row order is part of the expectation: the first test compares whole lists and the second indexes
// lines by row, counting from 0. Adding or moving a row shifts those numbers. Names are compared
// character for character, in the iw line and in the nvram key.
const char* const kDefaults[][2] = {
        {"mesh_fwding", "1"},
        {"mesh_retry_timeout", "100"},
        {"mesh_confirm_timeout", "100"},
        {"mesh_holding_timeout", "100"},
        {"mesh_max_peer_links", "255"},
        {"mesh_max_retries", "3"},
        {"mesh_ttl", "31"},
        {"mesh_element_ttl", "31"},
        {"mesh_auto_open_plinks", "1"},
        {"mesh_hwmp_max_preq_retries", "4"},
        {"mesh_path_refresh_time", "1000"},
        {"mesh_min_discovery_timeout", "100"},
        {"mesh_hwmp_active_path_timeout", "5000"},
        {"mesh_hwmp_preq_min_interval", "10"},
        {"mesh_hwmp_net_diameter_traversal_time", "50"},
        {"mesh_hwmp_rootmode", "0"},
        {"mesh_hwmp_rann_interval", "5000"},
        {"mesh_gate_announcements", "0"},
        {"mesh_sync_offset_max_neighor", "10"},
        {"mesh_rssi_threshold", "0"},
        {"mesh_hwmp_active_path_to_root_timeout", "6000"},
        {"mesh_hwmp_confirmation_interval", "5000"},
        {"mesh_power_mode", "active"},
        {"mesh_awake_window", "10"},
        {"mesh_plink_timeout", "0"},
        {"mesh_nolearn", "0"},
        {"mesh_connected_to_gate", "0"},
        {"mesh_connected_to_as", "0"},
};

} // namespace

TEST(MeshParams, UnsetParametersAreStoredAndAppliedInOrder)
{
	MeshWorld w({{"wlan0_mode", "mesh"}}, 1);
	EXPECT_EQ(mesh_params_main(0, nullptr), 0);
	std::vector<std::string> want;
	for (const auto& p : kDefaults) {
		want.push_back(std::string("iw dev wlan0 set mesh_param ") + p[0] + " " + p[1]);
		// The default is also written back, under the interface name and an underscore, such as
		// wlan0_mesh_ttl holding "31".
		EXPECT_EQ(nvram_get(std::string("wlan0_") + p[0]), p[1]) << p[0];
	}
	EXPECT_EQ(w.iw_lines("wlan0"), want);
	EXPECT_THAT(g_pauses, ElementsAre(3u));
}

TEST(MeshParams, RadiosAndVirtualInterfacesByMode)
{
	MeshWorld w({{"wlan0_mode", "ap"},
	             {"wlan0_vifs", "wlan0.1 wlan0.2 wlan0.3"},
	             {"wlan0.1_mode", "mesh"},
	             {"wlan0.2_mode", "mesh"},
	             {"wlan0.2_net_mode", "disabled"},
	             {"wlan0.3_mode", "ap"},
	             {"wlan1_mode", "sta"},
	             {"wlan2_mode", "mesh"},
	             {"wlan2_net_mode", "disabled"},
	             {"wlan0.1_mesh_ttl", "5"},
	             {"wlan0.1_mesh_rssi_threshold", "-80"},
	             {"wlan0.1_mesh_power_mode", "deep"}},
	            3);
	mesh_params_main(0, nullptr);
	// wlan0 (ap) and wlan1 (sta) account for the two entries. wlan2 is disabled and adds none, and
	// the mesh interface wlan0.1 adds none beyond its radio's.
	EXPECT_THAT(g_pauses, ElementsAre(3u, 3u)) << "a pause for each enabled radio, mesh or not";
	auto lines = w.iw_lines("wlan0.1");
	// Must be an ASSERT: the fixed indexes below would read past the end of a shorter list.
	ASSERT_EQ(lines.size(), std::size(kDefaults));
	EXPECT_EQ(lines[6], "iw dev wlan0.1 set mesh_param mesh_ttl 5");
	EXPECT_EQ(lines[19], "iw dev wlan0.1 set mesh_param mesh_rssi_threshold -80");
	EXPECT_EQ(lines[22], "iw dev wlan0.1 set mesh_param mesh_power_mode deep");
	for (const char* other : {"wlan0", "wlan0.2", "wlan0.3", "wlan1", "wlan2"})
		EXPECT_THAT(w.iw_lines(other), IsEmpty()) << other;
}

// A stored value that is not what the kernel takes is left out (and kept as the user set it);
// the other parameters still go.
TEST(MeshParams, ValuesThatAreNotNumbersOrModesAreLeftOut)
{
	MeshWorld w({{"wlan0_mode", "mesh"},
	             {"wlan0_mesh_ttl", "31; reboot"},
	             {"wlan0_mesh_fwding", ""},
	             {"wlan0_mesh_max_retries", "99999999999"},
	             {"wlan0_mesh_power_mode", "sleepy"}},
	            1);
	mesh_params_main(0, nullptr);
	auto lines = w.iw_lines("wlan0");
	// The table has 28 rows and four settings here are unusable, so 24 lines remain. The number
	// 99999999999, for one, is all digits but does not fit in 32 bits.
	EXPECT_EQ(lines.size(), std::size(kDefaults) - 4);
	for (const auto& l : lines)
		for (const char* name :
		     {"mesh_ttl ", "mesh_fwding ", "mesh_max_retries ", "mesh_power_mode "})
			EXPECT_EQ(l.find(name), std::string::npos) << l;
	// Only unset parameters receive the default; a rejected value is not overwritten with it.
	EXPECT_EQ(nvram_get("wlan0_mesh_ttl"), "31; reboot");
}
