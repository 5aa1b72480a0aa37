// The step after driver loading on a first boot: migration and defaults, the login prompt and
// the host name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "boot/boot.h"
#include "build_config.h"
#include "fixture.h"
#include "platform/store/nvram.h"

TEST(PostSysinit, FirstBootLeavesAUsableStoreAndPrompt)
{
	Fixture fx;
	start_post_sysinit();
	EXPECT_EQ(nvram_safe_get("router_name"), "velmar");
	EXPECT_EQ(nvram_safe_get("lan_ipaddr"), "192.168.1.1");
	EXPECT_EQ(nvram_safe_get("nvram_ver"), "9");
	auto prompt = Fixture::file("/tmp/loginprompt");
	// FIRMWARE_REVISION has to be a string literal, as it is joined to its neighbours at compile
	// time. The same text must show up in os_version.
	EXPECT_THAT(prompt, testing::StartsWith("VELMAR v3.0-r" FIRMWARE_REVISION " std "));
	EXPECT_EQ(nvram_safe_get("os_version"), FIRMWARE_REVISION);
	EXPECT_THAT(prompt, testing::HasSubstr("\nRelease: 10/05/22\nBoard: "));
	EXPECT_TRUE(Fixture::exists("/tmp/etc/passwd"));
}

TEST(PostSysinit, HostNameFallsBackToTheProductName)
{
	struct Case {
		const char* wan_hostname;
		const char* router_name;
		const char* host;
	} cases[] = {{"gw", "attic", "gw"}, {"", "attic", "attic"}, {"", "", "velmar"}};
	for (const auto& c : cases) {
		// sv_restore_defaults at 0 and format 9 make this an ordinary boot, so neither a full
		// restore nor a migration replaces the names under test.
		Fixture fx({{"sv_restore_defaults", "0"},
		            {"nvram_ver", "9"},
		            {"wan_hostname", c.wan_hostname},
		            {"router_name", c.router_name},
		            {"KR_BOARD", "Gateworks Avila GW2348-4"}});
		start_post_sysinit();
		bool found = false;
		// The order of preference is wan_hostname, then router_name, then the product name: "gw"
		// wins over "attic", and two empty values give "velmar". The line need only contain both
		// "hostname" and the expected name, so the exact form of the command is left open.
		for (const auto& l : fx.recorded())
			found = found || (l.find("hostname") != std::string::npos &&
			                  l.find(c.host) != std::string::npos);
		EXPECT_TRUE(found) << c.host;
		EXPECT_EQ(nvram_safe_get("ntp_done"), "0");
		EXPECT_THAT(Fixture::file("/tmp/loginprompt"),
		            testing::EndsWith("Release: 10/05/22\nBoard: Gateworks Avila GW2348-4\n"));
	}
}
