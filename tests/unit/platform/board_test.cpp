// The board seen through a fake hardware root, the wireless and WAN queries, the crash
// handler and password hashing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "fixture.h"
#include "platform/system/airbag.h"
#include "platform/router/board.h"
#include "platform/system/crypt.h"
#include "platform/system/files.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"
#include "platform/net/wireless_query.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Returns the command's standard output without its trailing newlines, so it can be compared with
// a plain string. The exit status is not passed on: a command that cannot run gives an empty
// string, and the caller's comparison has to notice.
std::string sh_out(const std::string& cmd)
{
	std::string out;
	FILE* p = popen(cmd.c_str(), "r");
	char buf[256];
	while (p && fgets(buf, sizeof buf, p))
		out += buf;
	if (p)
		pclose(p);
	while (!out.empty() && out.back() == '\n')
		out.pop_back();
	return out;
}

} // namespace

TEST(PlatformBoard, FlashPartitionsAndMounts)
{
	Fixture fx;
	FakeBoard hw(fx);
	// The name in quotes must match as a whole, so "linu" finds nothing and gives -1. The result
	// is the number after "mtd", which may have two digits.
	hw.file("/proc/mtd", "dev:    size   erasesize  name\n"
	                     "mtd0: 00040000 00020000 \"RedBoot\"\n"
	                     "mtd4: 00020000 00010000 \"linux\"\n"
	                     "mtd12: 00600000 00020000 \"velmar\"\n");
	EXPECT_EQ(getMTD("RedBoot"), 0);
	EXPECT_EQ(getMTD("velmar"), 12);
	EXPECT_EQ(getMTD("linu"), -1);
	EXPECT_FALSE(check_now_boot());

	// Each line is half right: the first has the type jffs2 but another mount point, the second
	// has /jffs but the type tmpfs. Both must match on one line.
	hw.file("/proc/mounts", "/dev/mtdblock4 /jffs2 jffs2 rw 0 0\ntmpfs /jffs tmpfs rw 0 0\n");
	EXPECT_FALSE(jffs_mounted());
	hw.file("/proc/mounts", "/dev/mtdblock4 /jffs jffs2 rw 0 0\n");
	EXPECT_TRUE(jffs_mounted());

	// phy0, phy1 and wifi0 make 3; wifix has no number and is not counted.
	hw.dir("/sys/class/ieee80211/phy0");
	hw.dir("/sys/class/ieee80211/phy1");
	hw.dir("/sys/class/net/wifi0");
	hw.dir("/sys/class/net/wifix");
	EXPECT_EQ(getdevicecount(), 3);
}

TEST(PlatformBoard, BrandGpioAndLeds)
{
	Fixture fx({{"router_brand_code", "23318"}});
	EXPECT_EQ(getRouterBrand(), 23318);
	{
		// While this board exists its code goes before router_brand_code, and after the block the
		// setting answers again. The brand must therefore not be remembered between calls.
		FakeBoard board(fx, "11023");
		EXPECT_EQ(getRouterBrand(), 11023);
	}
	EXPECT_EQ(getRouterBrand(), 23318);

	FakeBoard hw(fx);
	hw.file("/sys/class/gpio/gpio5/value", "1\n");
	EXPECT_EQ(get_gpio(5), 1); // a read in every mode
	// A pin without a value file reads as -1, distinct from the levels 0 and 1.
	EXPECT_EQ(get_gpio(6), -1);
	set_gpio(5, 0);
	// The first argument picks the radio (phy1tpt) and the second the LED (generic_2).
	set_led_trigger(1, 2);
	EXPECT_THAT(fx.recorded(),
	            ElementsAre("echo out > /sys/class/gpio/gpio5/direction",
	                        "echo 0 > /sys/class/gpio/gpio5/value",
	                        "echo phy1tpt > /sys/devices/platform/leds-gpio/leds/generic_2/trigger"));
	// Leaves record mode so that led_control really writes, into the fake root. The recorded
	// commands are checked before this point.
	unsetenv("SERVICE_RECORD");
	hw.file("/sys/devices/platform/leds-gpio/leds/generic_2/brightness", "");
	EXPECT_EQ(led_control(2, 1), 0);
	EXPECT_EQ(Fixture::file(hw.root() + "/sys/devices/platform/leds-gpio/leds/generic_2/brightness"),
	          "0");
}

TEST(PlatformBoard, TimezoneOnlyFromPlainText)
{
	Fixture fx({{"time_zone", "CET-1CEST,M3.5.0,M10.5.0/3"}});
	update_timezone();
	EXPECT_EQ(Fixture::file("/tmp/TZ"), "CET-1CEST,M3.5.0,M10.5.0/3\n");
	// Written as it is, this value would add a second line to /tmp/TZ. It is refused, and the file
	// keeps the earlier zone instead of being emptied.
	nvram_set("time_zone", "UTC\nexport X=1");
	update_timezone();
	EXPECT_EQ(Fixture::file("/tmp/TZ"), "CET-1CEST,M3.5.0,M10.5.0/3\n");
	unlink("/tmp/TZ");
}

TEST(PlatformBoard, FingerprintHash)
{
	EXPECT_EQ(hash_string(""), "cbf29ce484222325");
	EXPECT_EQ(hash_string("a"), "af63dc4c8601ec8c");
	// An unreadable file gives no value at all, so it cannot be taken for an empty file, which has
	// a hash.
	EXPECT_EQ(hash_file_string("/no/such/file"), std::nullopt);
}

TEST(PlatformWireless, StationClientBridgeAndWanFace)
{
	Fixture fx({{"wlan0_mode", "ap"},
	            {"wlan0_vifs", "wlan0.1"},
	            {"wlan0.1_mode", "wet"},
	            {"wlan1_mode", "sta"},
	            {"wan_ifname", "ixp1"},
	            {"wan_proto", "dhcp"},
	            {"wan_ipaddr", "1.2.3.4"}});
	FakeBoard hw(fx);
	hw.dir("/sys/class/ieee80211/phy0");
	EXPECT_EQ(getSTA(), std::nullopt); // wlan1 is not a radio of this board
	// The wet mode belongs to a virtual interface, found through wlan0_vifs.
	EXPECT_EQ(getWET(), "wlan0.1");
	EXPECT_EQ(safe_get_wan_face(), "ixp1");
	// Once the second radio exists, wlan1 counts as the station, and the WAN face moves from
	// wan_ifname to it.
	hw.dir("/sys/class/ieee80211/phy1");
	EXPECT_EQ(getSTA(), "wlan1");
	EXPECT_EQ(safe_get_wan_face(), "wlan1");
	EXPECT_EQ(get_wan_ipaddr(), "1.2.3.4");

	struct Case {
		const char *proto, *pppd_pppifname, *face, *ip;
	};
	// The PPP protocols use pppd_pppifname and fall back to ppp0 when it is empty or, like "../x",
	// no interface name. heartbeat ignores ppp3 and stays on the station.
	const Case cases[] = {
	        {"disabled", "", "br0", "0.0.0.0"},   {"pppoe", "", "ppp0", "1.2.3.4"},
	        {"pptp", "ppp3", "ppp3", "5.6.7.8"},  {"l2tp", "", "ppp0", "1.2.3.4"},
	        {"pppoe", "../x", "ppp0", "1.2.3.4"}, {"heartbeat", "ppp3", "wlan1", "1.2.3.4"},
	};
	// Set for every row, yet only the pptp row may return it; l2tp keeps wan_ipaddr.
	nvram_set("pptp_get_ip", "5.6.7.8");
	for (const auto& c : cases) {
		nvram_set("wan_proto", c.proto);
		nvram_set("pppd_pppifname", c.pppd_pppifname);
		EXPECT_EQ(safe_get_wan_face(), c.face) << c.proto;
		EXPECT_EQ(get_wan_ipaddr(), c.ip) << c.proto;
	}
}

TEST(PlatformCrypt, MatchesOpensslMd5Crypt)
{
	for (const char* pw : {"admin", "root", "with space", ""}) {
		std::string mine = zencrypt(pw, "Fa5tBoot");
		// Quoting keeps the password with a space, and the empty one, as exactly one argument.
		std::string ref = sh_out(std::string("openssl passwd -1 -salt Fa5tBoot ") + shell_quote(pw));
		EXPECT_EQ(mine, ref) << pw;
	}
	std::string fresh = zencrypt("admin");
	// 34 is 3 for "$1$", 8 for the salt, 1 for the next "$" and 22 for the hash.
	ASSERT_EQ(fresh.size(), 34u);
	EXPECT_EQ(fresh.substr(0, 3), "$1$");
	EXPECT_NE(fresh, zencrypt("admin")); // a new salt each time
	// '$' separates the fields of the result, so a salt containing it is refused with an empty
	// string.
	EXPECT_EQ(zencrypt("x", "bad$salt"), "");
	std::string r = random_bytes_text(40, "ab");
	EXPECT_EQ(r.size(), 40u);
	EXPECT_EQ(r.find_first_not_of("ab"), std::string::npos);
}

TEST(PlatformAirbag, LogsServiceAndSignalThenDies)
{
	Fixture fx;
	// The crash must kill only a child. If the signal did not end it, _exit(0) would, and the
	// WIFSIGNALED check would fail. Waiting first makes sure the log line is written before it is
	// read.
	pid_t pid = fork();
	if (pid == 0) {
		airbag_init();
		airbag_setpostinfo("crashtest");
		raise(SIGSEGV);
		_exit(0);
	}
	int st = 0;
	waitpid(pid, &st, 0);
	EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGSEGV);
	EXPECT_THAT(fx.logged(), ElementsAre("service: crashtest crashed with SIGSEGV"));
}
