// Factory defaults: full restore of an empty or reset store, filling in at a normal boot, and the
// repairs made at every boot.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "boot/boot.h"
#include "boot/defaults.h"
#include "build_config.h"
#include "fixture.h"
#include "platform/store/nvram.h"

namespace {

// A store that has been through a boot already, with a user's own values.
void configure(std::initializer_list<std::pair<std::string, std::string>> extra = {})
{
	// A router_name together with sv_restore_defaults at 0 is what makes the store look already
	// used. The extra pairs come last, so a test can override these three values.
	nvram_set("router_name", "attic");
	nvram_set("sv_restore_defaults", "0");
	nvram_set("lan_ipaddr", "10.0.0.1");
	for (const auto& [k, v] : extra)
		nvram_set(k, v);
}

// How many keys of the defaults list the store holds.
size_t defaults_present()
{
	// The bool from nvram_exists adds 0 or 1. Keys outside the defaults list do not count, so a
	// marker set by a test does not change the sum.
	size_t n = 0;
	for (const auto& d : load_defaults())
		n += nvram_exists(d.key);
	return n;
}

} // namespace

TEST(RestoreDefaults, EmptyStoreGetsEveryDefault)
{
	Fixture fx;
	start_restore_defaults();
	for (const auto& d : load_defaults()) {
		EXPECT_TRUE(nvram_exists(d.key)) << d.key;
	}
	EXPECT_EQ(nvram_safe_get("lan_ipaddr"), "192.168.1.1");
	EXPECT_EQ(nvram_safe_get("lan_netmask"), "255.255.255.0");
	EXPECT_EQ(nvram_safe_get("wan_proto"), "dhcp");
	EXPECT_EQ(nvram_safe_get("wan_ifname"), "ixp1");
	EXPECT_EQ(nvram_safe_get("nvram_ver"), "9");
	EXPECT_EQ(nvram_safe_get("sv_restore_defaults"), "0");
	EXPECT_EQ(nvram_safe_get("http_username"), FACTORY_HTTP_USERNAME_HASH);
	EXPECT_EQ(nvram_safe_get("http_passwd"), FACTORY_HTTP_PASSWD_HASH);
	EXPECT_EQ(nvram_safe_get("port0vlans"), "2");
	EXPECT_EQ(nvram_safe_get("port4vlans"), "1");
	EXPECT_EQ(nvram_safe_get("port5vlans"), "1 2 16000");
	EXPECT_EQ(nvram_safe_get("wanup"), "0");
	// The defaults must not bring in keys for wl1 or wl2, so the whole store is searched by prefix
	// instead of asking for single names.
	for (const auto& [key, value] : nvram_list()) {
		EXPECT_FALSE(key.starts_with("wl1_")) << key;
		EXPECT_FALSE(key.starts_with("wl2_")) << key;
	}
}

TEST(RestoreDefaults, NormalBootFillsOnlyMissingKeys)
{
	Fixture fx;
	// The four extras cover different fates: wan_proto has a default but the user's value wins,
	// my_key has none and is kept, while wanup and shutdown describe the previous run and are
	// reset or removed whatever they held.
	configure({{"wan_proto", "pppoe"}, {"wanup", "1"}, {"shutdown", "1"}, {"my_key", "x"}});
	start_restore_defaults();
	EXPECT_EQ(nvram_safe_get("router_name"), "attic");
	EXPECT_EQ(nvram_safe_get("lan_ipaddr"), "10.0.0.1");
	EXPECT_EQ(nvram_safe_get("wan_proto"), "pppoe");
	EXPECT_EQ(nvram_safe_get("my_key"), "x");
	EXPECT_EQ(nvram_safe_get("dhcp_num"), "50");
	EXPECT_EQ(nvram_safe_get("lan_ifnames"), "ixp0 wlan0 wlan1 wlan2 wlan3");
	EXPECT_EQ(nvram_safe_get("wanup"), "0");
	EXPECT_FALSE(nvram_exists("shutdown"));
	EXPECT_FALSE(nvram_exists("port0vlans")); // only a full restore sets the port VLANs
}

TEST(RestoreDefaults, FullRestoreRequests)
{
	// Either condition alone must cause the full restore: product_name set to INSPECTION, or
	// sv_restore_defaults missing. In both cases my_key proves that the store was emptied first
	// and not just filled in.
	for (const char* trigger : {"product_name", "sv_restore_defaults"}) {
		Fixture fx;
		configure({{"my_key", "x"}});
		if (std::string(trigger) == "product_name")
			nvram_set("product_name", "INSPECTION");
		else
			nvram_unset("sv_restore_defaults");
		start_restore_defaults();
		EXPECT_FALSE(nvram_exists("my_key")) << trigger;
		EXPECT_FALSE(nvram_exists("product_name")) << trigger;
		EXPECT_EQ(nvram_safe_get("lan_ipaddr"), "192.168.1.1") << trigger;
		EXPECT_EQ(nvram_safe_get("router_name"), "velmar") << trigger;
	}
}

TEST(RestoreDefaults, BootRepairs)
{
	// The key checked can differ from the key set, because some repairs write their result
	// elsewhere: clkfreq feeds overclocking, and an empty http_username also resets http_passwd.
	struct Case {
		const char* key;
		const char* before;
		const char* check;
		const char* after;
	} cases[] = {
	        {"dhcp_start", "100", "dhcp_start", "10.0.0.100"},
	        {"dhcp_start", "1000", "dhcp_start", "1000"},
	        {"dhcp_start", "", "dhcp_start", ""},
	        {"clkfreq", "266,133", "overclocking", "266"},
	        {"clkfreq", "300", "overclocking", "300"},
	        {"http_username", "admin", "http_username", FACTORY_HTTP_USERNAME_HASH},
	        {"http_username", "", "http_passwd", FACTORY_HTTP_PASSWD_HASH},
	        {"http_username", "$1$x$y", "http_username", "$1$x$y"},
	};
	for (const auto& c : cases) {
		Fixture fx;
		configure({{c.key, c.before}});
		start_restore_defaults();
		EXPECT_EQ(nvram_safe_get(c.check), c.after) << c.key << "=" << c.before;
	}
}

TEST(RestoreDefaults, OverclockingAlreadySetStays)
{
	Fixture fx;
	// The same clkfreq would give 266 if overclocking were unset, so the 200 shows that a value
	// already chosen is not derived again.
	configure({{"clkfreq", "266,133"}, {"overclocking", "200"}});
	start_restore_defaults();
	EXPECT_EQ(nvram_safe_get("overclocking"), "200");
}

TEST(RestoreDefaults, DefaultsServiceReplacesTheStoreAndCommits)
{
	Fixture fx;
	configure({{"my_key", "x"}});
	start_defaults();
	EXPECT_FALSE(nvram_exists("my_key"));
	EXPECT_EQ(nvram_safe_get("router_name"), "velmar");
	// The image in the Fixture's directory is the trace of the commit; the checks above would hold
	// from memory alone.
	EXPECT_TRUE(Fixture::exists(fx.dir() + "/image"));
}

TEST(RestoreDefaults, FirstBootThroughMigrationEndsAtNewestFormat)
{
	Fixture fx;
	start_nvram();
	start_restore_defaults();
	EXPECT_EQ(nvram_safe_get("nvram_ver"), "9");
	// The next boot neither restores nor migrates again.
	nvram_set("port1vlans", "1 18");
	// "1 18" is a probe: the ladder would turn the 18 into 19000, and a full restore would empty
	// the store and set the port VLANs anew. Surviving unchanged rules out both.
	start_nvram();
	start_restore_defaults();
	EXPECT_EQ(nvram_safe_get("port1vlans"), "1 18");
}

TEST(RestoreDefaults, KilledMidRestoreLeavesNoneOrAllDefaults)
{
	size_t all = 0;
	long long micros = 0;
	{
		// One undisturbed restore comes first, to learn how many defaults there are and how long
		// writing them takes. The block ends this Fixture before the loop builds its own.
		Fixture fx;
		auto t0 = std::chrono::steady_clock::now();
		start_restore_defaults();
		micros = std::chrono::duration_cast<std::chrono::microseconds>(
		                 std::chrono::steady_clock::now() - t0)
		                 .count();
		all = defaults_present();
	}
	ASSERT_GT(all, 100u);
	// Kills spread over the length of one restore, from its first write to its last.
	constexpr int kKills = 24;
	for (int i = 0; i < kKills; i++) {
		Fixture fx;
		nvram_set("sv_restore_defaults", "1"); // the store is open before the fork
		// The pipe makes the parent wait until the child is about to restore. Without it the delay
		// would also include the time the fork takes, and early kills could land before the
		// restore begins.
		int started[2];
		ASSERT_EQ(pipe(started), 0);
		pid_t pid = fork();
		if (pid == 0) {
			close(started[0]);
			nvram_unset("sv_restore_defaults");
			(void)!write(started[1], "s", 1);
			start_restore_defaults();
			// _exit keeps the child from returning into the test, where it would carry on with the
			// loop and destroy the Fixture it shares with the parent.
			_exit(0);
		}
		// The parent closes its copy of the write end, so that the read below ends instead of
		// blocking forever if the child dies before sending its byte.
		close(started[1]);
		char c;
		(void)!read(started[0], &c, 1);
		close(started[0]);
		// For a restore of 2400 microseconds the kills would fall at 0, 100, 200 and so on up to
		// 2300.
		usleep(useconds_t(micros * i / kKills));
		// A child that has already finished is still unreaped at this point, so its process number
		// cannot have passed to another process and the signal does no harm.
		kill(pid, SIGKILL);
		waitpid(pid, nullptr, 0);
		size_t present = defaults_present();
		// The count is taken from the parent's view of the store, after the child is gone.
		// Anything between none and all would mean that the defaults became visible one by one and
		// not as a whole.
		EXPECT_TRUE(present == 0 || present == all)
		        << present << " of " << all << " after kill " << i;
	}
}
