// boot/sysinit.cpp: drivers, MAC addresses and board quirks of the IXP4xx board family.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "boot/boot.h"
#include "boot/init_steps.h"
#include "platform/router/board.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/net/net.h"
#include "platform/store/nvram.h"

namespace {

struct dev_node {
	const char* path;
	int major;
	int minor;
};

// start_sysinit creates these as character devices before any driver loads. The numbers are major
// and minor, so /dev/crypto becomes node 10:70.
constexpr dev_node kBoardNodes[] = {{"/dev/gpio", 127, 0}, {"/dev/rtc", 254, 0}, {"/dev/crypto", 10, 70}};

// Compared with KR_BOARD for exact equality, so a name that differs in case or spacing gets no CF
// driver.
constexpr const char* kCfCardBoards[] = {"Gateworks Avila GW2348-4", "Gateworks Cambria GW2358-4",
                                         "Gateworks Avila GW2355", "Gateworks Avila GW2345"};

// Wireless activity LEDs: phy N drives LED N + 4.
constexpr int kLedTriggers[][2] = {{0, 4}, {1, 5}, {2, 6}, {3, 7}};

void say(const char* line) { fputs(line, stderr); }

void detect_ethernet()
{
	say("try modules for ethernet adapters\n");
	// Cleared first, so a "1" stored by an earlier boot cannot outlast the removal of the adapter.
	nvram_set("intel_eth", "0");
	if (detect_ethernet_drivers())
		nvram_set("intel_eth", "1");
}

void load_ixp_ethernet()
{
	say("load IXP helper\n");
	insmod("ixp400th");
	say("load IXP Core Driver\n");
	insmod("ixp400");
	say("load IXP Ethernet Driver\n");
	insmod("ixp400_eth");
	say("initialize Ethernet\n");
	ifconfig("ixp0", IFUP, "0.0.0.0", nullptr);
	ifconfig("ixp1", IFUP, "0.0.0.0", nullptr);
}

void load_crypto_and_sensor()
{
	say("Load OCF Drivers\n");
	insmod("ocf");
	insmod("cryptodev");
	say("Load Sensor Driver\n");
	insmod("ad7418");
}

void load_kendin_switch(const std::string& board)
{
	say("Load SPI Kendin Switch Driver\n");
	insmod("spi-algo-bit");
	// The SPI bus driver depends on the board, and it must be in place before ks8995m, which
	// reaches the switch over that bus.
	insmod(board == "Gateworks Avila GW2355" ? "spi-ixp4xx-gw2355" : "spi-ixp4xx");
	insmod("ks8995m");
	sleep(1);
	writeproc("/proc/driver/KS8995M", "R01=01");
}

void board_quirks(int brand, const std::string& board)
{
	if (brand == 11023)
		load_kendin_switch(board);
	say("Detect additional Device capabilities\n");
	read_redboot_macs();
	if (board == "ADI Engineering Pronghorn Metro")
		read_pronghorn_macs();
	for (const char* cf : kCfCardBoards)
		if (board == cf) {
			say("Load CF Card Driver\n");
			// One string names several modules in dependency order: the SCSI core comes before
			// sd_mod and libata, and the CF driver that needs libata comes last.
			insmod("scsi_mod scsi_wait_scan sd_mod libata pata_ixp4xx_cf");
		}
}

void start_watchdog_and_clock()
{
	say("Load Hardware Watchdog\n");
	insmod("ixp4xx_wdt");
	say("blink led\n");
	eval_va("ledtool", "4", "1");
	say("Enable Watchdog\n");
	set_system_clock(0);
	nvram_set("wl0_ifname", "wlan0");
	// Sets the system time from the hardware clock, read as UTC. It replaces the time set just
	// above.
	eval_va("hwclock", "-s", "-u");
	nvram_set("use_crypto", "0");
}

// The saved archive may bring back a settings database of the older format: it is converted, and
// the old flash copy erased only once the conversion succeeded.
void restore_saved_files()
{
	// tar reads the archive straight from the flash partition and unpacks it over the root. Its
	// exit status is not used; the database file's presence decides whether conversion runs.
	eval_va("/bin/tar", "-xzf", "/dev/mtdblock/4", "-C", "/");
	if (!f_exists("/tmp/nvram/nvram.db"))
		return;
	if (eval_va("/usr/sbin/convertnvram") != 0)
		return;
	eval_va("mtd", "erase", "nvram");
	nvram_commit();
}

} // namespace

// Step results are not checked here, so a failed module load does not stop the boot and the return
// value is always 0.
int start_sysinit()
{
	for (const auto& n : kBoardNodes)
		mknod_dev(n.path, S_IFCHR | 0644, n.major, n.minor);
	mount_fs("/", "/", nullptr, MS_REMOUNT, nullptr); // read-write again (no MS_RDONLY)
	say("set console loglevel\n");
	set_console_loglevel(nvram_geti("console_loglevel"));
	detect_ethernet();
	load_radio_drivers();
	load_ixp_ethernet();
	load_crypto_and_sensor();
	say("Read MAC Addresses from EEPROM\n");
	read_eeprom_macs();
	int brand = getRouterBrand();
	// Read before restore_saved_files, so a board name brought back by the archive does not affect
	// the quirks chosen in this run.
	auto board = nvram_safe_get("KR_BOARD");
	ifconfig("ixp0", IFUP, "0.0.0.0", nullptr);
	ifconfig("ixp1", IFUP, "0.0.0.0", nullptr);
	board_quirks(brand, board);
	start_watchdog_and_clock();
	restore_saved_files();
	for (const auto& t : kLedTriggers)
		set_led_trigger(t[0], t[1]);
	return 0;
}
