// Radio bring-up and tear-down in record mode: the command lines in order for each operating
// mode, the stop, and the check that restarts a dead daemon.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "fixture.h"
#include "platform/store/nvram.h"
#include "platform/system/files.h"
#include "wireless/wireless.h"

using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// A fake board with one ath9k radio, phy0, carrying wlan0. `fx` is declared before `board` because
// the board is built on it; members are constructed in this order and destroyed in reverse.
struct Board {
	Fixture fx;
	FakeBoard board{fx};
	explicit Board(std::initializer_list<std::pair<std::string, std::string>> settings) : fx(settings)
	{
		board.file("/sys/class/ieee80211/phy0/index", "0\n");
		board.dir("/sys/bus/pci/drivers/ath9k");
		board.dir("/sys/class/ieee80211/phy0/device/net/wlan0");
		// The target is relative to phy0/device, where four levels up is the fake /sys, so the
		// link resolves to the ath9k directory made above and stays inside the fake root.
		EXPECT_EQ(symlink("../../../../bus/pci/drivers/ath9k",
		                  (board.root() + "/sys/class/ieee80211/phy0/device/driver").c_str()),
		          0);
		// A value inherited from the environment would replace the default radio that these tests
		// expect.
		unsetenv("SERVICE_RADIOS");
	}
	// The recorded lines from the first that contains `from`.
	std::vector<std::string> from(const std::string& first) const
	{
		auto all = fx.recorded();
		auto it = std::find_if(all.begin(), all.end(), [&](const std::string& l) {
			return l.find(first) != std::string::npos;
		});
		// Without a match `it` is all.end() and the result is empty, so the caller's comparison
		// fails and prints an empty list.
		return std::vector<std::string>(it, all.end());
	}
};

} // namespace

TEST(Bringup, CommandLinesPerStationMode)
{
	struct Case {
		const char* mode;
		const char* bridged;
		std::vector<std::string> lines; // from the interface's creation, modules and LEDs aside
	} cases[] = {
	        {"sta",
	         "0",
	         {"iw phy0 interface add wlan0 type managed", "iw phy phy0 set distance 500",
	          "iw dev wlan0 set power_save off", "iwconfig wlan0 rts off", "iw dev wlan0 set compr off",
	          "wpa_supplicant -P /var/run/wlan0_wpa_supplicant.pid -B -Dnl80211 -iwlan0 -c "
	          "/tmp/wlan0_wpa_supplicant.conf",
	          "ifconfig wlan0 mtu 1500", "ifconfig wlan0 txqueuelen 1000",
	          "ifconfig wlan0 10.0.0.2 netmask 255.0.0.0 up", "iw phy phy0 set txpower fixed 1600",
	          "killall -KILL roaming_daemon", "startservice resetleds -f"}},
	        {"wdssta",
	         "1",
	         {"iw phy0 interface add wlan0 type managed 4addr on mtikwds off",
	          "iw phy phy0 set distance 500", "iw dev wlan0 set power_save off", "iwconfig wlan0 rts off",
	          "iw dev wlan0 set compr off",
	          "wpa_supplicant -P /var/run/wlan0_wpa_supplicant.pid -b br0 -B -Dnl80211 -iwlan0 -c "
	          "/tmp/wlan0_wpa_supplicant.conf",
	          "ifconfig wlan0 0.0.0.0 up", "ip link set wlan0 master br0", "ifconfig wlan0 0.0.0.0 up",
	          "iw phy phy0 set txpower fixed 1600", "killall -KILL roaming_daemon",
	          "startservice resetleds -f"}},
	        {"wdssta_mtik",
	         "1",
	         {"iw phy0 interface add wlan0 type managed 4addr on mtikwds on",
	          "iw phy phy0 set distance 500", "iw dev wlan0 set power_save off", "iwconfig wlan0 rts off",
	          "iw dev wlan0 set compr off",
	          "wpa_supplicant -P /var/run/wlan0_wpa_supplicant.pid -b br0 -B -Dnl80211 -iwlan0 -c "
	          "/tmp/wlan0_wpa_supplicant.conf",
	          "ifconfig wlan0 0.0.0.0 up", "ip link set wlan0 master br0", "ifconfig wlan0 0.0.0.0 up",
	          "iw phy phy0 set txpower fixed 1600", "killall -KILL roaming_daemon",
	          "startservice resetleds -f"}},
	        {"wet",
	         "1",
	         {"iw phy0 interface add wlan0 type managed", "iw phy phy0 set distance 500",
	          "iw dev wlan0 set power_save off", "iwconfig wlan0 rts off", "iw dev wlan0 set compr off",
	          "wpa_supplicant -P /var/run/wlan0_wpa_supplicant.pid -b br0 -B -Dnl80211 -iwlan0 -c "
	          "/tmp/wlan0_wpa_supplicant.conf",
	          "ifconfig wlan0 0.0.0.0 up", "ip link set wlan0 master br0", "ifconfig wlan0 0.0.0.0 up",
	          "iw phy phy0 set txpower fixed 1600", "killall -KILL roaming_daemon",
	          "startservice resetleds -f"}},
	        {"mesh",
	         "1",
	         {"iw phy0 interface add wlan0 type mp", "iw dev wlan0 set freq 2437 HT20",
	          "iw phy phy0 set distance 500", "iw dev wlan0 set power_save off", "iwconfig wlan0 rts off",
	          "iw dev wlan0 set compr off",
	          "wpa_supplicant -P /var/run/wlan0_wpa_supplicant.pid -b br0 -B -Dnl80211 -iwlan0 -c "
	          "/tmp/wlan0_wpa_supplicant.conf",
	          "ifconfig wlan0 0.0.0.0 up", "ip link set wlan0 master br0", "ifconfig wlan0 0.0.0.0 up",
	          "iw phy phy0 set txpower fixed 1600", "killall -KILL roaming_daemon",
	          "startservice resetleds -f"}},
	        {"infra",
	         "1",
	         {"iw phy0 interface add wlan0 type ibss", "ip link set wlan0 up",
	          "iw dev wlan0 ibss join up 2437 HT20", "iw phy phy0 set distance 500",
	          "iw dev wlan0 set power_save off", "iwconfig wlan0 rts off", "iw dev wlan0 set compr off",
	          "wpa_supplicant -P /var/run/wlan0_wpa_supplicant.pid -B -Dnl80211 -iwlan0 -c "
	          "/tmp/wlan0_wpa_supplicant.conf",
	          "ifconfig wlan0 0.0.0.0 up", "ip link set wlan0 master br0", "ifconfig wlan0 0.0.0.0 up",
	          "iw phy phy0 set txpower fixed 1600", "killall -KILL roaming_daemon",
	          "startservice resetleds -f"}},
	        {"tdma",
	         "1",
	         {"iw phy0 interface add wlan0 type ibss", "ip link set wlan0 up",
	          "iw dev wlan0 ibss join up 2437 HT20", "iw phy phy0 set distance 500",
	          "iw dev wlan0 set power_save off", "iwconfig wlan0 rts off", "iw dev wlan0 set compr off",
	          "ifconfig wlan0 0.0.0.0 up", "ip link set wlan0 master br0", "ifconfig wlan0 0.0.0.0 up",
	          "iw phy phy0 set txpower fixed 1600", "killall -KILL roaming_daemon",
	          "startservice resetleds -f"}},
	};
	for (auto& c : cases) {
		// Mode and bridging are all that change between cases, so a difference in the lines comes
		// from them. The address is set for bridged modes too and must not show up there.
		// wlan0_channel holds a frequency in MHz, as the `freq 2437` of the mesh case shows.
		Board b({{"wlan0_mode", c.mode},
		         {"wlan0_bridged", c.bridged},
		         {"wlan0_akm", "psk2"},
		         {"wlan0_wpa_psk", "pw12345678"},
		         {"wlan0_crypto", "aes"},
		         {"wlan0_ssid", "up"},
		         {"wlan0_ipaddr", "10.0.0.2"},
		         {"wlan0_netmask", "255.0.0.0"},
		         {"wlan0_hwaddr", "00:11:22:33:44:50"},
		         {"wlan0_channel", "2437"},
		         {"lan_ifname", "br0"}});
		configure_wifi();
		std::vector<std::string> got;
		// Dropping `echo` removes the debugfs writes along with the LEDs. The access point test
		// below keeps them and checks their order.
		for (auto& l : b.from("interface add"))
			if (!l.starts_with("insmod") && !l.starts_with("echo"))
				got.push_back(l);
		EXPECT_THAT(got, ElementsAreArray(c.lines)) << c.mode;
		// Holds for tdma as well: its configuration is written although no wpa_supplicant line is
		// expected.
		EXPECT_TRUE(Fixture::exists("/tmp/wlan0_wpa_supplicant.conf")) << c.mode;
		EXPECT_TRUE(Fixture::exists("/tmp/wlan0_configured")) << c.mode;
	}
}

TEST(Bringup, AccessPointWithVirtualInterface)
{
	// wlan0_distance of 0 turns into `distance auto`, where the station cases, which leave it
	// unset, get 500. Just one virtual interface is listed in wlan0_vifs; the WDS peers have
	// numbered settings of their own.
	Board b({{"wlan0_mode", "ap"},
	         {"wlan0_akm", "psk2"},
	         {"wlan0_wpa_psk", "pw12345678"},
	         {"wlan0_crypto", "aes"},
	         {"wlan0_hwaddr", "00:11:22:33:44:50"},
	         {"wlan0_channel", "2437"},
	         {"wlan0_vifs", "wlan0.1"},
	         {"wlan0.1_akm", "disabled"},
	         {"wlan0.1_ssid", "guest"},
	         {"lan_ifname", "br0"},
	         {"wlan0_distance", "0"},
	         {"wlan0_wds1_if", "wds0.1"},
	         {"wlan0_wds1_enable", "1"},
	         {"wlan0_wds1_hwaddr", ""},
	         {"wlan0_wds2_if", "wds0.2"},
	         {"wlan0_wds2_enable", "1"},
	         {"wlan0_wds2_hwaddr", "00:aa:bb:cc:dd:ee"}});
	configure_wifi();
	// wlan0.1 has no `interface add` line: it is a bss= section in the file, and hostapd creates
	// such interfaces itself. That is why hostapd comes before the lines that put wlan0.1 into
	// br0. wlan0 is created as managed and hostapd then switches it to access point mode. The
	// country passes through 00, the world domain, before it becomes US.
	std::vector<std::string> want = {
	        "iw reg set 00", "iw reg set US",
	        "echo 0 > /sys/devices/platform/leds-gpio/leds/generic_17/brightness",
	        "echo 2 > /sys/kernel/debug/ieee80211/phy0/ath9k/chanbw",
	        "echo 0 > /sys/kernel/debug/ieee80211/phy0/ath10k/turboqam",
	        "echo 0 > /sys/kernel/debug/ieee80211/phy0/mt76/turboqam",
	        "echo 0 > /sys/kernel/debug/ieee80211/phy0/brcmfmac/turboqam",
	        "echo 0 > /sys/kernel/debug/ieee80211/phy0/turboqam",
	        "echo 1 > /sys/kernel/debug/ieee80211/phy0/ath9k/ani", "iw phy phy0 set antenna 3 3",
	        "iw phy0 interface add wlan0 type managed", "iw phy phy0 set distance auto",
	        "iw dev wlan0 set power_save off", "iwconfig wlan0 rts off",
	        "echo 255 > /sys/devices/platform/leds-gpio/leds/generic_17/brightness",
	        "iw dev wlan0.1 set compr off", "iwconfig wlan0.1 rts off", "iw dev wlan0 set compr off",
	        "hostapd -B -P /var/run/wlan0_hostapd.pid /tmp/wlan0_hostap.conf",
	        "ifconfig wlan0 0.0.0.0 up", "ip link set wlan0 master br0", "ifconfig wlan0 0.0.0.0 up",
	        "ifconfig wlan0.1 0.0.0.0 up", "ip link set wlan0.1 master br0",
	        "ifconfig wlan0.1 0.0.0.0 up",
	        // A WDS peer without an address is not created.
	        "iw phy0 interface add wds0.2 type wds", "iw dev wds0.2 set peer 00:aa:bb:cc:dd:ee",
	        "ifconfig wds0.2 0.0.0.0 up", "iw phy phy0 set txpower fixed 1600",
	        "killall -KILL roaming_daemon",
	        // Addressed WDS peers without an address stay down.
	        "ip link set wds0.1 down", "ip link set wds0.2 down", "startservice resetleds -f"};
	std::vector<std::string> got;
	// Starting at the country lines and dropping just the module loads keeps the LED and debugfs
	// writes in the comparison.
	for (auto& l : b.from("iw reg set 00"))
		if (!l.starts_with("insmod"))
			got.push_back(l);
	EXPECT_THAT(got, ElementsAreArray(want));
	EXPECT_THAT(Fixture::file("/tmp/wlan0_hostap.conf"), HasSubstr("\nbss=wlan0.1\n"));
}

TEST(Bringup, StationWithVirtualAccessPointPassesItsControlSocket)
{
	// The station holds wlan0, so the virtual interfaces cannot hang off an access point there.
	// One of them has mode sta and the other ap, which lets the test tell which one each command
	// picks.
	Board b({{"wlan0_mode", "sta"},
	         {"wlan0_akm", "psk2"},
	         {"wlan0_wpa_psk", "pw12345678"},
	         {"wlan0_crypto", "aes"},
	         {"wlan0_hwaddr", "00:11:22:33:44:50"},
	         {"wlan0_vifs", "wlan0.1 wlan0.2"},
	         {"wlan0.1_mode", "sta"},
	         {"wlan0.2_mode", "ap"},
	         {"wlan0.1_akm", "disabled"},
	         {"wlan0.2_akm", "disabled"}});
	configure_wifi();
	auto rec = b.fx.recorded();
	// Here iw creates the first virtual interface. In the access point test above hostapd did that
	// for a bss= section.
	EXPECT_THAT(rec, Contains("iw phy0 interface add wlan0.1 type managed"));
	EXPECT_THAT(rec, Contains("hostapd -B -P /var/run/wlan0_hostapd.pid /tmp/wlan0_hostap.conf"));
	// The path after -H ends in wlan0.2, the virtual interface whose mode is ap, and not in
	// wlan0.1, the first of the list.
	EXPECT_THAT(rec,
	            Contains("wpa_supplicant -P /var/run/wlan0_wpa_supplicant.pid -B -Dnl80211 -iwlan0 -H "
	                     "/var/run/hostapd/wlan0.2 -c /tmp/wlan0_wpa_supplicant.conf"));
	// The line is interface= and not bss=: wlan0 belongs to the supplicant, so the first virtual
	// interface takes the leading place in hostapd's file.
	EXPECT_THAT(Fixture::file("/tmp/wlan0_hostap.conf"), HasSubstr("\ninterface=wlan0.1\n"));
}

TEST(Bringup, DisabledRadioGetsOnlyItsMarker)
{
	Board b({{"wlan0_net_mode", "disabled"}});
	configure_wifi();
	// The marker says that the radio has been dealt with, not that it is running, so a disabled
	// one gets it too.
	EXPECT_TRUE(Fixture::exists("/tmp/wlan0_configured"));
	EXPECT_THAT(b.fx.recorded(), Not(Contains(HasSubstr("interface add"))));
	EXPECT_FALSE(Fixture::exists("/tmp/wlan0_hostap.conf"));
}

TEST(Bringup, TearDownRemovesInterfacesFilesAndMarker)
{
	Board b({{"wlan0_mode", "ap"}, {"wlan0_akm", "disabled"}});
	configure_wifi();
	// Without this the checks for missing files further down would also pass if the bring-up had
	// written nothing.
	ASSERT_TRUE(Fixture::exists("/tmp/wlan0_hostap.conf"));
	// Leaves the commands of the tear-down alone in the record.
	b.fx.clear_records();
	deconfigure_wifi();
	EXPECT_FALSE(Fixture::exists("/tmp/wlan0_hostap.conf"));
	EXPECT_FALSE(Fixture::exists("/tmp/wlan0_configured"));
	auto rec = b.fx.recorded();
	EXPECT_THAT(rec, Contains("iw wlan0 del"));
	EXPECT_THAT(rec, Contains("ip link set wlan0 down"));
}

TEST(Bringup, DaemonCheckRestartsWhatDied)
{
	// `kind` is the argument of check_radio_daemons. With 0 a daemon is restarted if its pid file
	// names a process that is gone; without a pid file, or with pid 0, nothing happens. 1 restarts
	// even a running daemon, and 2 also starts one that has no pid file yet.
	struct Case {
		const char* what;
		const char* pidfile; // nullptr: none
		int kind;
		bool restarts;
	} cases[] = {
	        {"never started, check", nullptr, 0, false},
	        {"never started, if needed", nullptr, 2, true},
	        {"dead pid, check", "999999", 0, true},
	        {"running, check", "self", 0, false},
	        {"running, forced", "self", 1, true},
	        {"pid 0, check", "0", 0, false},
	        {"pid 0, forced", "0", 1, true},
	};
	for (auto& c : cases) {
		Board b({{"wlan0_mode", "ap"}, {"wlan0_akm", "disabled"}});
		mkdir("/var/run", 0755);
		// A pid file left by the case before would turn `never started` into a different case.
		unlink("/var/run/wlan0_hostapd.pid");
		// Stays -1 unless a process is forked, which the clean-up below relies on.
		pid_t daemon = -1;
		if (c.pidfile) {
			std::string pid = c.pidfile;
			if (pid == "self") {
				// A process whose name is hostapd's stands for the running daemon.
				std::string fake = b.fx.dir() + "/hostapd";
				// On exec the kernel takes a process name from the file's base name, so a copy of
				// sleep called hostapd shows up as hostapd in /proc.
				ASSERT_EQ(system(("cp /bin/sleep " + fake).c_str()), 0);
				daemon = fork();
				if (daemon == 0) {
					// The 30 is the sleep in seconds, long enough to span the check; the test
					// kills the process afterwards.
					execl(fake.c_str(), "hostapd", "30", static_cast<char*>(nullptr));
					// Reached when exec fails. _exit skips the exit handlers and the stdio buffers
					// that the child has copied from the test.
					_exit(127);
				}
				pid = std::to_string(daemon);
				// Between fork and exec the child still carries the test's own name. The loop
				// waits for the new one, for at most 500 times 10 ms, or 5 seconds; a check made
				// sooner could take the process for something other than hostapd.
				for (int i = 0;
				     i < 500 && Fixture::file("/proc/" + pid + "/comm") != "hostapd\n"; i++)
					usleep(10 * 1000);
			}
			write_file_mode("/var/run/wlan0_hostapd.pid", pid + "\n", 0644);
		}
		check_radio_daemons(c.kind);
		// The guard matters: kill with -1 signals each process the user may reach, and -1 is the
		// value when nothing was forked.
		if (daemon > 0) {
			kill(daemon, SIGKILL);
			// Collects the killed child so that it does not linger as a zombie through the later
			// cases.
			waitpid(daemon, nullptr, 0);
		}
		// The prefix includes the pid file, so a start of hostapd for wlan0 is what counts,
		// wherever it stands in the record.
		bool restarted = false;
		for (auto& l : b.fx.recorded())
			restarted |= l.starts_with("hostapd -B -P /var/run/wlan0_hostapd.pid");
		EXPECT_EQ(restarted, c.restarts) << c.what;
	}
}
