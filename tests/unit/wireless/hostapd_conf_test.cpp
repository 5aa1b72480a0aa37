// The access point file: the radio head and the sections for each security method, the
// virtual access points, MAC filters, and networks left out for settings that would break it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "fixture.h"
#include "platform/store/nvram.h"
#include "wireless/wireless.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// A board with one ath9k radio (the default radio of the fixture backend).
struct Radio {
	// Declared ahead of `board`, which is built on it and so has to be constructed after it and
	// destroyed before it.
	Fixture fx;
	FakeBoard board{fx};
	explicit Radio(std::initializer_list<std::pair<std::string, std::string>> settings) : fx(settings)
	{
		board.file("/sys/class/ieee80211/phy0/index", "0\n");
		board.dir("/sys/bus/pci/drivers/ath9k");
		board.dir("/sys/class/ieee80211/phy0/device");
		// Relative to phy0/device, so four levels up is the fake /sys and the link ends at the
		// ath9k directory created above.
		EXPECT_EQ(symlink("../../../../bus/pci/drivers/ath9k",
		                  (board.root() + "/sys/class/ieee80211/phy0/device/driver").c_str()),
		          0);
		// Puts the default radio back in place. A test that wants other capabilities has to set
		// the variable after this constructor has run.
		unsetenv("SERVICE_RADIOS");
	}
	// Reads the file anew on each call, so a test can change a setting, run the setup again and
	// compare the new text.
	std::string conf() const { return Fixture::file("/tmp/wlan0_hostap.conf"); }
};

// Keeps a generated file for the validator (tests/validators/wireless_files.sh), which feeds
// it to the real daemon.
void keep_for_validator(const std::string& name, const std::string& text)
{
	// With the variable unset or empty nothing is written. A file that cannot be opened is passed
	// over silently, so the test result does not depend on the validator's directory.
	const char* dir = getenv("WIRELESS_FILES_OUT");
	if (dir && *dir)
		std::ofstream(std::string(dir) + "/" + name) << text;
}

// The lines from the first one starting with `from` up to (not including) the first starting
// with `to`.
std::string lines_between(const std::string& text, const std::string& from, const std::string& to)
{
	// The added newline ties the match to the start of a line. The first line of a text has no
	// newline before it and therefore cannot be found.
	size_t a = text.find("\n" + from);
	// A readable marker instead of an empty string: the failed comparison then names the line that
	// was missing.
	if (a == std::string::npos)
		return "<no " + from + ">";
	// When `to` does not occur the range runs to the end of the text, which one test below uses on
	// purpose.
	size_t b = text.find("\n" + to, a + 1);
	// Skipping a + 1 drops the leading newline and a length of b - a keeps the final one. In
	// "x\nssid=a\nwpa=2\n", from ssid= to wpa=, a is 1 and b is 8, so seven characters from index
	// 2 give "ssid=a\n".
	return text.substr(a + 1, b == std::string::npos ? std::string::npos : b - a);
}

} // namespace

TEST(HostapdConf, Wpa2PersonalFileWhole)
{
	Radio r({{"wlan0_net_mode", "mixed"},
	         {"wlan0_channel", "2437"},
	         {"wlan0_channelbw", "20"},
	         {"wlan0_hwaddr", "00:11:22:33:44:50"},
	         {"wlan0_akm", "psk2"},
	         {"wlan0_crypto", "aes"},
	         {"wlan0_wpa_psk", "correct horse"},
	         {"wlan0_ssid", "home"},
	         {"wlan0_bridged", "1"}});
	// `true` opens a new file with the radio head, where `false` adds a section to it. The last
	// argument is the position: 0 for the radio's own network, 1 for the first virtual one. The
	// result is 0, or -1 when the network is left out.
	ASSERT_EQ(setup_hostapd_bss("wlan0", true, 0), 0);
	std::string conf = r.conf();
	keep_for_validator("wpa2_whole.conf", conf);
	// Comparing the whole text also pins the order: the radio head down to beacon_int, an empty
	// line, then the network's section from interface= on. The 2437 MHz setting becomes channel 6,
	// since (2437 - 2407) / 5 is 6. Rates are in units of 100 kbit/s, so 10 is 1 Mbit/s and 540 is
	// 54. The space after WPA-PSK belongs to the expected text, as key methods are written one by
	// one with a space behind each.
	EXPECT_EQ(conf, "driver=nl80211\n"
	                "ctrl_interface=/var/run/hostapd\n"
	                "wmm_ac_bk_cwmin=4\n"
	                "wmm_ac_bk_cwmax=10\n"
	                "wmm_ac_bk_aifs=7\n"
	                "wmm_ac_bk_txop_limit=0\n"
	                "wmm_ac_bk_acm=0\n"
	                "wmm_ac_be_aifs=3\n"
	                "wmm_ac_be_cwmin=4\n"
	                "wmm_ac_be_cwmax=10\n"
	                "wmm_ac_be_acm=0\n"
	                "wmm_ac_vi_aifs=2\n"
	                "wmm_ac_vi_cwmin=3\n"
	                "wmm_ac_vi_cwmax=4\n"
	                "wmm_ac_vi_txop_limit=94\n"
	                "wmm_ac_vi_acm=0\n"
	                "wmm_ac_vo_aifs=2\n"
	                "wmm_ac_vo_cwmin=2\n"
	                "wmm_ac_vo_cwmax=3\n"
	                "wmm_ac_vo_txop_limit=47\n"
	                "wmm_ac_vo_acm=0\n"
	                "tx_queue_data3_aifs=7\n"
	                "tx_queue_data3_cwmin=15\n"
	                "tx_queue_data3_cwmax=1023\n"
	                "tx_queue_data3_burst=0\n"
	                "tx_queue_data2_aifs=3\n"
	                "tx_queue_data2_cwmin=15\n"
	                "tx_queue_data2_cwmax=63\n"
	                "tx_queue_data1_aifs=1\n"
	                "tx_queue_data1_cwmin=7\n"
	                "tx_queue_data1_cwmax=15\n"
	                "tx_queue_data1_burst=3.0\n"
	                "tx_queue_data0_aifs=1\n"
	                "tx_queue_data0_cwmin=3\n"
	                "tx_queue_data0_cwmax=7\n"
	                "tx_queue_data0_burst=1.5\n"
	                "country_code=US\n"
	                "tx_queue_data2_burst=2.0\n"
	                "wmm_ac_be_txop_limit=64\n"
	                "ieee80211n=1\n"
	                "dynamic_ht40=0\n"
	                "ht_capab=[HT20][SHORT-GI-20][TX-STBC][RX-STBC1]\n"
	                "hw_mode=g\n"
	                "basic_rates=10 20 55 60 110 120 240\n"
	                "supported_rates=10 20 55 60 90 110 120 180 240 360 480 540\n"
	                "channel=6\n"
	                "frequency=2437\n"
	                "beacon_int=100\n"
	                "\n"
	                "interface=wlan0\n"
	                "preamble=0\n"
	                "disassoc_low_ack=1\n"
	                "wmm_enabled=1\n"
	                "uapsd_advertisement_enabled=0\n"
	                "bssid=00:11:22:33:44:50\n"
	                "ignore_broadcast_ssid=0\n"
	                "max_num_sta=256\n"
	                "dtim_period=2\n"
	                "ssid=home\n"
	                "bridge=br0\n"
	                "logger_syslog=-1\n"
	                "logger_stdout=-1\n"
	                "logger_stdout_level=2\n"
	                "eapol_version=1\n"
	                "eapol_key_index_workaround=0\n"
	                "wpa=2\n"
	                "ieee80211w=0\n"
	                "wpa_passphrase=correct horse\n"
	                "wpa_key_mgmt=WPA-PSK \n"
	                "wpa_pairwise=CCMP\n"
	                "okc=0\n"
	                "disable_pmksa_caching=1\n"
	                "wpa_group_rekey=\n"
	                "wpa_strict_rekey=0\n"
	                "signal_connect=-128\n"
	                "signal_stay=-128\n"
	                "signal_poll_time=10\n"
	                "signal_strikes=3\n"
	                "\n"
	                "\n");
	// The file holds the passphrase in plain text, so just its owner may read it.
	EXPECT_EQ(Fixture::file_mode("/tmp/wlan0_hostap.conf"), 0600);
}

TEST(HostapdConf, SecurityLinesPerMethod)
{
	struct Case {
		const char* what;
		std::vector<std::pair<std::string, std::string>> settings;
		std::string lines; // from ssid= up to signal_connect=
	};
	const char* logger = "logger_syslog=-1\nlogger_stdout=-1\nlogger_stdout_level=2\n";
	// WPA sections open with the logger lines and these two EAPOL ones. The WEP section has the
	// logger lines alone, and the open one has neither.
	const std::string eapol = std::string(logger) + "eapol_version=1\neapol_key_index_workaround=0\n";
	// own_ip_addr is the lan_ipaddr that each case sets; the last three lines come from `server`
	// below.
	const std::string radius =
	        "own_ip_addr=192.168.1.1\neap_server=0\nauth_algs=1\nradius_retry_primary_interval=600\n"
	        "auth_server_addr=10.0.0.5\nauth_server_port=1812\nauth_server_shared_secret=s3cret\n";
	// Written into each case, also those that do not use RADIUS. Such a case then shows that a
	// stored server adds no line unless the method calls for it.
	const std::vector<std::pair<std::string, std::string>> server = {{"wlan0_radius_ipaddr", "10.0.0.5"},
	                                                                 {"wlan0_radius_port", "1812"},
	                                                                 {"wlan0_radius_key", "s3cret"}};
	const std::string rekey = "wpa_group_rekey=\nwpa_strict_rekey=0\n";
	// A WPA passphrase has at most 63 characters, so 64 hex digits can be told apart as the
	// 256-bit key and go out as wpa_psk.
	std::string psk64(64, 'a');
	// wpa= is a bit mask, 1 for WPA and 2 for WPA2 and later: `psk psk2` gives 3, the WPA3 methods
	// stay at 2. ieee80211w is 0 for off, 1 for optional and 2 for required management frame
	// protection. Mixed `psk2 psk3` gets 1 so that older clients can still join, SAE alone, OWE
	// and Suite B get 2, and wlan0_mfp raises plain psk2 to 2. The WEP key index drops from 1 to 0
	// because hostapd counts keys from zero. With psk3 alone sae_key is used and wpa_psk is left
	// out.
	std::vector<Case> cases = {
	        {"open", {{"wlan0_akm", "disabled"}}, "ssid=cafe\n"},
	        {"wep shared key",
	         {{"wlan0_akm", "wep"},
	          {"wlan0_authmode", "shared"},
	          {"wlan0_key1", "0123456789"},
	          {"wlan0_key", "1"}},
	         "ssid=cafe\nlogger_syslog=-1\nlogger_stdout=-1\nlogger_stdout_level=2\nauth_algs=2\nwep_"
	         "key0=0123456789\n"
	         "wep_default_key=0\n"},
	        {"wpa2/wpa3 personal",
	         {{"wlan0_akm", "psk2 psk3"}, {"wlan0_wpa_psk", "pw12345678"}},
	         "ssid=cafe\n@wpa=2\nieee80211w=1\nsae_require_mfp=1\nwpa_passphrase=pw12345678\nwpa_key_"
	         "mgmt=WPA-PSK SAE \n"
	         "sae_groups=19 20 21\nwpa_pairwise=CCMP\nokc=1\n#"},
	        {"sae alone",
	         {{"wlan0_akm", "psk3"}, {"wlan0_sae_key", "sae-secret"}, {"wlan0_wpa_psk", "unused1"}},
	         "ssid=cafe\n@wpa=2\nieee80211w=2\nsae_require_mfp=1\nsae_password=sae-secret\nwpa_key_mgmt="
	         "SAE \n"
	         "sae_groups=19 20 21\nwpa_pairwise=CCMP\nokc=1\n#"},
	        {"wpa/wpa2 mixed, cipher flags",
	         {{"wlan0_akm", "psk psk2"},
	          {"wlan0_wpa_psk", "pw12345678"},
	          {"wlan0_ccmp", "1"},
	          {"wlan0_tkip", "1"}},
	         "ssid=cafe\n@wpa=3\nieee80211w=0\nwpa_passphrase=pw12345678\nwpa_key_mgmt=WPA-PSK \n"
	         "wpa_pairwise=CCMP TKIP\nokc=0\ndisable_pmksa_caching=1\n#"},
	        {"64 hex digits are the key itself",
	         {{"wlan0_akm", "psk2"}, {"wlan0_wpa_psk", psk64}},
	         "ssid=cafe\n@wpa=2\nieee80211w=0\nwpa_psk=" + psk64 +
	                 "\nwpa_key_mgmt=WPA-PSK \n"
	                 "wpa_pairwise=CCMP\nokc=0\ndisable_pmksa_caching=1\n#"},
	        {"owe",
	         {{"wlan0_akm", "owe"}, {"wlan0_owe_ifname", "wlan0.1"}},
	         "ssid=cafe\n@wpa=2\nieee80211w=2\nsae_require_mfp=1\nwpa_key_mgmt=OWE \n"
	         "owe_transition_ifname=wlan0.1\nowe_groups=19 20 21\nwpa_pairwise=CCMP\nokc=1\n#"},
	        {"fast roaming with management frame protection",
	         {{"wlan0_akm", "psk2"},
	          {"wlan0_wpa_psk", "pw12345678"},
	          {"wlan0_ft", "1"},
	          {"wlan0_mfp", "1"},
	          {"wlan0_nas", "ap1"},
	          {"wlan0_domain", "a1b2"}},
	         "ssid=cafe\n@wpa=2\nieee80211w=2\nwpa_passphrase=pw12345678\nwpa_key_mgmt=WPA-PSK FT-PSK \n"
	         "nas_identifier=ap1\nmobility_domain=a1b2\nft_over_ds=0\nft_psk_generate_local=1\npmk_r1_"
	         "push=1\n"
	         "wpa_pairwise=CCMP\nokc=0\ndisable_pmksa_caching=1\n#"},
	        {"wpa2 enterprise with accounting",
	         {{"wlan0_akm", "wpa2"},
	          {"wlan0_acct", "1"},
	          {"wlan0_acct_ipaddr", "10.0.0.6"},
	          {"wlan0_acct_port", "1813"},
	          {"wlan0_acct_key", "a-key"}},
	         "ssid=cafe\n@wpa=2\nieee80211w=0\nwpa_key_mgmt=WPA-EAP \nieee8021x=1\n" + radius +
	                 "acct_server_addr=10.0.0.6\nacct_server_port=1813\nacct_server_shared_secret=a-key\n"
	                 "wpa_pairwise=CCMP\nokc=0\ndisable_pmksa_caching=1\n#"},
	        {"wpa3 suite-b 192",
	         {{"wlan0_akm", "wpa3-192"}},
	         "ssid=cafe\n@wpa=2\nieee80211w=2\nsae_require_mfp=1\nwpa_key_mgmt=WPA-EAP-SUITE-B-192 "
	         "\nieee8021x=1\n" +
	                 radius + "wpa_pairwise=GCMP-256\ngroup_mgmt_cipher=BIP-GMAC-256\nokc=1\n#"},
	        {"802.1x without wpa", {{"wlan0_akm", "radius"}}, "ssid=cafe\nieee8021x=1\n" + radius},
	};
	for (auto& c : cases) {
		// Built anew for each case, because the setup stores method and cipher flags in nvram and
		// those of one case must not reach the next.
		Radio r({{"wlan0_net_mode", "mixed"},
		         {"wlan0_channel", "2437"},
		         {"wlan0_hwaddr", "00:11:22:33:44:50"},
		         {"wlan0_ssid", "cafe"},
		         {"wlan0_crypto", "aes"},
		         {"lan_ipaddr", "192.168.1.1"},
		         {"wan_proto", "disabled"}});
		// Written after the base settings, so a case can replace one of them.
		for (auto& [k, v] : c.settings)
			nvram_set(k, v);
		for (auto& [k, v] : server)
			nvram_set(k, v);
		ASSERT_EQ(setup_hostapd_bss("wlan0", true, 0), 0) << c.what;
		std::string want = c.lines;
		// '@' stands for the logger and EAPOL lines of every WPA section, '#' for its rekey lines.
		for (size_t at; (at = want.find('@')) != std::string::npos;)
			want.replace(at, 1, eapol);
		for (size_t at; (at = want.find('#')) != std::string::npos;)
			want.replace(at, 1, rekey);
		// The range leaves out the radio head and the signal lines, which the whole-file test
		// covers.
		EXPECT_EQ(lines_between(r.conf(), "ssid=", "signal_connect="), want) << c.what;
		std::string name = c.what;
		// The description becomes a file name: `wpa2/wpa3 personal` turns into
		// wpa2_wpa3_personal.conf. A slash left in would point to a directory that does not exist.
		for (char& ch : name)
			if (ch == ' ' || ch == '/' || ch == ',')
				ch = '_';
		keep_for_validator(name + ".conf", r.conf());
	}
}

TEST(HostapdConf, StoresMethodAndCipherFlags)
{
	// The setup splits the akm and crypto strings into one flag per method and cipher and writes
	// them back. The text psk is also the start of psk2, so the empty wlan0_psk shows that methods
	// are matched as whole words.
	Radio r({{"wlan0_akm", "psk2"}, {"wlan0_crypto", "aes"}, {"wlan0_wpa_psk", "pw12345678"}});
	setup_hostapd_bss("wlan0", true, 0);
	EXPECT_EQ(nvram_safe_get("wlan0_psk2"), "1");
	EXPECT_EQ(nvram_safe_get("wlan0_ccmp"), "1");
	EXPECT_EQ(nvram_safe_get("wlan0_psk"), "");
	EXPECT_EQ(nvram_safe_get("wlan0_rtsvalue"), "500");
}

TEST(HostapdConf, VirtualAccessPointsAreExtraSections)
{
	// Runs the same settings on two boards that derive virtual addresses differently; nullptr
	// stands for the ordinary one. The cast is needed because nullptr and a string literal would
	// give the braces no common element type.
	for (const char* board : {static_cast<const char*>(nullptr), "1052929"}) {
		Fixture fx({{"wlan0_hwaddr", "00:11:22:33:44:50"},
		            {"wlan0_vifs", "wlan0.1 wlan0.2"},
		            {"wlan0_akm", "disabled"},
		            {"wlan0.1_akm", "psk2"},
		            {"wlan0.1_wpa_psk", "guestpass"},
		            {"wlan0.1_crypto", "aes"},
		            {"wlan0.1_ssid", "guest"},
		            {"wlan0.2_akm", "disabled"},
		            {"wlan0.2_hwaddr", "02:AA:BB:CC:DD:EE"},
		            {"wlan0.2_config", "max_listen_interval=100"}});
		FakeBoard fb(fx, board);
		fb.file("/sys/class/ieee80211/phy0/index", "0\n");
		// The order of the three calls is part of the contract: the first one starts the file, and
		// the others add their sections at its end by position.
		ASSERT_EQ(setup_hostapd_bss("wlan0", true, 0), 0);
		ASSERT_EQ(setup_hostapd_bss("wlan0", false, 1), 0);
		ASSERT_EQ(setup_hostapd_bss("wlan0", false, 2), 0);
		std::string conf = Fixture::file("/tmp/wlan0_hostap.conf");
		EXPECT_EQ(lines_between(conf, "interface=", "preamble="), "interface=wlan0\n");
		std::string vif1 = lines_between(conf, "bss=wlan0.1", "bss=wlan0.2");
		// Position 1 flips 0x02 in the first byte, the bit that marks a locally administered
		// address, so 00 becomes 02. The second board also counts up the last byte, from 50 to 51.
		EXPECT_THAT(vif1,
		            HasSubstr(board ? "bssid=02:11:22:33:44:51\n" : "bssid=02:11:22:33:44:50\n"));
		EXPECT_THAT(vif1, HasSubstr("\nssid=guest\n"));
		EXPECT_THAT(vif1, HasSubstr("wpa_passphrase=guestpass\n"));
		// The preamble= line comes with the leading interface; an extra section does without it.
		EXPECT_THAT(vif1, Not(HasSubstr("preamble=")));
		// No line starts with the given end, so the range runs to the end of the file and the
		// check on the closing lines below sees its true end.
		std::string vif2 = lines_between(conf, "bss=wlan0.2", "no such line");
		// An address that is already set is used as it stands, upper case included; nothing is
		// derived for position 2 here.
		EXPECT_THAT(vif2, HasSubstr("bssid=02:AA:BB:CC:DD:EE\n"));
		// A section ends with an empty line, the free text and another newline.
		EXPECT_THAT(vif2, testing::EndsWith("signal_strikes=3\n\nmax_listen_interval=100\n"));
		// The derived address is written back to nvram, so other readers of the setting see the
		// one hostapd announces.
		EXPECT_EQ(nvram_safe_get("wlan0.1_hwaddr"),
		          board ? "02:11:22:33:44:51" : "02:11:22:33:44:50");
	}
	// Position 2 on an ordinary board: the first byte XOR 0x06.
	Radio r({{"wlan0_hwaddr", "00:11:22:33:44:50"},
	         {"wlan0_akm", "disabled"},
	         {"wlan0.2_akm", "disabled"}});
	setup_hostapd_bss("wlan0", true, 0);
	// Position 1 is left out on purpose: the address follows from the position given, not from the
	// number of sections in the file.
	setup_hostapd_bss("wlan0", false, 2);
	EXPECT_THAT(
	        r.conf(),
	        HasSubstr("bss=wlan0.2\ndisassoc_low_ack=1\nwmm_enabled=1\nuapsd_advertisement_enabled=0\n"
	                  "bssid=06:11:22:33:44:50\n"));
}

TEST(HostapdConf, MacFilterFiles)
{
	// `bogus` is not an address and is dropped, while its neighbours stay in their order, one to a
	// line. In deny mode macaddr_acl=0 admits stations unless they are listed; allow mode writes
	// the list to a file of its own, and 1 then turns away those not on it.
	Radio r({{"wlan0_akm", "disabled"},
	         {"wlan0_macmode", "deny"},
	         {"wlan0_maclist", "00:11:22:33:44:55 bogus aa:bb:cc:dd:ee:ff"}});
	setup_hostapd_bss("wlan0", true, 0);
	EXPECT_THAT(r.conf(), HasSubstr("deny_mac_file=/tmp/wlan0_deny\nmacaddr_acl=0\n"));
	EXPECT_EQ(Fixture::file("/tmp/wlan0_deny"), "00:11:22:33:44:55\naa:bb:cc:dd:ee:ff\n");
	nvram_set("wlan0_macmode", "allow");
	setup_hostapd_bss("wlan0", true, 0);
	EXPECT_THAT(r.conf(), HasSubstr("accept_mac_file=/tmp/wlan0_accept\nmacaddr_acl=1\n"));
	EXPECT_EQ(Fixture::file("/tmp/wlan0_accept"), "00:11:22:33:44:55\naa:bb:cc:dd:ee:ff\n");
}

// A value that would start a directive of its own, or a network hostapd would refuse, leaves
// that network out: no file for the radio's own network, the file without the virtual one.
TEST(HostapdConf, NetworksThatWouldBreakTheFileAreLeftOut)
{
	// `key` is the setting's name without the interface prefix, so the same case can be tried on
	// wlan0 and wlan0.1. `logged` is a part of the reason expected in the log.
	struct Case {
		const char* what;
		std::string key, value;
		const char* logged;
	} cases[] = {
	        {"ssid with a newline", "ssid", "x\nignore_broadcast_ssid=1", "line break"},
	        {"passphrase with a newline", "wpa_psk", "pw123456\naccept_mac_file=/tmp/x", "line break"},
	        {"passphrase with CR", "wpa_psk", "pw123456\rmacaddr_acl=1", "line break"},
	        {"RADIUS secret with CRLF", "radius_key", "k\r\nauth_server_addr=6.6.6.6", "line break"},
	        {"no RADIUS server", "radius_ipaddr", "", "RADIUS"},
	        {"WEP without key index", "key", "", "WEP key index"},
	};
	for (const auto& c : cases) {
		for (int position : {0, 1}) {
			std::string bss = position ? "wlan0.1" : "wlan0";
			// Picks a method that reads the setting under test: wep for the key index, wpa2 for
			// the RADIUS values, psk2 for the rest. Under another method the value might not be
			// looked at and the case would show nothing.
			std::string method =
			        c.key == "key" ? "wep" : (c.key.starts_with("radius") ? "wpa2" : "psk2");
			Radio r({{"wlan0_akm", "disabled"}, {"wlan0_vifs", "wlan0.1"}});
			// From here on the network gets working values for each of the methods. The one under
			// test is written last, so a refusal can be put down to that value.
			nvram_set(bss + "_akm", method);
			nvram_set(bss + "_wpa_psk", "pw12345678");
			nvram_set(bss + "_radius_ipaddr", "10.0.0.5");
			nvram_set(bss + "_radius_port", "1812");
			nvram_set(bss + "_radius_key", "s3cret");
			nvram_set(bss + "_key1", "0123456789");
			nvram_set(bss + "_key", "1");
			nvram_set(bss + "_" + c.key, c.value);
			int first = setup_hostapd_bss("wlan0", true, 0);
			// Called even after the first call has failed. For position 0 this also shows that a
			// virtual network does not create the file on its own.
			int vif = setup_hostapd_bss("wlan0", false, 1);
			EXPECT_EQ(position ? vif : first, -1) << c.what << " at " << bss;
			std::string conf = r.conf();
			if (position == 0)
				EXPECT_FALSE(Fixture::exists("/tmp/wlan0_hostap.conf")) << c.what;
			else
				EXPECT_THAT(conf, Not(HasSubstr("bss=wlan0.1"))) << c.what;
			// These are fragments of the values above. Finding one would mean that part of a
			// refused value had reached the file.
			for (const char* injected :
			     {"ignore_broadcast_ssid=1", "accept_mac_file=/tmp/x", "6.6.6.6"})
				EXPECT_THAT(conf, Not(HasSubstr(injected))) << c.what;
			// One single line has to name both the network and the reason, so that the log tells
			// which of several networks was left out.
			EXPECT_THAT(r.fx.logged(),
			            testing::Contains(testing::AllOf(HasSubstr(bss), HasSubstr(c.logged))))
			        << c.what;
		}
	}
}

// hostapd reads a value to the end of its line: quotes and braces are plain text there.
TEST(HostapdConf, QuotesAndBracesStayPlainText)
{
	// The passphrase mixes both kinds of quote with braces in an unbalanced way, so escaping or
	// pairing them up would change the text compared below.
	Radio r({{"wlan0_akm", "psk2"},
	         {"wlan0_crypto", "aes"},
	         {"wlan0_ssid", "a\"b}c"},
	         {"wlan0_wpa_psk", "p\"}w{x'y"}});
	ASSERT_EQ(setup_hostapd_bss("wlan0", true, 0), 0);
	EXPECT_THAT(r.conf(), HasSubstr("\nssid=a\"b}c\n"));
	EXPECT_THAT(r.conf(), HasSubstr("\nwpa_passphrase=p\"}w{x'y\n"));
	keep_for_validator("quotes.conf", r.conf());
}

TEST(HostapdConf, RadioHeadFromTheRadiosCapabilities)
{
	Radio r({{"wlan0_net_mode", "mixed"},
	         {"wlan0_channelbw", "80"},
	         {"wlan0_akm", "disabled"},
	         {"wlan0_hwaddr", "00:11:22:33:44:50"},
	         {"wlan0_regdomain", "GERMANY"}});
	std::string radios = r.fx.dir() + "/radios";
	// Describes phy0 as a 5 GHz radio with two groups of four channels: 36 to 48 and 100 to 112,
	// at 5 MHz per channel number above 5000. The combination line supplies the limit that the
	// beacon interval check further down depends on.
	std::ofstream(radios) << "phy0 band 5g ht=0x09ef vht=0x338001b2\n"
	                         "phy0 channels 5g 5180 5200 5220 5240 5500 5520 5540 5560\n"
	                         "phy0 combination max=8 beacon_match\n";
	// Set after Radio is built, since its constructor unsets the variable.
	setenv("SERVICE_RADIOS", radios.c_str(), 1);

	// An 80 MHz channel joins four of 20 MHz and is given by its centre: 36, 40, 44 and 48 have
	// 42, and 100 to 112 have 106. A channel setting of 0 asks for an automatic choice, which
	// lands on 100 with this list. HT40+ puts the second 20 MHz above the first.
	struct Case {
		const char* what;
		const char* channel;
		const char* lines; // from ht_capab= up to beacon_int=
	} cases[] = {
	        {"80 MHz on 36", "5180",
	         "ht_capab=[HT40+][LDPC][SHORT-GI-20][SHORT-GI-40][TX-STBC][RX-STBC1][MAX-AMSDU-7935]\n"
	         "vht_capab=[MAX-MPDU-11454][RXLDPC][SHORT-GI-80][TX-STBC-2BY1][RX-STBC-1][MAX-A-MPDU-LEN-"
	         "EXP7]"
	         "[RX-ANTENNA-PATTERN][TX-ANTENNA-PATTERN]\n"
	         "ieee80211ac=1\nieee80211d=1\nieee80211h=1\nvht_oper_chwidth=1\nvht_oper_centr_freq_seg0_"
	         "idx=42\n"
	         "hw_mode=a\nbasic_rates=60 120 240\nchannel=36\nfrequency=5180\n"},
	        {"automatic at 80 MHz", "0",
	         "ht_capab=[HT40+][LDPC][SHORT-GI-20][SHORT-GI-40][TX-STBC][RX-STBC1][MAX-AMSDU-7935]\n"
	         "vht_capab=[MAX-MPDU-11454][RXLDPC][SHORT-GI-80][TX-STBC-2BY1][RX-STBC-1][MAX-A-MPDU-LEN-"
	         "EXP7]"
	         "[RX-ANTENNA-PATTERN][TX-ANTENNA-PATTERN]\n"
	         "ieee80211ac=1\nieee80211d=1\nieee80211h=1\nvht_oper_chwidth=1\nvht_oper_centr_freq_seg0_"
	         "idx=106\n"
	         "hw_mode=a\nbasic_rates=60 120 240\nchannel=100\nfrequency=5500\n"},
	};
	for (auto& c : cases) {
		// Changed on the same Radio: each run with `true` writes the file from the start, so
		// nothing of the case before remains.
		nvram_set("wlan0_channel", c.channel);
		ASSERT_EQ(setup_hostapd_bss("wlan0", true, 0), 0) << c.what;
		EXPECT_EQ(lines_between(r.conf(), "ht_capab=", "beacon_int="), c.lines) << c.what;
		EXPECT_THAT(r.conf(), HasSubstr("country_code=DE\n"));
		std::string name = c.what;
		for (char& ch : name)
			if (ch == ' ')
				ch = '_';
		keep_for_validator(name + ".conf", r.conf());
	}
	// A beacon interval below 100 is raised on a radio with virtual interfaces and a limit.
	nvram_set("wlan0_bcn", "50");
	// No virtual interface is set yet, so the 50 stays. Adding wlan0.1 below is the one change
	// that lifts it to 100.
	setup_hostapd_bss("wlan0", true, 0);
	EXPECT_THAT(r.conf(), HasSubstr("beacon_int=50\n"));
	nvram_set("wlan0_vifs", "wlan0.1");
	setup_hostapd_bss("wlan0", true, 0);
	EXPECT_THAT(r.conf(), HasSubstr("beacon_int=100\n"));
	// Brings back the default radio for the 2.4 GHz check that follows and keeps the variable out
	// of later tests.
	unsetenv("SERVICE_RADIOS");

	// A station on the main interface decides the channel: the radio starts on a placeholder.
	nvram_set("wlan0_channelbw", "20");
	nvram_set("wlan0.1_akm", "disabled");
	// `true` together with position 1 opens the file with a virtual interface in the lead.
	// wlan0_channel is still 0 from the last case, so channel 6 does not come from the settings.
	ASSERT_EQ(setup_hostapd_bss("wlan0", true, 1), 0);
	EXPECT_THAT(r.conf(), HasSubstr("channel=6\nfrequency=2437\n"));
	EXPECT_THAT(r.conf(), HasSubstr("\ninterface=wlan0.1\n"));
}
