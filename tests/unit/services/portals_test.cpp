// The captive portals: wifidog's file line by line and its firewall opening; the splash
// gateway's file, its launch script and the firewall loads around its start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fixture.h"
#include "platform/store/nvram.h"
#include "services/services.h"

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The start of the server block that both cases share. It has no closing brace because the login
// lines, when there are any, come between HTTPPort and Path, so each case supplies the rest of the
// block. The yes is what wd_sslavailable set to 1 turns into.
constexpr const char* kServer = "AuthServer {\nHostname auth.example.net\nSSLAvailable yes\nSSLPort 443\n"
                                "HTTPPort 80\n";

TEST(Wifidog, ConfigurationLineByLine)
{
	// extra holds settings put on top of the common ones, server_tail is what follows kServer up
	// to the closing brace, and rules is the end of the file. With wd_config unset the four
	// default rule sets are expected; once it is set, its text stands in their place.
	struct Case {
		const char* name;
		std::vector<std::pair<std::string, std::string>> extra;
		std::string server_tail;
		std::string rules;
	} cases[] = {
	        {"default rule sets",
	         {},
	         "Path /wifidog/\n}\n",
	         "FirewallRuleSet validating-users {\nFirewallRule allow to 0.0.0.0/0\n}\n"
	         "FirewallRuleSet known-users {\nFirewallRule allow to 0.0.0.0/0\n}\n"
	         "FirewallRuleSet unknown-users {\nFirewallRule allow udp port 53\nFirewallRule allow tcp "
	         "port 53\n"
	         "FirewallRule allow udp port 67\nFirewallRule allow tcp port 67\n}\n"
	         "FirewallRuleSet locked-users {\nFirewallRule block to 0.0.0.0/0\n}\n"},
	        {"own rules, login without realm",
	         {{"wd_config", "FirewallRuleSet x {\n}\n"},
	          {"wd_auth", "1"},
	          {"wd_username", "u"},
	          {"wd_password", "p"}},
	         "HTTPDUserName u\nHTTPDPassword p\nPath /wifidog/\n}\n",
	         "FirewallRuleSet x {\n}\n"},
	};
	for (const auto& c : cases) {
		// Neither wd_config nor wd_auth is among the common settings, so the first case gets the
		// default rules and no login lines. The empty wd_maclist still gives its line, with
		// nothing after the blank.
		Fixture fx({{"wd_enable", "1"},
		            {"router_name", "velmar"},
		            {"wan_proto", "static"},
		            {"wan_ifname", "ixp1"},
		            {"wd_iface", "br0"},
		            {"wd_gwport", "2060"},
		            {"wd_httpdcon", "10"},
		            {"wd_httpdname", "WiFiDog"},
		            {"wd_interval", "60"},
		            {"wd_timeout", "5"},
		            {"wd_maclist", ""},
		            {"wd_hostname", "auth.example.net"},
		            {"wd_sslavailable", "1"},
		            {"wd_sslport", "443"},
		            {"wd_httpport", "80"},
		            {"wd_path", "/wifidog/"}});
		for (const auto& [k, v] : c.extra)
			nvram_set(k, v);
		start_wifidog();
		// Compared whole, so an added, missing or moved line fails just as a wrong value does.
		EXPECT_EQ(Fixture::file("/tmp/wifidog/wifidog.conf"),
		          "GatewayID velmar\nExternalInterface ixp1\nGatewayInterface br0\nGatewayPort 2060\n"
		          "HTTPDMaxConn 10\nHTTPDName WiFiDog\nCheckInterval 60\nClientTimeout "
		          "5\nTrustedMACList \n" +
		                  std::string(kServer) + c.server_tail + c.rules)
		        << c.name;
		// In the second case this file holds wd_password in plain text, so group and others get no
		// access.
		EXPECT_EQ(Fixture::file_mode("/tmp/wifidog/wifidog.conf"), 0600);
		auto rec = fx.recorded();
		auto launch = std::find(rec.begin(), rec.end(), "wifidog -c /tmp/wifidog/wifidog.conf");
		auto del = std::find(rec.begin(), rec.end(),
		                     "iptables -D FORWARD -i br0 -d auth.example.net -j ACCEPT");
		auto ins = std::find(rec.begin(), rec.end(),
		                     "iptables -I FORWARD -i br0 -d auth.example.net -j ACCEPT");
		// std::find returns end() for a command that was not recorded, and end() on the left of a
		// comparison fails it. launch < del < ins together with ins != end() therefore proves that
		// all three commands ran, in this order. Deleting before inserting keeps a repeated start
		// from piling up the same rule.
		EXPECT_LT(launch, del);
		EXPECT_LT(del, ins);
		EXPECT_NE(ins, rec.end());
	}
}

TEST(Wifidog, ALineBreakLeavesItsLineOut)
{
	// Written out as it is, this value would end the Hostname line and begin a second one that
	// names another host.
	Fixture fx({{"wd_enable", "1"},
	            {"wd_iface", "br0"},
	            {"wd_hostname", "auth.example.net\nHostname evil.example"}});
	testing::internal::CaptureStderr();
	start_wifidog();
	EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("left out"));
	EXPECT_THAT(Fixture::file("/tmp/wifidog/wifidog.conf"), Not(HasSubstr("evil")));
	// The same setting feeds the firewall opening, so that has to be dropped too. The short
	// pattern also catches a rule built from just the first line of the value.
	EXPECT_THAT(fx.recorded(), Not(Contains(HasSubstr("-d auth"))));
}

TEST(Splashd, FileScriptAndTheFirewallAroundIt)
{
	Fixture fx({{"NC_enable", "1"},
	            {"wan_proto", "static"},
	            {"wan_ifname", "ixp1"},
	            {"wan_ipaddr", "198.51.100.7"},
	            {"wanup", "1"},
	            {"lan_ipaddr", "192.168.1.1"},
	            {"lan_netmask", "255.255.255.0"}, // the firewall reloaded around it would tell its lack
	            {"lan_ifname", "br0"},
	            {"lan_hwaddr", "00:11:22:33:44:55"},
	            {"NC_RouteOnly", "0"},
	            {"NC_Verbosity", "2"},
	            {"NC_GatewayName", "Splash"},
	            {"NC_extifname", "auto"},
	            {"NC_GatewayPort", "5280"},
	            {"NC_Password", "pw"},
	            {"NC_GatewayMode", "Open"},
	            {"NC_DocumentRoot", "/www"},
	            {"NC_ExcludePorts", "25"},
	            {"NC_IncludePorts", ""},
	            {"NC_AllowedWebHosts", "example.net"},
	            {"NC_MACWhiteList", ""},
	            {"wan_dns", "203.0.113.53 9.9.9.9"},
	            {"NC_HomePage", "https://example.net"},
	            {"NC_ForcedRedirect", "0"},
	            {"NC_IdleTimeout", "0"},
	            {"NC_MaxMissedARP", "5"},
	            {"NC_LoginTimeout", "86400"},
	            {"NC_RenewTimeout", "0"}});
	// The captured text is compared exactly, so one extra warning fails the test, whether it comes
	// from writing the file or from the firewall reload.
	testing::internal::CaptureStderr();
	start_splashd();
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "Wrote: /tmp/etc/nocat.conf\n");
	// The router's own LAN address goes in front of NC_AllowedWebHosts, and the DNS list ends in a
	// blank. Empty settings such as NC_IncludePorts keep their key and tab, while NC_extifname set
	// to auto gives no line here.
	EXPECT_EQ(
	        Fixture::file("/tmp/etc/nocat.conf"),
	        "#\nRouteOnly\t0\nVerbosity\t2\nGatewayName\tSplash\nGatewayAddr\t192.168.1."
	        "1\nInternalDevice\tbr0\n"
	        "GatewayPort\t5280\nGatewayMAC\t00:11:22:33:44:55\nGatewayPassword\tpw\nGatewayMode\tOpen\n"
	        "DocumentRoot\t/www\nLeaseFile\t/tmp/nocat.leases\nFirewallPath\t/usr/libexec/nocat/\n"
	        "ExcludePorts\t25\nIncludePorts\t\nAllowedWebHosts\t192.168.1.1 example.net\nMACWhiteList\t\n"
	        "DNSAddr \t203.0.113.53 9.9.9.9 "
	        "\nHomePage\thttps://example.net\nForcedRedirect\t0\nIdleTimeout\t0\n"
	        "MaxMissedARP\t5\nLoginTimeout\t86400\nRenewTimeout\t0\n");
	EXPECT_EQ(Fixture::file_mode("/tmp/etc/nocat.conf"), 0600);
	// The script waits 20 seconds before splashd comes up. It is launched with its own &, so the
	// wait does not hold up the caller.
	EXPECT_EQ(Fixture::file("/tmp/start_splashd.sh"),
	          "#!/bin/sh\nsleep 20\nsplashd >> /var/log/nocat.log 2>&1 &\n");
	EXPECT_EQ(Fixture::file_mode("/tmp/start_splashd.sh"), 0700);
	auto rec = fx.recorded();
	auto flush = std::find(rec.begin(), rec.end(), "iptables -F");
	// Found by a part of the line, as the options and file of the restore command do not matter
	// here.
	auto load = std::find_if(rec.begin(), rec.end(), [](const std::string& l) {
		return l.find("iptables-restore") != std::string::npos;
	});
	auto launch = std::find(rec.begin(), rec.end(), "sh -c '/tmp/start_splashd.sh&'");
	// Each search gives the first match, so this is the order of the first flush, the first load
	// and the launch. Since launch is not end(), the chain also proves that the other two were
	// recorded.
	EXPECT_LT(flush, load);
	EXPECT_LT(load, launch);
	EXPECT_NE(launch, rec.end());
}

TEST(Splashd, AnyDnsReplacesTheServerList)
{
	Fixture fx({{"NC_enable", "1"},
	            {"NC_AnyDNS", "1"},
	            {"wan_proto", "static"},
	            {"wan_ifname", "ixp1"},
	            {"wan_ipaddr", "198.51.100.7"},
	            {"wanup", "1"}});
	start_splashd();
	// In the full file of the test above, HomePage comes right after DNSAddr. Finding AnyDNS
	// directly in front of HomePage shows that it took the place of that line.
	EXPECT_THAT(Fixture::file("/tmp/etc/nocat.conf"), HasSubstr("\nAnyDNS\t1\nHomePage"));
}

TEST(Splashd, NothingWithoutAWanAddress)
{
	Fixture fx({{"NC_enable", "1"}, {"wan_proto", "static"}, {"wan_ipaddr", "0.0.0.0"}});
	start_splashd();
	EXPECT_FALSE(Fixture::exists("/tmp/start_splashd.sh"));
	EXPECT_THAT(fx.recorded(), Not(Contains("iptables -F")));
}

} // namespace
