// The hotspot gateway: its file and hooks in the free and the hosted mode, compared whole; the
// hosted mode's first start (its presets, the remote key and the registration); the checks on
// values that reach the files; the MD5 digest the remote key is made from.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fixture.h"
#include "platform/store/nvram.h"
#include "platform/system/crypt.h"
#include "platform/system/text.h"
#include "services/services.h"

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

const Settings kWan = {{"wan_proto", "static"}, {"wan_ifname", "ixp1"}, {"wan_ipaddr", "198.51.100.7"},
                       {"wanup", "1"},          {"log_level", "0"},     {"lan_hwaddr", "00:11:22:33:44:55"}};

void apply(const Settings& s)
{
	for (const auto& [k, v] : s)
		nvram_set(k, v);
}

// Two lower-case digits per byte, leading zero kept, so 16 bytes always give 32 characters, as in
// the table of digests.
std::string hex(const std::array<unsigned char, 16>& d)
{
	std::string s;
	for (unsigned char c : d)
		s += strprintf("%02x", c);
	return s;
}

TEST(Md5, KnownDigests)
{
	// The lengths sit around the padding of MD5, which adds one byte and an 8-byte length and
	// fills up to 64. 55 + 9 = 64 still fits one block, 56 needs a second, 64 fills a block and
	// leaves the padding to another, and the 80 digits spread their text over two.
	struct Case {
		std::string text;
		const char* digest;
	} cases[] = {
	        {"", "d41d8cd98f00b204e9800998ecf8427e"},
	        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
	        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
	        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
	        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
	        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
	        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
	         "57edf4a22be3c955ac49da2e2107b67a"},
	};
	for (const auto& c : cases)
		EXPECT_EQ(hex(md5_digest(c.text)), c.digest) << c.text.size();
}

TEST(Chilli, FreeModeFileHooksAndLaunch)
{
	Fixture fx;
	apply(kWan);
	// Of the user list only alice and carol can be written: "nobody" has no "=" and "bob:x" holds
	// the separator of the users file. The additional text ends in a carriage return and line feed
	// to show that the former is removed.
	apply({{"chilli_enable", "1"},
	       {"chilli_interface", "wlan0"},
	       {"chilli_radius", "10.0.0.5"},
	       {"chilli_backup", "10.0.0.6"},
	       {"chilli_pass", "s3cret"},
	       {"chilli_url", "https://portal.example/login"},
	       {"chilli_dns1", "9.9.9.9"},
	       {"sv_localdns", "192.168.1.1"},
	       {"chilli_uamanydns", "0"},
	       {"chilli_uamdomain", "a.example b.example"},
	       {"chilli_net", "192.168.182.0/24"},
	       {"chilli_macauth", "1"},
	       {"fon_userlist", "alice=pw1 nobody bob:x=pw2 carol=pw3"},
	       {"chilli_additional", "swapoctets\r\n"},
	       {"chilli_macpasswd_default", "password"}});
	start_chilli();
	// A list value becomes one line per entry (two uamdomain lines), a switch at "0" leaves no
	// line (uamanydns), and the administrator's additional text comes last.
	EXPECT_EQ(Fixture::file("/tmp/chilli/chilli.conf"),
	          "ipup /tmp/chilli/ip-up.sh\nipdown /tmp/chilli/ip-down.sh\nradiusserver1 10.0.0.5\n"
	          "radiusserver2 10.0.0.6\nradiussecret s3cret\ndhcpif wlan0\n"
	          "uamserver https://portal.example/login\nlocalusers /tmp/chilli/fonusers.local\n"
	          "dns1 9.9.9.9\ndns2 192.168.1.1\nuamdomain a.example\nuamdomain b.example\n"
	          "net 192.168.182.0/24\nmacauth\nmacpasswd password\nswapoctets\n");
	// The start also stores the text without its carriage return, so nvram and file agree
	// afterwards.
	EXPECT_EQ(nvram_safe_get("chilli_additional"), "swapoctets\n");
	EXPECT_EQ(Fixture::file("/tmp/chilli/fonusers.local"), "alice:pw1\ncarol:pw3\n");
	// One file holds the RADIUS secret, the other the users' passwords in plain text.
	for (const char* f : {"/tmp/chilli/chilli.conf", "/tmp/chilli/fonusers.local"})
		EXPECT_EQ(Fixture::file_mode(f), 0600) << f;
	EXPECT_EQ(Fixture::file_mode("/tmp/chilli"), 0700);
	// Each rule is deleted before it is inserted, so running the hook again leaves one copy. $DEV,
	// $NET and $MASK stay for the shell to expand when the hook runs, while wlan0, ixp1 and the
	// address are filled in when the file is written. The drop line takes packets on wlan0 whose
	// source is outside the hotspot's network.
	EXPECT_EQ(
	        Fixture::file("/tmp/chilli/ip-up.sh"),
	        "#!/bin/sh\n"
	        "iptables -D INPUT -i \"$DEV\" -j ACCEPT\niptables -D FORWARD -i \"$DEV\" -j ACCEPT\n"
	        "iptables -D FORWARD -o \"$DEV\" -j ACCEPT\n"
	        "iptables -I INPUT -i \"$DEV\" -j ACCEPT\niptables -I FORWARD -i \"$DEV\" -j ACCEPT\n"
	        "iptables -I FORWARD -o \"$DEV\" -j ACCEPT\n"
	        "iptables -t filter -D INPUT -i wlan0 ! -s \"$NET/$MASK\" -j DROP\n"
	        "iptables -t filter -I INPUT -i wlan0 ! -s \"$NET/$MASK\" -j DROP\n"
	        "iptables -t nat -D POSTROUTING -o ixp1 -s \"$NET/$MASK\" -j SNAT --to-source=198.51.100.7\n"
	        "iptables -t nat -I POSTROUTING -o ixp1 -s \"$NET/$MASK\" -j SNAT --to-source=198.51.100.7\n"
	        "echo 1 > /proc/sys/net/ipv4/conf/wlan0/rp_filter\n");
	// Every rule that ip-up.sh inserts has its delete here with the same arguments; iptables finds
	// a rule by its full text, so a change to one hook must be made in both.
	EXPECT_EQ(Fixture::file("/tmp/chilli/ip-down.sh"),
	          "#!/bin/sh\n"
	          "iptables -D INPUT -i \"$DEV\" -j ACCEPT\niptables -D FORWARD -i \"$DEV\" -j ACCEPT\n"
	          "iptables -D FORWARD -o \"$DEV\" -j ACCEPT\n"
	          "iptables -t filter -D INPUT -i wlan0 ! -s \"$NET/$MASK\" -j DROP\n"
	          "iptables -t nat -D POSTROUTING -o ixp1 -s \"$NET/$MASK\" -j SNAT "
	          "--to-source=198.51.100.7\n");
	EXPECT_EQ(Fixture::file_mode("/tmp/chilli/ip-up.sh"), 0700);
	EXPECT_THAT(fx.recorded(),
	            Contains("chilli --statedir=/var/run/chilli1 --pidfile=/var/run/chilli1/chilli.pid "
	                     "-c /tmp/chilli/chilli.conf"));
}

TEST(Chilli, HostedModeFirstStart)
{
	Fixture fx;
	apply(kWan);
	// chilli_enable is left unset, as the hosted mode has to switch it on itself. The wireless
	// address ends in 66 and the LAN address in 55, so a mix-up of the two would show in the key
	// or in the registration.
	apply({{"hotss_enable", "1"},
	       {"hotss_interface", "wlan0"},
	       {"hotss_operatorid", "op1"},
	       {"hotss_locationid", "7"},
	       {"wl0_hwaddr", "00:11:22:33:44:66"},
	       {"wan_get_dns", "203.0.113.53"},
	       {"hotss_uamsecret", "abcdefghi"},
	       {"hotss_register_host", "reg.example.net"},
	       {"hotss_radius1", "r1.example.net"},
	       {"hotss_radius2", "r2.example.net"},
	       {"hotss_login_host", "login.example.net"},
	       {"hotss_domain", "key.example.net"},
	       {"hotss_ssid_prefix", "HotSpot"},
	       {"hotss_garden_hosts", "pay.example.net"}});
	start_chilli();
	// Switched on by the hosted mode only now: this start's hooks carry no drop line.
	EXPECT_THAT(Fixture::file("/tmp/chilli/ip-up.sh"), Not(HasSubstr("! -s")));
	// The "0" in chilli_def_enable marks that the hosted mode switched chilli_enable on.
	// HostedModeSwitchedOffTakesBackItsFreeMode starts from this pair of values.
	EXPECT_EQ(nvram_safe_get("chilli_enable"), "1");
	EXPECT_EQ(nvram_safe_get("chilli_def_enable"), "0");
	EXPECT_EQ(nvram_safe_get("wl0_ssid"), "HotSpot-op1_7");
	std::string key = nvram_safe_get("hotss_remotekey");
	// The digest is taken of the address as text, colons included, not of its six bytes.
	auto d = md5_digest("00:11:22:33:44:55");
	std::string want;
	// Neighbouring bytes are added, so seven bytes give six sums, each cut to two digits: 200 +
	// 155 = 355 gives "55", 3 + 4 gives "07". The padding keeps the key at 12 digits.
	for (int i = 0; i < 6; i++)
		want += strprintf("%02d", (d[i] + d[i + 1]) % 100);
	EXPECT_EQ(key, want);
	// The address is sent with dashes for colons. The quotes keep the shell from taking each "&"
	// as the end of a command, and "--" keeps wget from reading the address as an option.
	EXPECT_THAT(fx.recorded(), Contains("/usr/bin/wget -q -O /dev/null -- "
	                                    "'https://reg.example.net/up.php?mac=00-11-22-33-44-66"
	                                    "&operator=op1&location=7&remotekey=" +
	                                    key + "'"));
	// One setting, hotss_uamsecret, fills both radiussecret and uamsecret, and the login host is
	// also let through before login, next to the garden host.
	EXPECT_EQ(Fixture::file("/tmp/chilli/hotss.conf"),
	          "ipup /tmp/chilli/ip-up.sh\nipdown /tmp/chilli/ip-down.sh\nradiusserver1 r1.example.net\n"
	          "radiusserver2 r2.example.net\nradiussecret abcdefghi\ndhcpif wlan0\n"
	          "uamserver https://login.example.net/customer/hotspotlogin.php\ndns1 203.0.113.53\n"
	          "uamsecret abcdefghi\nuamanydns\nradiusnasid op1_7\n"
	          "uamhomepage https://login.example.net/customer/index.php?operator=op1&location=7\n"
	          "coaport 3799\ncoanoipcheck\ndomain key.example.net\nuamallowed login.example.net\n"
	          "uamallowed pay.example.net\ninterval 300\n");
	EXPECT_EQ(Fixture::file_mode("/tmp/chilli/hotss.conf"), 0600);
	EXPECT_THAT(fx.recorded(),
	            Contains("chilli --statedir=/var/run/chilli1 --pidfile=/var/run/chilli1/chilli.pid "
	                     "-c /tmp/chilli/hotss.conf"));

	// The next start knows both modes are on and drops what does not come from the hotspot.
	fx.clear_records();
	start_chilli();
	EXPECT_THAT(Fixture::file("/tmp/chilli/ip-up.sh"),
	            HasSubstr("-I INPUT -i wlan0 ! -s \"$NET/$MASK\" -j DROP\n"));
	// The records were cleared after the first start, so a wget here could only be a second
	// registration.
	EXPECT_THAT(fx.recorded(), Not(Contains(HasSubstr("wget"))));
}

TEST(Chilli, HostileValuesAndRegistration)
{
	Fixture fx;
	apply(kWan);
	// Each odd value is bound for a different place: the interface for the hook scripts, the
	// operator for the registration address, the secret for the configuration. The registration
	// host itself is usable, so it is not what holds the wget back.
	apply({{"hotss_enable", "1"},
	       {"hotss_interface", "wlan0;reboot"},
	       {"hotss_operatorid", "op1&x=$(reboot)"},
	       {"hotss_locationid", "7"},
	       {"wl0_hwaddr", "00:11:22:33:44:66"},
	       {"hotss_register_host", "reg.example.net"},
	       {"hotss_uamsecret", "a\nipup /tmp/evil"}});
	testing::internal::CaptureStderr();
	start_chilli();
	EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("left out"));
	EXPECT_THAT(fx.recorded(), Not(Contains(HasSubstr("wget"))));
	std::string conf = Fixture::file("/tmp/chilli/hotss.conf");
	// The text after the line break would have been a directive of its own, naming another script
	// to run.
	EXPECT_THAT(conf, Not(HasSubstr("/tmp/evil")));
	EXPECT_THAT(Fixture::file("/tmp/chilli/ip-up.sh"), Not(HasSubstr("reboot")));
}

TEST(Chilli, HostedModeSwitchedOffTakesBackItsFreeMode)
{
	// The state a hosted mode leaves behind once its own switch is off. chilli_enable is still "1"
	// on entry, so the start must take it back before it decides whether to launch.
	Fixture fx({{"chilli_enable", "1"}, {"chilli_def_enable", "0"}, {"hotss_enable", "0"}});
	start_chilli();
	EXPECT_EQ(nvram_safe_get("chilli_enable"), "0");
	EXPECT_FALSE(nvram_exists("chilli_def_enable"));
	EXPECT_FALSE(Fixture::exists("/tmp/chilli/chilli.conf"));
	EXPECT_THAT(fx.recorded(), Not(Contains(HasSubstr("chilli --statedir"))));
}

} // namespace
