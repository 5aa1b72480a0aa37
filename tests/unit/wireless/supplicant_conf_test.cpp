// The station file: personal, enterprise, open and WEP networks, mesh and ad-hoc forms, the
// certificate files, and networks left out for settings that would break the file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "fixture.h"
#include "platform/store/nvram.h"
#include "wireless/wireless.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Saves a generated file for checking outside the test, only when WIRELESS_FILES_OUT is set and
// not empty. The directory has to exist already, since ofstream does not create one.
void keep_for_validator(const std::string& name, const std::string& text)
{
	const char* dir = getenv("WIRELESS_FILES_OUT");
	if (dir && *dir)
		std::ofstream(std::string(dir) + "/" + name) << text;
}

std::string station_file() { return Fixture::file("/tmp/wlan0_wpa_supplicant.conf"); }

// The global lines as written for the personal and mesh cases, where ap_scan=1 comes before them
// or is absent. The other cases spell out their own start, because there ap_scan follows
// ctrl_interface.
const std::string kHead = "ctrl_interface=/var/run/wpa_supplicant\nfast_reauth=1\neapol_version=1\n";

} // namespace

// Compares the complete file for each kind of network, so line order, tabs and even the space
// after key_mgmt values count. A deliberate change to the writer's output means changing the
// expected text here too.
TEST(SupplicantConf, FilePerMethod)
{
	struct Case {
		// Labels failures and also becomes the saved file's name, so two cases must not share it.
		const char* what;
		// Applied after the common settings and able to replace them, as the wep case does by
		// turning wlan0_net_mode from "mixed" into "g-only".
		std::vector<std::pair<std::string, std::string>> settings;
		// Passed straight to setup_supplicant_ath9k. The mesh case leaves it false, since mesh is
		// chosen by wlan0_mode.
		bool adhoc;
		std::string file;
	};
	// Some values are derived, not copied. WEP keys count from 1 in the settings and from 0 in the
	// file, so wlan0_key1 with wlan0_key "1" becomes wep_key0 and wep_tx_keyidx=0. ieee80211w is 0
	// for psk2 but 2 for SAE. A width of 40 gives ht40=1 and HT40+, while the mesh case sets no
	// width and gets HT20. The g-only mode turns both HT and VHT off.
	std::vector<Case> cases = {
	        {"wpa2 personal",
	         {{"wlan0_akm", "psk2"}, {"wlan0_wpa_psk", "pw12345678"}},
	         false,
	         "ap_scan=1\n" + kHead +
	                 "network={\n\tdisable_ht40=1\n\tssid=\"home\"\n\tscan_ssid=1\n\tkey_mgmt=WPA-PSK "
	                 "\n\tieee80211w=0\n"
	                 "\tpairwise=CCMP\n\tgroup=CCMP TKIP\n\tproto=RSN\n\tpsk=\"pw12345678\"\n}\n"},
	        {"sae alone with a fixed access point",
	         {{"wlan0_akm", "psk3"},
	          {"wlan0_sae_key", "sae-secret"},
	          {"wlan0_bssid", "00:11:22:33:44:55"}},
	         false,
	         "ap_scan=1\n" + kHead +
	                 "sae_groups=19 20 "
	                 "21\nnetwork={\n\tdisable_ht40=1\n\tssid=\"home\"\n\tbssid=00:11:22:33:44:55\n"
	                 "\tscan_ssid=1\n\tkey_mgmt=SAE \n\tieee80211w=2\n\tpairwise=CCMP\n\tgroup=CCMP "
	                 "TKIP\n\tproto=RSN\n"
	                 "\tsae_password=\"sae-secret\"\n}\n"},
	        {"mesh with sae",
	         {{"wlan0_akm", "psk3"},
	          {"wlan0_sae_key", "sae-secret"},
	          {"wlan0_mode", "mesh"},
	          {"wlan0_channel", "2437"}},
	         false,
	         kHead + "sae_groups=19 20 "
	                 "21\nnetwork={\n\tdisable_ht40=1\n\tssid=\"home\"\n\tmode=5\n\tmesh_fwding=1\n"
	                 "\tfixed_freq=1\n\tfrequency=2437\n\thtmode=HT20\n\tkey_mgmt=SAE "
	                 "\n\tieee80211w=2\n\tnoscan=1\n"
	                 "\tpairwise=CCMP\n\tgroup=CCMP\n\tproto=RSN\n\tsae_password=\"sae-secret\"\n}\n"},
	        {"ad-hoc open at 40 MHz",
	         {{"wlan0_akm", "disabled"},
	          {"wlan0_channel", "2412"},
	          {"wlan0_channelbw", "40"},
	          {"wlan0_cellid", "02:00:00:00:00:01"}},
	         true,
	         "ctrl_interface=/var/run/"
	         "wpa_supplicant\nap_scan=2\nnetwork={\n\tssid=\"home\"\n\tmode=1\n\tfixed_freq=1\n"
	         "\tfrequency=2412\n\tht40=1\n\thtmode=HT40+\n\tbssid=02:00:00:00:00:01\n\tkey_mgmt=NONE\n}"
	         "\n"},
	        {"wep",
	         {{"wlan0_akm", "wep"},
	          {"wlan0_key1", "0123456789"},
	          {"wlan0_key", "1"},
	          {"wlan0_net_mode", "g-only"}},
	         false,
	         "ctrl_interface=/var/run/"
	         "wpa_supplicant\nap_scan=1\nnetwork={\n\tdisable_vht=1\n\tdisable_ht=1\n"
	         "\tssid=\"home\"\n\tscan_ssid=1\n\tkey_mgmt=NONE\nauth_alg=OPEN\nwep_key0=0123456789\nwep_"
	         "tx_keyidx=0\n}\n"},
	        {"peap without a CA",
	         {{"wlan0_akm", "peap wpa2"},
	          {"wlan0_peap8021xuser", "alice"},
	          {"wlan0_peap8021xpasswd", "pw"},
	          {"wlan0_peap8021xphase2", "auth=MSCHAPV2"}},
	         false,
	         "ctrl_interface=/var/run/"
	         "wpa_supplicant\nap_scan=1\nfast_reauth=1\neapol_version=1\nnetwork={\n"
	         "\tssid=\"home\"\n\tscan_ssid=1\n\tkey_mgmt=WPA-EAP "
	         "\n\tieee80211w=0\n\teap=PEAP\n\tidentity=\"alice\"\n"
	         "\tpassword=\"pw\"\n\tphase1=\"peapver=0\"\n\tphase2=\"auth=MSCHAPV2\"\n}\n"},
	        {"ttls with a CA and extra option",
	         {{"wlan0_akm", "ttls wpa2"},
	          {"wlan0_ttls8021xuser", "bob"},
	          {"wlan0_ttls8021xpasswd", "pw"},
	          {"wlan0_ttls8021xca", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n"},
	          {"wlan0_ttls8021xanon", "anon"},
	          {"wlan0_ttls8021xaddopt", "priority=5"}},
	         false,
	         "ctrl_interface=/var/run/"
	         "wpa_supplicant\nap_scan=1\nfast_reauth=1\neapol_version=1\nnetwork={\n"
	         "\tssid=\"home\"\n\tscan_ssid=1\n\tkey_mgmt=WPA-EAP "
	         "\n\tieee80211w=0\n\teap=TTLS\n\tidentity=\"bob\"\n"
	         "\tpassword=\"pw\"\n\tca_cert=\"/tmp/wlan0/"
	         "ca.pem\"\n\tanonymous_identity=\"anon\"\n\tpriority=5\n}\n"},
	        {"tls",
	         {{"wlan0_akm", "tls wpa2"},
	          {"wlan0_tls8021xuser", "carol"},
	          {"wlan0_tls8021xpasswd", "keypw"},
	          {"wlan0_tls8021xca", "CA"},
	          {"wlan0_tls8021xpem", "CERT"},
	          {"wlan0_tls8021xprv", "KEY"}},
	         false,
	         "ctrl_interface=/var/run/"
	         "wpa_supplicant\nap_scan=1\nfast_reauth=1\neapol_version=1\nnetwork={\n"
	         "\tssid=\"home\"\n\tscan_ssid=1\n\tkey_mgmt=WPA-EAP "
	         "\n\tieee80211w=0\n\teap=TLS\n\tidentity=\"carol\"\n"
	         "\tca_cert=\"/tmp/wlan0/ca.pem\"\n\tclient_cert=\"/tmp/wlan0/user.pem\"\n"
	         "\tprivate_key=\"/tmp/wlan0/"
	         "user.prv\"\n\tprivate_key_passwd=\"keypw\"\n\teapol_flags=3\n}\n"},
	        {"leap with 802.1x",
	         {{"wlan0_akm", "leap 802.1x"},
	          {"wlan0_leap8021xuser", "dave"},
	          {"wlan0_leap8021xpasswd", "pw"}},
	         false,
	         "ctrl_interface=/var/run/"
	         "wpa_supplicant\nap_scan=1\nfast_reauth=1\neapol_version=1\nnetwork={\n"
	         "\tssid=\"home\"\n\tscan_ssid=1\n\tkey_mgmt=IEEE8021X "
	         "\n\teap=LEAP\n\tauth_alg=LEAP\n\tproto=WPA RSN\n"
	         "\tidentity=\"dave\"\n\tpassword=\"pw\"\n}\n"},
	};
	for (auto& c : cases) {
		// A new fixture per case, so settings such as the WEP key are not carried into the next
		// one.
		Fixture fx({{"wlan0_ssid", "home"}, {"wlan0_crypto", "aes"}, {"wlan0_net_mode", "mixed"}});
		for (auto& [k, v] : c.settings)
			nvram_set(k, v);
		// A failed ASSERT leaves the whole test, so the cases after it do not run.
		ASSERT_EQ(setup_supplicant_ath9k("wlan0", c.adhoc), 0) << c.what;
		EXPECT_EQ(station_file(), c.file) << c.what;
		// The file holds passphrases and passwords in clear text, so only its owner may read it.
		EXPECT_EQ(Fixture::file_mode("/tmp/wlan0_wpa_supplicant.conf"), 0600) << c.what;
		std::string name = c.what;
		// Spaces and dots become underscores: "leap with 802.1x" is saved as leap_with_802_1x.sta.
		for (char& ch : name)
			if (ch == ' ' || ch == '.')
				ch = '_';
		keep_for_validator(name + ".sta", station_file());
	}
}

// The TLS material is written out from nvram, private key included, so the directory must be
// closed to other users and each file readable by its owner alone.
TEST(SupplicantConf, CertificatesArePrivate)
{
	Fixture fx({{"wlan0_akm", "tls wpa2"},
	            {"wlan0_tls8021xca", "CA"},
	            {"wlan0_tls8021xpem", "CERT"},
	            {"wlan0_tls8021xprv", "KEY"}});
	ASSERT_EQ(setup_supplicant_ath9k("wlan0", false), 0);
	EXPECT_EQ(Fixture::file_mode("/tmp/wlan0"), 0700);
	for (const char* f : {"ca.pem", "user.pem", "user.prv"})
		EXPECT_EQ(Fixture::file_mode(std::string("/tmp/wlan0/") + f), 0600) << f;
	// The setting reaches the file unchanged, with no newline added.
	EXPECT_EQ(Fixture::file("/tmp/wlan0/user.prv"), "KEY");
	// A PEAP network without a CA writes no certificate.
	Fixture fx2({{"wlan0_akm", "peap wpa2"}});
	setup_supplicant_ath9k("wlan0", false);
	EXPECT_THAT(station_file(), Not(HasSubstr("ca_cert")));
}

// Ranges in wlan0_scanlist are expanded to the channels the radio has, and single frequencies are
// taken as they are. Spaces, commas and semicolons all separate entries.
TEST(SupplicantConf, ScanListRangesOverTheRadiosChannels)
{
	Fixture fx({{"wlan0_akm", "psk2"},
	            {"wlan0_wpa_psk", "pw12345678"},
	            {"wlan0_scanlist", "2412-2437;2462,5180"}});
	FakeBoard board(fx);
	board.file("/sys/class/ieee80211/phy0/index", "0\n");
	// A value inherited from the environment of whoever runs the tests must not influence this
	// one.
	unsetenv("SERVICE_RADIOS");
	setup_supplicant_ath9k("wlan0", false);
	// 2412-2437 expands in 5 MHz steps to six frequencies; 2462 and 5180 follow as single entries,
	// eight in all, in the order of the list.
	EXPECT_THAT(station_file(), HasSubstr("\tscan_freq=2412 2417 2422 2427 2432 2437 2462 5180\n"));
	nvram_set("wlan0_scanlist", "2412-2412 2437-2440");
	setup_supplicant_ath9k("wlan0", false);
	// A range with equal ends yields nothing, and neither does 2437-2440, which stops short of the
	// next channel at 2442. With no frequency left, the whole line is dropped instead of being
	// written with an empty value.
	EXPECT_THAT(station_file(), Not(HasSubstr("scan_freq")));
}

// A CR or LF in any value would add a directive (a closing brace and update_config=1, or a
// global that loads a module): the network is left out and no file is written.
TEST(SupplicantConf, HostileValuesLeaveTheNetworkOut)
{
	// akm picks a method that uses the setting named by key; a value the chosen method does not
	// read would not exercise the check. The rows cover LF, CR LF and a lone CR, in personal, SAE
	// and enterprise settings.
	struct Case {
		const char* akm;
		const char* key;
		const char* value;
	} cases[] = {
	        {"psk2", "wlan0_ssid", "x\"\n}\nupdate_config=1\nnetwork={\n\tssid=\"y"},
	        {"psk2", "wlan0_wpa_psk", "pw123456\"\r\n}\nupdate_config=1"},
	        {"psk3", "wlan0_sae_key", "k\n}\npkcs11_module_path=/tmp/evil.so"},
	        {"peap wpa2", "wlan0_peap8021xuser", "alice\"\n}\nupdate_config=1"},
	        {"peap wpa2", "wlan0_peap8021xpasswd", "pw\r"},
	        {"tls wpa2", "wlan0_tls8021xpasswd", "pw\n\topensc_engine_path=/tmp/evil.so"},
	        {"ttls wpa2", "wlan0_ttls8021xphase2", "auth=PAP\"\n}"},
	        {"ttls wpa2", "wlan0_ttls8021xanon", "a\nb"},
	};
	for (const auto& c : cases) {
		// The case's own pair comes last because wlan0_ssid and wlan0_wpa_psk are already set
		// above it, and the test depends on the later value winning.
		Fixture fx({{"wlan0_ssid", "home"},
		            {"wlan0_crypto", "aes"},
		            {"wlan0_wpa_psk", "pw12345678"},
		            {"wlan0_akm", c.akm},
		            {c.key, c.value}});
		EXPECT_EQ(setup_supplicant_ath9k("wlan0", false), -1) << c.key;
		EXPECT_FALSE(Fixture::exists("/tmp/wlan0_wpa_supplicant.conf")) << c.key;
		// The refusal must also be explained in the log, so a user can tell why the network is
		// missing.
		EXPECT_THAT(fx.logged(), testing::Contains(HasSubstr("line break"))) << c.key;
	}
	// Quotes and braces inside one line stay one value.
	Fixture fx({{"wlan0_ssid", "a\"b}c"},
	            {"wlan0_akm", "psk2"},
	            {"wlan0_wpa_psk", "p}\"w{12345"},
	            {"wlan0_crypto", "aes"}});
	ASSERT_EQ(setup_supplicant_ath9k("wlan0", false), 0);
	// The value goes between the outer quotes without escaping, so a"b}c is written as
	// ssid="a"b}c". Only line breaks cause a refusal, since the file is read line by line.
	EXPECT_THAT(station_file(), HasSubstr("\tssid=\"a\"b}c\"\n"));
	keep_for_validator("quotes.sta", station_file());
}

TEST(SupplicantConf, NetworksTheSupplicantWouldRefuse)
{
	// An EAP method with no key management would write an empty key_mgmt=.
	Fixture fx({{"wlan0_akm", "peap"}, {"wlan0_ssid", "home"}});
	// The same method is accepted as "peap wpa2" in FilePerMethod; it is the second word that
	// supplies WPA-EAP.
	EXPECT_EQ(setup_supplicant_ath9k("wlan0", false), -1);
	EXPECT_FALSE(Fixture::exists("/tmp/wlan0_wpa_supplicant.conf"));
	EXPECT_THAT(fx.logged(), testing::Contains(HasSubstr("key management")));
	// WEP without a key index.
	Fixture fx2({{"wlan0_akm", "wep"}, {"wlan0_key1", "0123456789"}});
	// A key is stored in wlan0_key1, but wlan0_key, which selects the one to transmit with, is
	// unset.
	EXPECT_EQ(setup_supplicant_ath9k("wlan0", false), -1);
	// A key list of none of the handled words writes no file.
	Fixture fx3({{"wlan0_akm", "bogus"}});
	EXPECT_EQ(setup_supplicant_ath9k("wlan0", false), -1);
	EXPECT_FALSE(Fixture::exists("/tmp/wlan0_wpa_supplicant.conf"));
}

// Runs the command as a program with arguments: its own name, the interface, then an optional
// SSID. It checks both the file written for ath0 and the command line that starts wpa_supplicant.
// The name "../x" is refused; interface names become part of paths such as
// /tmp/ath0_wpa_supplicant.conf, where a slash would lead to another directory.
TEST(SupplicantService, LegacyInterfaceFileAndLaunch)
{
	struct Case {
		std::vector<std::string> args;
		int status;
		// Only the last entry is compared, so other commands may come before the launch. An empty
		// list means wpa_supplicant must not be started.
		std::vector<std::string> recorded; // the supplicant's line last
	} cases[] = {
	        {{"supplicant"}, 1, {}}, // no interface: refused, nothing read past the arguments
	        {{"supplicant", "ath0"},
	         0,
	         {"wpa_supplicant -P /var/run/ath0_wpa_supplicant.pid -B -Dwext -iath0 -c "
	          "/tmp/ath0_wpa_supplicant.conf"}},
	        {{"supplicant", "ath0", "other net"},
	         0,
	         {"wpa_supplicant -P /var/run/ath0_wpa_supplicant.pid -B -Dwext -iath0 -c "
	          "/tmp/ath0_wpa_supplicant.conf"}},
	        {{"supplicant", "../x"}, 1, {}},
	};
	for (auto& c : cases) {
		Fixture fx({{"ath0_akm", "psk2"},
		            {"ath0_wpa_psk", "pw12345678"},
		            {"ath0_ssid", "home"},
		            {"ath0_crypto", "aes"}});
		MainRun run = run_main(main_supplicant, c.args);
		EXPECT_EQ(run.status, c.status) << c.args.size();
		auto rec = fx.recorded();
		if (c.recorded.empty()) {
			// Other commands are tolerated after a refusal; just the launch is ruled out.
			EXPECT_THAT(rec, testing::Not(testing::Contains(HasSubstr("wpa_supplicant"))))
			        << c.args.size();
			continue;
		}
		// Calling back() on an empty vector is undefined, so the test has to stop here when
		// nothing was recorded.
		ASSERT_FALSE(rec.empty());
		EXPECT_EQ(rec.back(), c.recorded.back());
		// A third argument replaces the stored SSID: "other net" is expected in the file although
		// ath0_ssid is "home".
		std::string ssid = c.args.size() > 2 ? c.args[2] : "home";
		// Differs from the wlan0 file for the same psk2 settings: there is no disable_ht40 line,
		// and ap_scan comes after ctrl_interface.
		EXPECT_EQ(Fixture::file("/tmp/ath0_wpa_supplicant.conf"),
		          "ctrl_interface=/var/run/"
		          "wpa_supplicant\nap_scan=1\nfast_reauth=1\neapol_version=1\nnetwork={\n"
		          "\tssid=\"" +
		                  ssid +
		                  "\"\n\tscan_ssid=1\n\tkey_mgmt=WPA-PSK "
		                  "\n\tieee80211w=0\n\tpairwise=CCMP\n\tgroup=CCMP TKIP\n"
		                  "\tproto=RSN\n\tpsk=\"pw12345678\"\n}\n");
	}
	// A bridged WDS station joins its bridge; enterprise networks join the LAN's.
	Fixture fx({{"ath0_akm", "peap wpa2"},
	            {"ath0_mode", "wdssta"},
	            {"ath0_bridged", "1"},
	            {"lan_ifname", "br0"},
	            {"ath0_wpa_debug", "2"}});
	ASSERT_EQ(run_main(main_supplicant, {"supplicant", "ath0"}).status, 0);
	auto rec = fx.recorded();
	// Guards the size() - 2 index below, which would wrap round to a huge number with fewer than
	// two entries.
	ASSERT_GE(rec.size(), 2u);
	// The position matters: the driver setting has to be made immediately before the supplicant is
	// launched.
	EXPECT_EQ(rec[rec.size() - 2], "iwpriv ath0 hostroaming 2");
	// The debug level of 2 shows up as two d letters joined to -B, and the bridge is passed with
	// -b; the earlier cases, without these settings, have a bare -B and no bridge.
	EXPECT_EQ(rec.back(), "wpa_supplicant -P /var/run/ath0_wpa_supplicant.pid -b br0 -Bdd -Dwext -iath0 "
	                      "-c /tmp/ath0_wpa_supplicant.conf");
}
