// The boot and shutdown sequences and the services around them, seen in the order of what
// they record.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/init_sequences.h"
#include "fixture.h"
#include "platform/store/nvram.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Positions of the recorded lines that contain `part`.
std::vector<size_t> where(const std::vector<std::string>& lines, const std::string& part)
{
	std::vector<size_t> at;
	for (size_t i = 0; i < lines.size(); i++)
		if (lines[i].find(part) != std::string::npos)
			at.push_back(i);
	return at;
}

} // namespace

TEST(InitSequences, BootOrder)
{
	// A switch with one VLAN, so that its set-up leaves lines to find.
	Fixture fx({{"port5vlans", "0 16"},
	            {"port0vlans", "0"},
	            {"portvlan_count", "1"},
	            {"wl_lazy_wds", "1"},
	            {"sysup", "0"}});
	FakeBoard board(fx);
	board.file("/proc/switch/eth0/enable", "");
	start_init_start();
	auto rec = fx.recorded();
	auto vlans = where(rec, "vlan/0/ports");
	auto bridge = where(rec, "ip link add br0 type bridge");
	auto services = where(rec, "startservices");
	ASSERT_EQ(bridge.size(), 1u);
	ASSERT_EQ(services.size(), 1u);
	// The VLANs are set up twice, before the bridges and again after the LAN.
	ASSERT_EQ(vlans.size(), 4u); // each set-up clears the port list, then writes it
	EXPECT_LT(vlans[1], bridge[0]);
	EXPECT_GT(vlans[2], where(rec, "gratarp br0").back());
	EXPECT_LT(vlans[3], services[0]);
	EXPECT_EQ(rec.front(), "/etc/preinit");
	// The WAN starts after the services, with sysup already set, and before the traffic counter.
	auto wan = where(rec, "ixp1"); // the WAN port's preparation
	ASSERT_FALSE(wan.empty());
	EXPECT_GT(wan.front(), services[0]);
	EXPECT_LT(wan.front(), where(rec, "radio_timer").front());
	EXPECT_GT(where(rec, "httpd").front(), services[0]);
	EXPECT_EQ(rec.back(), "startservice_f modules_wait");
	EXPECT_EQ(nvram_safe_get("sysup"), "1");
	EXPECT_EQ(nvram_safe_get("wl0_lazy_wds"), "1");
}

TEST(InitSequences, ShutdownKillsTheDhcpClientsFirstAndRunsTheShutdownHooksLast)
{
	Fixture fx({{"rc_shutdown", "#!/bin/sh\necho down\n"}});
	start_init_stop();
	auto rec = fx.recorded();
	ASSERT_GE(rec.size(), 3u);
	EXPECT_EQ(rec[0], "killall -KILL udhcpc");
	EXPECT_EQ(rec[1], "stopservices");
	ASSERT_EQ(where(rec, "rmmod ipv6").size(), 1u);
	EXPECT_LT(where(rec, "rmmod bonding").front(), where(rec, "rmmod ipv6").front());
	EXPECT_EQ(rec.back(), "/tmp/.rc_shutdown");
}

TEST(InitSequences, ModulesWaitRestartAndUser)
{
	Fixture fx({{"rc_custom", "echo custom"}, {"rc_startup", "echo up"}, {"wl_lazy_wds", "0"}});
	start_modules_wait();
	auto rec = fx.recorded();
	ASSERT_GE(rec.size(), 5u);
	EXPECT_THAT(std::vector<std::string>(rec.begin(), rec.begin() + 4),
	            ElementsAre("/etc/init.d/rcS", "/opt/etc/init.d/rcS", "/jffs/etc/init.d/rcS",
	                        "/mmc/etc/init.d/rcS"));
	EXPECT_EQ(Fixture::file("/tmp/.rc_custom"), "echo custom");
	EXPECT_EQ(Fixture::file_mode("/tmp/.rc_custom"), 0700u);
	EXPECT_THAT(rec.back(), HasSubstr("/tmp/.rc_startup"));
	EXPECT_TRUE(where(rec, "/tmp/.rc_custom").empty()); // written, not run

	fx.clear_records();
	start_init_restart();
	EXPECT_EQ(nvram_safe_get("wl0_lazy_wds"), "0");
	EXPECT_TRUE(fx.recorded().empty());
	start_init_user();
	EXPECT_THAT(fx.recorded(), ElementsAre("start_single_service"));
}
