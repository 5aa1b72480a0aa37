// The small daemons: each file compared whole, the launch lines in order, the stops, and the
// values that must not reach a file or a command.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixture.h"
#include "platform/store/nvram.h"
#include "platform/system/files.h"
#include "services/services.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The recorded lines that start with one of the prefixes, in order.
std::vector<std::string> lines_of(const Fixture& fx, std::initializer_list<const char*> prefixes)
{
	// Keeps the recorded order across the prefixes, so a test can check how commands of different
	// programs follow one another.
	std::vector<std::string> out;
	for (const auto& l : fx.recorded())
		for (const char* p : prefixes)
			if (l.rfind(p, 0) == 0) {
				out.push_back(l);
				// Without this a line that starts with two of the prefixes would be listed twice.
				break;
			}
	return out;
}

TEST(Snmp, FileFromTheSetSettings)
{
	// The second community carries a line break and a directive of its own. It is left out with a
	// message that names the setting, and the rest of the file is still written.
	Fixture fx({{"snmpd_enable", "1"},
	            {"snmpd_rocommunity", "public"},
	            {"snmpd_rwcommunity", "x\nextend evil /bin/sh -c id"}});
	testing::internal::CaptureStderr();
	start_snmp();
	EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("snmpd_rwcommunity"));
	EXPECT_EQ(Fixture::file("/tmp/snmpd.conf"),
	          "rocommunity public\nsysservices 9\npass_persist .1.3.6.1.4.1.2021.255 /etc/wl_snmpd.sh\n");
	// The community string works as a password, so only the owner may read the file.
	EXPECT_EQ(Fixture::file_mode("/tmp/snmpd.conf"), 0600);
	EXPECT_THAT(fx.recorded(), Contains("snmpd -c /tmp/snmpd.conf"));
}

TEST(Snmp, TheUsersOwnFileIsNeverWrittenOver)
{
	// A community is set as well, so there would be something to generate; the file under
	// /jffs/etc still wins and is the one passed to -c.
	Fixture fx({{"snmpd_enable", "1"}, {"snmpd_rocommunity", "public"}});
	ASSERT_EQ(mkdir_p("/jffs/etc", 0755), 0);
	ASSERT_EQ(write_file_mode("/jffs/etc/snmpd.conf", "rocommunity mine\n", 0600), 0);
	start_snmp();
	EXPECT_EQ(Fixture::file("/jffs/etc/snmpd.conf"), "rocommunity mine\n");
	EXPECT_THAT(fx.recorded(), Contains("snmpd -c /jffs/etc/snmpd.conf"));
}

TEST(Privoxy, ConfigurationAndTransparentRules)
{
	// Sets both the redirect to the proxy and an exclusion list, so that the four nat rules are
	// produced.
	Fixture fx({{"privoxy_enable", "1"},
	            {"privoxy_transp_enable", "1"},
	            {"lan_ipaddr", "192.168.1.1"},
	            {"lan_netmask", "255.255.255.0"},
	            {"http_lanport", "80"},
	            {"wan_proto", "static"},
	            {"wan_ifname", "ixp1"},
	            {"wan_ipaddr", "198.51.100.7"},
	            {"wanup", "1"},
	            {"privoxy_transp_exclude", "192.168.1.5,192.168.1.64/26"},
	            {"privoxy_maxclient", "64"},
	            {"privoxy_whitel", "example.net\n"}});
	start_privoxy();
	std::string conf = Fixture::file("/tmp/privoxy.conf");
	// With the transparent mode on, the actions file is named by its full path under /tmp; the
	// plain mode in the next test uses the bare name.
	EXPECT_THAT(conf, HasSubstr("actionsfile /tmp/user.action\n"));
	EXPECT_THAT(conf, HasSubstr("listen-address  192.168.1.1:8118\ntoggle  1\n"));
	EXPECT_THAT(conf, HasSubstr("accept-intercepted-requests 1\n"));
	EXPECT_THAT(conf, HasSubstr("max-client-connections 64\n"));
	EXPECT_THAT(Fixture::file("/tmp/user.action"), testing::EndsWith("{ -block }\nexample.net\n"));
	// Each rule is deleted before it is inserted, so a repeated start does not pile up copies.
	// Since -I puts a rule at the head of the chain, the order is reversed when packets are
	// matched: excluded clients first, then the router's own address, then LAN access to the
	// router's pages, and the redirect to port 8118 last.
	EXPECT_THAT(lines_of(fx, {"iptables -t nat"}),
	            ElementsAre("iptables -t nat -D PREROUTING -p tcp '!' -d 198.51.100.7 --dport 80 -j DNAT "
	                        "--to 192.168.1.1:8118",
	                        "iptables -t nat -I PREROUTING -p tcp '!' -d 198.51.100.7 --dport 80 -j DNAT "
	                        "--to 192.168.1.1:8118",
	                        "iptables -t nat -D PREROUTING -p tcp -s 192.168.1.1/255.255.255.0 -d "
	                        "192.168.1.1 --dport 80 -j ACCEPT",
	                        "iptables -t nat -I PREROUTING -p tcp -s 192.168.1.1/255.255.255.0 -d "
	                        "192.168.1.1 --dport 80 -j ACCEPT",
	                        "iptables -t nat -D PREROUTING -p tcp -s 192.168.1.1 -d 192.168.1.1 --dport "
	                        "80 -j DROP",
	                        "iptables -t nat -I PREROUTING -p tcp -s 192.168.1.1 -d 192.168.1.1 --dport "
	                        "80 -j DROP",
	                        "iptables -t nat -D PREROUTING -p tcp -s 192.168.1.5,192.168.1.64/26 --dport "
	                        "80 -j ACCEPT",
	                        "iptables -t nat -I PREROUTING -p tcp -s 192.168.1.5,192.168.1.64/26 --dport "
	                        "80 -j ACCEPT"));
	EXPECT_THAT(fx.recorded(), Contains("privoxy /tmp/privoxy.conf"));
}

TEST(Privoxy, PlainModeAndHostileExclusion)
{
	// The transparent mode is not set, so no iptables command may appear at the start. The
	// exclusion holds blanks and would turn into further arguments of the rule.
	Fixture fx({{"privoxy_enable", "1"},
	            {"lan_ipaddr", "192.168.1.1"},
	            {"privoxy_transp_exclude", "1.2.3.4 -j DROP"}});
	start_privoxy();
	EXPECT_THAT(Fixture::file("/tmp/privoxy.conf"), HasSubstr("actionsfile user.action\n"));
	EXPECT_THAT(Fixture::file("/tmp/privoxy.conf"), HasSubstr("accept-intercepted-requests 0\n"));
	EXPECT_THAT(lines_of(fx, {"iptables"}), testing::IsEmpty());
	// Drops what the start recorded so that the loop below sees the stop's commands only.
	fx.clear_records();
	nvram_set("lan_netmask", "255.255.255.0");
	nvram_set("http_lanport", "80");
	stop_privoxy();
	// The stop takes every redirect rule away whatever the mode; the hostile exclusion is not one.
	for (const auto& l : lines_of(fx, {"iptables"})) {
		EXPECT_THAT(l, HasSubstr(" -D PREROUTING"));
		EXPECT_THAT(l, Not(HasSubstr("1.2.3.4")));
	}
}

TEST(Ipvs, ServicesTargetsAndTheDaemon)
{
	// An ipvs entry is name, address, port, scheduler and protocol; an ipvstarget entry is a
	// service's name, address, port, weight and a last field that chooses -m for 1 and -g for 0.
	// "bad>lan" is too short and the target "none" matches no service, so neither leaves a
	// command.
	Fixture fx({{"ipvs", "web>lan>0>rr>tcp phone>10.0.0.9>5060>wlc>sip dns>wan>53>rr>udp bad>lan"},
	            {"ipvstarget",
	             "web>192.168.1.10>80>3>1 phone>192.168.1.20>5060>>0 none>192.168.1.30>80>1>1"},
	            {"lan_ipaddr", "192.168.1.1"},
	            {"lan_ifname", "br0"},
	            {"wan_proto", "static"},
	            {"wan_ifname", "ixp1"},
	            {"wan_ipaddr", "198.51.100.7"},
	            {"wanup", "1"}});
	start_ipvs();
	EXPECT_THAT(lines_of(fx, {"ipvsadm", "iptables", "insmod"}),
	            ElementsAre("insmod libcrc32c", "insmod ipv6", "insmod ip_vs", "insmod ip_ftp",
	                        "insmod ip_pe_sip", "ipvsadm -C", "insmod ip_vs_rr",
	                        "ipvsadm -A -t 192.168.1.1:0 -s rr -p", "insmod ip_vs_wlc",
	                        "insmod nf_conntrack_sip", "insmod ip_vs_pe_sip",
	                        "ipvsadm -A -u 10.0.0.9:5060 -p 60 -M 0.0.0.0 -o --pe sip -s wlc",
	                        "insmod ip_vs_rr",
	                        "iptables -I INPUT -p udp --dport 53 -d 198.51.100.7/32 -j ACCEPT",
	                        "ipvsadm -A -u 198.51.100.7:53 -s rr",
	                        "ipvsadm -a -t 192.168.1.1:0 -r 192.168.1.10:80 -m -w 3",
	                        "ipvsadm -a -t 10.0.0.9:5060 -r 192.168.1.20:5060 -g",
	                        "ipvsadm --start-daemon master --mcast-interface br0"));
}

TEST(Ipvs, NothingWithoutBothLists)
{
	// One service without a target list: not even the modules are loaded.
	Fixture fx({{"ipvs", "web>lan>0>rr>tcp"}});
	start_ipvs();
	EXPECT_THAT(lines_of(fx, {"ipvsadm", "insmod"}), testing::IsEmpty());
}

TEST(SmallDaemons, LaunchLinesAndStops)
{
	Fixture fx({{"wan_proto", "static"},
	            {"wan_ifname", "ixp1"},
	            {"upnp_enable", "1"},
	            {"lltd_enabled", "1"},
	            {"lan_ifname", "br0"},
	            {"wol_enable", "1"},
	            {"vncr_enable", "1"}});
	// No daemon to signal: it is launched. (A running one, signalled, is the recorded default.)
	fx.script_results("killall -USR1 upnp 1\n");
	start_upnp();
	start_lltd();
	start_wol();
	start_vncrepeater();
	// A copy taken before clear_records, so the start's commands can be checked together.
	auto rec = fx.recorded();
	for (const char* l : {"upnp -D -W ixp1", "lld2d br0", "wol",
	                      "iptables -I INPUT -p tcp -i ixp1 --dport 5900 -j ACCEPT",
	                      "iptables -I INPUT -p tcp -i ixp1 --dport 5500 -j ACCEPT",
	                      "sh -c 'repeater /tmp/vncrepeater.ini&'"})
		EXPECT_THAT(rec, Contains(l));
	// viewerport and serverport are the two ports opened in INPUT above; a change of one needs the
	// same change in the rules.
	EXPECT_EQ(Fixture::file("/tmp/vncrepeater.ini"),
	          "[general]\nviewerport=5900\nserverport=5500\nownipaddress=0.0.0.0\nmaxsessions="
	          "100\nrunasuser=root\n"
	          "allowedmodes=3\nlogginglevel=1\n[mode1]\nallowedmode1serverport=0\nrequirelistedserver=0\n"
	          "srvListAllow0=0.0.0.0\n[mode2]\nrequirelistedid=0\n[eventinterface]\nuseeventinterface="
	          "false\n");
	fx.clear_records();
	stop_vncrepeater();
	EXPECT_THAT(fx.recorded(), Contains("iptables -D INPUT -p tcp -i ixp1 --dport 5900 -j ACCEPT"));
	// Back to the default result, where killall succeeds: the running daemon gets the signal and
	// is not launched a second time.
	fx.script_results("");
	fx.clear_records();
	start_upnp();
	EXPECT_THAT(fx.recorded(), ElementsAre("killall -USR1 upnp"));
	// Without a WAN there is neither a signal nor a launch.
	nvram_set("wan_proto", "disabled");
	fx.clear_records();
	start_upnp();
	EXPECT_THAT(fx.recorded(), testing::IsEmpty());
}

TEST(Speedchecker, IdentifiersOnceAndAServerNeeded)
{
	// No server is set for the first start, which still creates both identifiers but does not
	// launch scc.
	Fixture fx({{"speedchecker_enable", "1"}});
	start_speedchecker();
	std::string id = nvram_safe_get("speedchecker_uuid");
	// The text form of a UUID is 32 hex digits and 4 hyphens, 36 characters.
	EXPECT_EQ(id.size(), 36u);
	EXPECT_NE(nvram_safe_get("speedchecker_uuid2"), id);
	EXPECT_THAT(fx.recorded(), Not(Contains("scc")));
	nvram_set("speedchecker_server", "speed.example.net");
	// The second start has a server and launches, and it must keep the stored identifier and not
	// draw a new one.
	start_speedchecker();
	EXPECT_EQ(nvram_safe_get("speedchecker_uuid"), id);
	EXPECT_THAT(fx.recorded(), Contains("scc"));
}

} // namespace
