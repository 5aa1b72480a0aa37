// System initialisation on a fake board: driver detection and its cache, radio drivers, MAC
// addresses from EEPROM and flash, the flash file system and the run-time directories.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "boot/boot.h"
#include "boot/init_steps.h"
#include "fixture.h"
#include "platform/store/nvram.h"

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsSupersetOf;
using ::testing::Not;

namespace {

// Matches a substring, where gmock's Contains on the recorded lines needs the whole line. An empty
// list gives false, so a negative check also holds when nothing was recorded.
bool any_line_has(const std::vector<std::string>& lines, const std::string& part)
{
	for (const auto& l : lines)
		if (l.find(part) != std::string::npos)
			return true;
	return false;
}

// Each row holds bus and function, then vendor and device id as eight hex digits, then the
// interrupt, separated by tabs as in /proc/bus/pci/devices.
constexpr const char* kPciList = "0008\t8086100e\t0\n0010\t168c0029\t0\n";

} // namespace

TEST(Sysinit, UnchangedPciListLoadsCachedDriversOnly)
{
	Fixture fx;
	FakeBoard board(fx);
	board.file("/proc/bus/pci/devices", kPciList);
	detect_ethernet_drivers();
	auto first = fx.recorded();
	// Commands are only recorded here, so loading e1000 brings up no interface and the probe takes
	// it out again before going on to other modules.
	EXPECT_THAT(first, IsSupersetOf({"modprobe e1000", "modprobe -r e1000", "modprobe yellowfin"}));
	EXPECT_THAT(first, Contains("insmod usb-common"));
	EXPECT_THAT(first, Contains("insmod cdc-wdm"));
	EXPECT_TRUE(nvram_exists("pci_detected"));
	EXPECT_EQ(nvram_safe_get("pcidrivers"), ""); // no module added an eth interface here

	// The PCI list is unchanged, so the second run loads from this value instead of probing. Of
	// its four words only e1000 and tg3 may reach modprobe; the option and the path must be
	// dropped.
	nvram_set("pcidrivers", "e1000 --config=/tmp/x ../evil.ko tg3"); // only module names are loaded
	fx.clear_records();
	EXPECT_EQ(detect_ethernet_drivers(), 1);
	auto second = fx.recorded();
	EXPECT_THAT(second, IsSupersetOf({"modprobe e1000", "modprobe tg3"}));
	EXPECT_FALSE(any_line_has(second, "modprobe -r"));
	EXPECT_FALSE(any_line_has(second, "modprobe yellowfin"));
	EXPECT_FALSE(any_line_has(second, "config"));
	EXPECT_FALSE(any_line_has(second, "evil"));

	// A re-probe forgets the fingerprints and tries every module again.
	fx.clear_records();
	start_detectdrivers();
	EXPECT_THAT(fx.recorded(), Contains("modprobe yellowfin"));
}

// Where module loads run, a module is kept when it adds an "eth" interface. Fake module tools
// on PATH: loading "e1000" brings up a pair of eth interfaces, "tg3" fails, the rest load and
// add nothing; every call is logged.
TEST(Sysinit, ProbedModuleThatAddsAnInterfaceIsKept)
{
	Fixture fx;
	FakeBoard board(fx);
	board.file("/proc/bus/pci/devices", kPciList);
	std::string bin = fx.dir() + "/bin";
	std::filesystem::create_directories(bin);
	// One script serves all three tool names because it logs the name it was called by. It logs
	// before acting, so a failing call is listed too: "modprobe tg3" is written first and then
	// exits with 1.
	std::string tool = "#!/bin/sh\n"
	                   "echo \"$(basename \"$0\") $*\" >>" +
	                   fx.dir() +
	                   "/calls\n"
	                   "case \"$*\" in\n"
	                   "e1000) ip link add ethpa type veth peer name ethpb ;;\n"
	                   "'-r e1000') ip link del ethpa ;;\n"
	                   "tg3) exit 1 ;;\n"
	                   "esac\n";
	for (const char* name : {"modprobe", "insmod", "rmmod"}) {
		std::ofstream(bin + "/" + name) << tool;
		std::filesystem::permissions(bin + "/" + name, std::filesystem::perms::owner_all);
	}
	std::string path = std::getenv("PATH");
	// The fake tools come first, but the old PATH has to stay behind them because the script
	// itself needs basename and ip.
	setenv("PATH", (bin + ":" + path).c_str(), 1);
	// Without this the module commands would only be recorded, the script would never run and no
	// interface could appear.
	unsetenv("SERVICE_RECORD");

	EXPECT_EQ(detect_ethernet_drivers(), 1);
	// The environment belongs to the whole test process, so PATH is put back before the checks and
	// before later tests run commands.
	setenv("PATH", path.c_str(), 1);
	EXPECT_EQ(nvram_safe_get("pcidrivers"), "e1000");
	auto calls = Fixture::file(fx.dir() + "/calls");
	// A module whose load failed is still followed by an unload, just like one that loaded but
	// added nothing.
	EXPECT_THAT(calls, HasSubstr("modprobe tg3\nmodprobe -r tg3\n"));
	EXPECT_THAT(calls, HasSubstr("modprobe yellowfin\nmodprobe -r yellowfin\n"));
	EXPECT_THAT(calls, Not(HasSubstr("modprobe -r e1000\n")));
	// Deleting succeeds only if ethpa still exists, so this is both the check and the tidying up.
	// Removing one end of a veth pair removes its peer as well.
	EXPECT_EQ(system("ip link del ethpa"), 0) << "the kept module's interface stays";
}

TEST(Sysinit, LegacyRadioLoadsLegacyStackOnly)
{
	Fixture fx;
	FakeBoard board(fx);
	board.file("/sys/bus/pci/devices/0000:00:02.0/device", "0x0013\n");
	load_radio_drivers();
	auto rec = fx.recorded();
	EXPECT_THAT(rec, IsSupersetOf({"insmod ath_hal", "insmod ath_pci ratectl=minstrel",
	                               "insmod ath_ahb ratectl=minstrel"}));
	EXPECT_FALSE(any_line_has(rec, "insmod mac80211"));
	// The fixture was given no rate_control, so minstrel is the default: it is passed to both
	// modules and also written to the store.
	EXPECT_EQ(nvram_safe_get("rate_control"), "minstrel");
}

TEST(Sysinit, RateControlThatIsNotAPlainNameIsNotPassed)
{
	// Passed on as it stands, the space would turn this into two module parameters, ratectl=x and
	// panic=1. The expected lines carry no parameter at all, so the modules still load.
	Fixture fx({{"rate_control", "x panic=1"}});
	FakeBoard board(fx);
	board.file("/sys/bus/pci/devices/0000:00:02.0/device", "0x0013\n");
	load_radio_drivers();
	EXPECT_THAT(fx.recorded(), IsSupersetOf({"insmod ath_pci", "insmod ath_ahb"}));
	EXPECT_FALSE(any_line_has(fx.recorded(), "panic"));
}

TEST(Sysinit, Ath5kWithoutPhyIsUnloadedWithTheStack)
{
	Fixture fx({{"use_ath5k", "1"}});
	FakeBoard board(fx);
	// The board has this radio but no entry under /sys/class/ieee80211. The driver therefore
	// counts as having found nothing and is removed, and with no driver left mac80211 goes too.
	board.file("/sys/bus/pci/devices/0000:00:0a.0/device", "0x001b\n");
	load_radio_drivers();
	auto rec = fx.recorded();
	EXPECT_THAT(rec, IsSupersetOf({"insmod mac80211", "insmod ath5k", "rmmod ath5k", "rmmod ath"}));
	EXPECT_THAT(rec, Contains("rmmod mac80211"));
	EXPECT_FALSE(any_line_has(rec, "ath_hal"));
}

TEST(Sysinit, HtRadioWithPhyKeepsItsDriver)
{
	Fixture fx({{"power_overdrive", "2"}});
	FakeBoard board(fx);
	board.file("/sys/bus/pci/devices/0000:00:01.0/device", "0x0029\n");
	// A single phy is enough for ath9k to stay, and mac80211 must stay with it. ath9k_htc is tried
	// as well but brings no second phy, so it is unloaded.
	board.file("/sys/class/ieee80211/phy0/index", "0\n");
	load_radio_drivers();
	auto rec = fx.recorded();
	EXPECT_THAT(rec, Contains("insmod ath9k overdrive=2"));
	EXPECT_THAT(rec, Not(Contains("rmmod ath9k")));
	EXPECT_THAT(rec, Contains("rmmod ath9k_htc")); // no further phy
	EXPECT_THAT(rec, Not(Contains("rmmod mac80211")));
}

TEST(Sysinit, EepromMacsNeedAWholeRecord)
{
	const std::string eeprom = "/sys/devices/platform/IXP4XX-I2C.0/i2c-0/0-0051/eeprom";
	{
		Fixture fx;
		FakeBoard board(fx);
		// Two addresses of six bytes and four bytes of filler make 16. The length must be given
		// because the data starts with a zero byte, which would otherwise end the string at once.
		board.file(eeprom, std::string("\x00\x11\x22\x33\x44\x55\x00\x11\x22\x33\x44\x56xxxx", 16));
		read_eeprom_macs();
		EXPECT_EQ(nvram_safe_get("et0macaddr"), "00:11:22:33:44:55");
		EXPECT_EQ(nvram_safe_get("et0macaddr_safe"), "00:11:22:33:44:55");
	}
	{
		Fixture fx;
		FakeBoard board(fx);
		// The first address is complete in these 8 bytes, but the second is cut after two, and
		// then neither is stored.
		board.file(eeprom, std::string("\x00\x11\x22\x33\x44\x55\x00\x11", 8));
		read_eeprom_macs();
		EXPECT_FALSE(nvram_exists("et0macaddr"));
	}
}

TEST(Sysinit, RedbootMarkerIsBigEndian)
{
	Fixture fx;
	FakeBoard board(fx);
	board.file("/proc/mtd", "dev:    size   erasesize  name\nmtd0: 00040000 00020000 \"RedBoot\"\n");
	// The image ends 0x20 bytes after the marker at 0x1f800, just enough for the addresses at
	// offsets 0x10 and 0x18 from it. The 0xff filler is what erased flash reads as.
	std::string flash(0x1f820, '\xff');
	flash.replace(0x1f800, 4, std::string("\x20\x02\x11\x03", 4));
	flash.replace(0x1f810, 6, std::string("\x00\x0a\x0b\x0c\x0d\x0e", 6));
	flash.replace(0x1f818, 6, std::string("\x00\x0a\x0b\x0c\x0d\x0f", 6));
	board.file("/dev/mtdblock/0", flash);
	read_redboot_macs();
	EXPECT_EQ(nvram_safe_get("et0macaddr"), "00:0A:0B:0C:0D:0E");

	// The first read stored et0macaddr, so the final check for a missing key needs a fixture with
	// a store of its own.
	Fixture other;
	FakeBoard swapped(other);
	// These are the same four marker bytes in reverse. Code that read the marker in little-endian
	// order would accept them, so this image must yield no address.
	flash.replace(0x1f800, 4, std::string("\x03\x11\x02\x20", 4));
	swapped.file("/proc/mtd", "dev:    size   erasesize  name\nmtd0: 00040000 00020000 \"RedBoot\"\n");
	swapped.file("/dev/mtdblock/0", flash);
	read_redboot_macs();
	EXPECT_FALSE(nvram_exists("et0macaddr"));
}

TEST(Jffs2, CleanErasesOnceAndDetachesTheRealMountPoint)
{
	Fixture fx({{"enable_jffs2", "1"}, {"clean_jffs2", "1"}});
	FakeBoard board(fx);
	// The partition is found by its name, and its number 5 then gives both device names: /dev/mtd5
	// for erasing and /dev/mtdblock/5 for mounting.
	board.file("/proc/mtd", "dev:    size   erasesize  name\nmtd0: 00040000 00020000 \"RedBoot\"\n"
	                        "mtd5: 00400000 00020000 \"velmar\"\n");
	start_jffs2();
	auto rec = fx.recorded();
	EXPECT_THAT(rec, IsSupersetOf({"mtd erase velmar", "flash_erase /dev/mtd5 0 0"}));
	EXPECT_TRUE(any_line_has(rec, "/dev/mtdblock/5"));
	// The leading slash matters: "mount -t jffs2" names the file system type and does not match,
	// while a wrong mount point /jffs2 would.
	EXPECT_FALSE(any_line_has(rec, "/jffs2"));
	EXPECT_TRUE(any_line_has(rec, "umount"));
	EXPECT_EQ(nvram_safe_get("clean_jffs2"), "0");
	EXPECT_EQ(nvram_safe_get("jffs_mounted"), "1");
	EXPECT_TRUE(Fixture::exists(fx.dir() + "/image")); // the cleared flag was committed

	fx.clear_records();
	// clean_jffs2 is now 0, so this start takes the other branch and unlocks the partition instead
	// of erasing it.
	start_jffs2();
	EXPECT_THAT(fx.recorded(), Contains("mtd unlock velmar"));
	EXPECT_FALSE(any_line_has(fx.recorded(), "erase"));

	fx.clear_records();
	stop_jffs2();
	EXPECT_TRUE(any_line_has(fx.recorded(), "/jffs"));
	EXPECT_FALSE(any_line_has(fx.recorded(), "/jffs2"));
	EXPECT_EQ(nvram_safe_get("jffs_mounted"), "0");
}

TEST(Jffs2, StartWhileMountedKeepsTheFlagSet)
{
	Fixture fx({{"enable_jffs2", "1"}, {"jffs_mounted", "0"}});
	FakeBoard board(fx);
	board.file("/proc/mtd", "dev:    size   erasesize  name\nmtd5: 00400000 00020000 \"velmar\"\n");
	// The partition is already mounted on /jffs. The start must correct the stored flag from 0 to
	// 1 without mounting a second time.
	board.file("/proc/mounts", "rootfs / rootfs rw 0 0\n/dev/mtdblock/5 /jffs jffs2 rw,noatime 0 0\n");
	start_jffs2();
	EXPECT_EQ(nvram_safe_get("jffs_mounted"), "1");
	EXPECT_FALSE(any_line_has(fx.recorded(), "mount -t jffs2"));
}

// The flag says mounted only when both the flash command and the mount succeeded.
TEST(Jffs2, FailedFlashCommandOrMountLeavesTheFlagClear)
{
	struct Case {
		const char* clean;
		const char* rules;
		const char* mounted;
	};
	// A rule is a command pattern followed by the exit status it returns. In the last case
	// unlocking would fail, but a cleaning start does not depend on it, so the flag still becomes
	// 1.
	for (const auto& c : {Case{"0", "", "1"}, Case{"0", "mount -t jffs2 * 32\n", "0"},
	                      Case{"0", "mtd unlock velmar 1\n", "0"}, Case{"1", "flash_erase * 1\n", "0"},
	                      Case{"1", "mtd unlock * 1\n", "1"}}) {
		Fixture fx({{"enable_jffs2", "1"}, {"clean_jffs2", c.clean}});
		FakeBoard board(fx);
		board.file("/proc/mtd",
		           "dev:    size   erasesize  name\nmtd5: 00400000 00020000 \"velmar\"\n");
		fx.script_results(c.rules);
		start_jffs2();
		// The mount is attempted even after a failed flash command; only the flag tells the two
		// outcomes apart.
		EXPECT_TRUE(any_line_has(fx.recorded(), "mount -t jffs2")) << c.rules;
		EXPECT_EQ(nvram_safe_get("jffs_mounted"), c.mounted) << c.rules;
	}
}

TEST(Jffs2, NoPartitionDoesNothing)
{
	// The flag starts at 1 so that a start which wrote it, to 0 for instance, before finding the
	// partition would be noticed.
	Fixture fx({{"enable_jffs2", "1"}, {"jffs_mounted", "1"}});
	FakeBoard board(fx);
	board.file("/proc/mtd", "dev:    size   erasesize  name\n");
	start_jffs2();
	EXPECT_TRUE(fx.recorded().empty());
	EXPECT_EQ(nvram_safe_get("jffs_mounted"), "1");
}

TEST(Devinit, RunDirectoriesAndDeviceModes)
{
	Fixture fx;
	// Directories left from earlier could already have the right modes, so they are removed and
	// the modes seen below come from this start.
	for (const char* d : {"/var/run", "/var/tmp", "/var/lock", "/tmp/www"})
		std::filesystem::remove_all(d);
	start_devinit();
	EXPECT_EQ(Fixture::file_mode("/var/run"), 0755);
	EXPECT_EQ(Fixture::file_mode("/var/lock/subsys"), 0755);
	EXPECT_EQ(Fixture::file_mode("/var/tmp"), 01777);
	EXPECT_EQ(Fixture::file_mode("/tmp/www"), 0700);
	auto rec = fx.recorded();
	EXPECT_TRUE(any_line_has(rec, "/dev/null"));
	for (const auto& l : rec) {
		if (l.find("/dev/null") != std::string::npos) {
			EXPECT_THAT(l, HasSubstr("666")) << l;
		}
		if (l.find("/dev/nvram") != std::string::npos ||
		    l.find("/dev/watchdog") != std::string::npos) {
			EXPECT_THAT(l, HasSubstr("600")) << l;
		}
	}
}

TEST(Devinit, BbrSelectsFqCodelAfterTheConfiguredModule)
{
	// The configured cake module is still loaded, but with bbr the default queue discipline
	// becomes fq_codel, not cake.
	Fixture fx({{"svqos_aqd", "cake"}, {"tcp_congestion_control", "bbr"}});
	start_devinit();
	auto rec = fx.recorded();
	EXPECT_THAT(rec, Contains("insmod sch_cake"));
	EXPECT_THAT(rec, Contains("echo fq_codel > /proc/sys/net/core/default_qdisc"));
}

TEST(Hwmon, WritesBothSensorGenerations)
{
	// The settings are multiplied by 100 before writing, so 60 becomes 6000 and 55 becomes 5500.
	// Both path layouts get the same pair of values.
	Fixture fx({{"hwmon_temp_max", "60"}, {"hwmon_temp_hyst", "55"}});
	start_hwmon();
	EXPECT_THAT(
	        fx.recorded(),
	        IsSupersetOf({
	                "echo 6000 > /sys/devices/platform/IXP4XX-I2C.0/i2c-adapter:i2c-0/0-0028/temp_max",
	                "echo 5500 > "
	                "/sys/devices/platform/IXP4XX-I2C.0/i2c-adapter:i2c-0/0-0028/temp_max_hyst",
	                "echo 6000 > /sys/devices/platform/IXP4XX-I2C.0/i2c-0/0-0028/temp1_max",
	                "echo 5500 > /sys/devices/platform/IXP4XX-I2C.0/i2c-0/0-0028/temp1_max_hyst",
	        }));
	EXPECT_THAT(fx.logged(), Contains("hwmon: successfully started"));
}
