// The DNS and DHCP server's configuration file for a table of configurations, compared whole
// with tests/unit/services/golden/<case>.conf (the validator feeds those files to the real
// dnsmasq --test; UPDATE_GOLDEN=1 rewrites them), the checks on values that reach the file,
// and the start, stop and resolver operations.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "as_nobody.h"
#include "fixture.h"
#include "platform/store/nvram.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/system/text.h"
#include "service_testing.h"
#include "services/services.h"

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The LAN of the factory defaults, served by dnsmasq.
const Settings kLan = {{"lan_proto", "dhcp"},
                       {"dhcpfwd_enable", "0"},
                       {"dnsmasq_enable", "1"},
                       {"dns_dnsmasq", "1"},
                       {"lan_ifname", "br0"},
                       {"lan_ipaddr", "192.168.1.1"},
                       {"lan_netmask", "255.255.255.0"},
                       {"dhcp_start", "192.168.1.100"},
                       {"dhcp_num", "50"},
                       {"dhcp_lease", "1440"},
                       {"static_leasenum", "0"},
                       {"wan_proto", "dhcp"},
                       {"wan_ifname", "ixp1"}};

std::string conf_for(const Settings& extra)
{
	apply_settings(kLan);
	apply_settings(extra);
	start_dnsmasq();
	return Fixture::file("/tmp/dnsmasq.conf");
}

// `settings` holds just what differs from kLan, and `name` is also the golden file's name without
// ".conf".
struct ConfCase {
	const char* name;
	Settings settings;
};

const ConfCase kConfCases[] = {
        {"basic_lan", {}},
        // A second LAN served beside br0, and the LAN with a domain, WINS and authoritative mode.
        {"mdhcpd_dns_served",
         {{"mdhcpd_count", "1"},
          {"mdhcpd", "br1>On>100>20"},
          {"br1_ipaddr", "192.168.2.1"},
          {"br1_netmask", "255.255.255.0"},
          {"lan_domain", "home.lan"},
          {"wan_wins", "192.168.1.5"},
          {"auth_dnsmasq", "1"}}},
        // The LAN's DHCP goes to a relay: only the extra LAN is served, and the listen list
        // starts with it (listen addresses, as the PPTP server needs).
        {"mdhcpd_dns_not_served",
         {{"dhcpfwd_enable", "1"},
          {"pptpd_enable", "1"},
          {"mdhcpd_count", "2"},
          {"mdhcpd", "br1>On>100>20>120 br2>Off>50>10"},
          {"br1_ipaddr", "192.168.2.1"},
          {"br1_netmask", "255.255.255.0"},
          {"br2_ipaddr", "192.168.3.1"},
          {"br2_netmask", "255.255.255.0"}}},
        {"static_leases",
         {{"static_leasenum", "3"},
          {"static_leases", "00:11:22:33:44:55=printer=192.168.1.20= 00:11:22:33:44:66=nas=192.168.1.21=60 "
                            "00:11:22:33:44:77==192.168.1.22="}}},
        // The range carries from the last byte into the one before it.
        {"range_across_bytes",
         {{"lan_ipaddr", "10.0.0.1"},
          {"lan_netmask", "255.255.0.0"},
          {"dhcp_start", "10.0.0.250"},
          {"dhcp_num", "10"}}},
        // DNS not served by the router: clients get the upstream servers; options as stored.
        {"dns_not_served",
         {{"dns_dnsmasq", "0"},
          {"wan_dns", "9.9.9.9"},
          {"wan_get_dns", "10.99.0.1 9.9.9.9"},
          {"dnsmasq_options", "cache-size=500\nlog-queries\n"},
          {"dns_redirectdot", "1"},
          {"privoxy_enable", "1"},
          {"dnsmasq_ubnt_telemetry", "1"}}},
        // The LAN's DHCP relayed elsewhere: DNS only, on no LAN interface of its own.
        {"relay_instead", {{"dhcpfwd_enable", "1"}, {"lan_proto", "static"}}},
};

} // namespace

TEST(Dnsmasq, ConfigurationFilesForATableOfSettings)
{
	for (const auto& c : kConfCases) {
		Fixture fx;
		expect_golden_file(std::string(c.name) + ".conf", conf_for(c.settings));
		EXPECT_THAT(fx.recorded(), Contains("dnsmasq -u root -g root -C /tmp/dnsmasq.conf"))
		        << c.name;
	}
}

TEST(Dnsmasq, StaticLeasesReachTheHostsFileAndDropStoredLeases)
{
	Fixture fx({{"dnsmasq_lease_192.168.1.20", "old"}, {"router_name", "velmar"}});
	conf_for({{"static_leasenum", "1"},
	          {"static_leases", "00:11:22:33:44:55=printer=192.168.1.20="},
	          {"lan_domain", "home.lan"}});
	// The lease dnsmasq had stored for this address is dropped, since the static lease for it is
	// new.
	EXPECT_FALSE(nvram_exists("dnsmasq_lease_192.168.1.20"));
	std::string hosts = Fixture::file("/tmp/hosts");
	// A leased host gets the LAN domain appended, while the router's own name below is written
	// without it.
	EXPECT_THAT(hosts, HasSubstr("192.168.1.20\tprinter.home.lan\n"));
	EXPECT_THAT(hosts, HasSubstr("192.168.1.1\tvelmar\n"));

	// Unchanged leases keep what dnsmasq stored meanwhile.
	nvram_set("dnsmasq_lease_192.168.1.20", "new");
	// The second start sees the same static leases, so nothing may be dropped this time.
	start_dnsmasq();
	EXPECT_EQ(nvram_safe_get("dnsmasq_lease_192.168.1.20"), "new");
}

// A value that carries a newline would give dnsmasq a directive of its own: a dhcp-script runs
// as root at every lease. Each such value is left out (and logged), the rest of the file stands.
TEST(Dnsmasq, ValuesThatWouldStartALineAreLeftOut)
{
	const std::string evil = "x\ndhcp-script=/tmp/x";
	const Settings cases[] = {
	        {{"lan_domain", evil}},
	        {{"dhcp_domain", "wan"}, {"wan_get_domain", evil}},
	        {{"lan_ifname", "br0\ndhcp-script=/tmp/x"}},
	        {{"lan_ipaddr", "192.168.1.1\ndhcp-script=/tmp/x"}},
	        {{"lan_netmask", "255.255.255.0\ndhcp-script=/tmp/x"}},
	        {{"dhcp_start", "192.168.1.100\ndhcp-script=/tmp/x"}},
	        {{"dhcp_lease", "1440\ndhcp-script=/tmp/x"}},
	        {{"wan_wins", "1.2.3.4\ndhcp-script=/tmp/x"}},
	        {{"dnsmasq_addif", "eth5\ndhcp-script=/tmp/x"}},
	        {{"pptpd_enable", "1"}, {"dnsmasq_addlisten", "10.0.0.1\ndhcp-script=/tmp/x"}},
	        {{"hotss_enable", "1"}, {"hotss_interface", "wlan0\ndhcp-script=/tmp/x"}},
	        {{"dns_dnsmasq", "0"}, {"wan_get_dns", "1.2.3.4\ndhcp-script=/tmp/x"}},
	        {{"dnsmasq_cachesize", "10\ndhcp-script=/tmp/x"}},
	        {{"mdhcpd_count", "1"},
	         {"mdhcpd", "br1>On>100>20>60\rdhcp-script=/tmp/x"},
	         {"br1_ipaddr", "192.168.2.1"},
	         {"br1_netmask", "255.255.255.0"}},
	        {{"static_leasenum", "1"},
	         {"static_leases", "00:11:22:33:44:55=pr\rdhcp-script=/tmp/x=192.168.1.9="}},
	};
	for (const auto& c : cases) {
		Fixture fx;
		std::string conf = conf_for(c);
		for (const auto& line : split_lines(conf))
			EXPECT_THAT(line, Not(HasSubstr("dhcp-script"))) << c[c.size() - 1].first;
		EXPECT_THAT(conf, HasSubstr("bogus-priv\n")) << c[c.size() - 1].first;
	}
	Fixture fx;
	conf_for({{"lan_domain", evil}});
	EXPECT_THAT(fx.logged(), Contains("dnsmasq: lan_domain is not a domain name, left out"));
}

TEST(Dnsmasq, TheListenListNeverGluesTwoEntries)
{
	Fixture fx;
	std::string conf = conf_for({{"dhcpfwd_enable", "1"},
	                             {"mdhcpd_count", "2"},
	                             {"mdhcpd", "br1>On>100>20 br2>On>100>20"},
	                             {"br1_ipaddr", "192.168.2.1"},
	                             {"br1_netmask", "255.255.255.0"},
	                             {"br2_ipaddr", "192.168.3.1"},
	                             {"br2_netmask", "255.255.255.0"}});
	EXPECT_EQ(split_lines(conf)[0], "interface=br1,br2");
	nvram_set("pptpd_enable", "1");
	start_dnsmasq();
	EXPECT_EQ(split_lines(Fixture::file("/tmp/dnsmasq.conf"))[0],
	          "listen-address=127.0.0.1,192.168.2.1,192.168.3.1");
}

// A range is kept to the host addresses of its interface's subnet, or left out when it has none
// there; either is logged. dnsmasq refuses a whole file for one range across a subnet's end.
TEST(Dnsmasq, RangesKeptToTheSubnet)
{
	const Settings br1 = {
	        {"mdhcpd_count", "1"}, {"br1_ipaddr", "192.168.2.1"}, {"br1_netmask", "255.255.255.0"}};
	const struct {
		const char* name;
		Settings settings;
		const char* range; // the range line of the interface, "" for none
		const char* logged;
	} cases[] = {
	        {"past the end",
	         {{"dhcp_start", "192.168.1.230"}},
	         "dhcp-range=br0,192.168.1.230,192.168.1.254,255.255.255.0,1440m",
	         "the DHCP range of br0 is kept to the subnet 192.168.1.0/255.255.255.0: 192.168.1.230 to "
	         "192.168.1.254"},
	        {"huge count",
	         {{"dhcp_num", "999999999"}},
	         "dhcp-range=br0,192.168.1.100,192.168.1.254,255.255.255.0,1440m",
	         "kept to the subnet"},
	        {"from below the subnet",
	         {{"dhcp_start", "192.168.0.250"}, {"dhcp_num", "20"}},
	         "dhcp-range=br0,192.168.1.1,192.168.1.13,255.255.255.0,1440m",
	         "kept to the subnet"},
	        {"another subnet",
	         {{"dhcp_start", "10.0.0.5"}},
	         "",
	         "the DHCP range of br0 has no address in the subnet 192.168.1.0/255.255.255.0, left out"},
	        {"extra LAN from 255", {{"mdhcpd", "br1>On>255>20"}}, "", "range of br1 has no address"},
	        {"extra LAN past the end",
	         {{"mdhcpd", "br1>On>250>20"}},
	         "dhcp-range=br1,192.168.2.250,192.168.2.254,255.255.255.0,3660m",
	         "range of br1 is kept"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		Fixture fx;
		apply_settings(br1);
		std::string conf = conf_for(c.settings);
		std::string ifname = c.settings[0].first == "mdhcpd" ? "br1" : "br0";
		std::vector<std::string> ranges;
		for (const auto& line : split_lines(conf))
			if (line.starts_with("dhcp-range=" + ifname + ","))
				ranges.push_back(line);
		EXPECT_EQ(ranges, *c.range ? std::vector<std::string>{c.range} : std::vector<std::string>{});
		EXPECT_THAT(fx.logged(), Contains(HasSubstr(c.logged)));
	}
}

// dnsmasq opens its lease file by name as root, following a link: before it starts the file is
// root's own, and a lease file of root's keeps its leases.
TEST(Dnsmasq, TheLeaseFileIsOursBeforeItStarts)
{
	const struct {
		const char* name;
		const char* plant; // as nobody
		const char* leases;
	} cases[] = {
	        {"a link to the settings image", "ln -s /tmp/image /tmp/dnsmasq.leases", ""},
	        {"a FIFO", "mkfifo /tmp/dnsmasq.leases", ""},
	        {"a directory", "mkdir /tmp/dnsmasq.leases", ""},
	        {"forged leases", "echo '0 aa:bb:cc:dd:ee:ff 192.168.1.66 wpad *' > /tmp/dnsmasq.leases", ""},
	        {"root's own leases", "true", "1 00:11:22:33:44:55 192.168.1.100 pc *\n"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		std::system("rm -rf /tmp/dnsmasq.leases*");
		Fixture fx;
		ASSERT_EQ(write_file_mode("/tmp/image", "settings", 0600), 0);
		if (*c.leases) {
			ASSERT_EQ(write_file_mode("/tmp/dnsmasq.leases", c.leases, 0644), 0);
		}
		ASSERT_EQ(as_nobody(c.plant), 0);
		conf_for({});
		EXPECT_TRUE(root_file("/tmp/dnsmasq.leases", 0644));
		EXPECT_EQ(Fixture::file("/tmp/dnsmasq.leases"), c.leases);
		EXPECT_EQ(Fixture::file("/tmp/image"), "settings");
		EXPECT_EQ(Fixture::exists("/tmp/dnsmasq.leases.untrusted.1"), !*c.leases);
		EXPECT_THAT(fx.recorded(), Contains("dnsmasq -u root -g root -C /tmp/dnsmasq.conf"));
	}
	std::system("rm -rf /tmp/dnsmasq.leases* /tmp/image");
}

TEST(Dnsmasq, TheMultiDhcpList)
{
	Fixture fx({{"mdhcpd", "br1>On>100>20 br2:Off:5:6:30"}});
	// The first argument is the field and the second the entry, both counted from 0. The second
	// entry is separated by ':' and must read the same way as the first.
	EXPECT_EQ(mdhcpd_field(0, 0), "br1");
	// The first entry has no fifth field, so the lease time falls back to 3660; the second brings
	// its own 30.
	EXPECT_EQ(mdhcpd_field(4, 0), "3660");
	EXPECT_EQ(mdhcpd_field(4, 1), "30");
	EXPECT_EQ(mdhcpd_field(1, 1), "Off");
	// An entry past the end of the list gives an empty string.
	EXPECT_EQ(mdhcpd_field(0, 2), "");
}

TEST(Dnsmasq, OptionsWithTheirOwnCacheSizeAndTheTelemetrySinks)
{
	Fixture fx;
	std::string conf = conf_for({{"dnsmasq_ms_telemetry", "1"}});
	EXPECT_THAT(conf, HasSubstr("\ncache-size=1500\n"));
	EXPECT_EQ(nvram_safe_get("dnsmasq_cachesize"), "1500"); // stored when it was unset
	EXPECT_THAT(conf, HasSubstr("\nserver=/vortex.data.microsoft.com/\n"));
	// A cache size among the user's options replaces the generated line, so the file does not
	// carry two, although 1500 is still the stored setting.
	nvram_set("dnsmasq_options", "cache-size=500");
	start_dnsmasq();
	conf = Fixture::file("/tmp/dnsmasq.conf");
	EXPECT_THAT(conf, Not(HasSubstr("cache-size=1500")));
	// The leading newline pins the option to the start of a line.
	EXPECT_THAT(conf, HasSubstr("\ncache-size=500"));
}

TEST(Dnsmasq, EnableSwitchAndTheLanTurnedToDhcp)
{
	{
		// Each block has its own fixture, so the record of one start cannot satisfy the check of
		// the other.
		Fixture fx({{"lan_proto", "static"}, {"dnsmasq_enable", "0"}});
		start_dnsmasq();
		EXPECT_THAT(fx.recorded(), Not(Contains(HasSubstr("dnsmasq -u root"))));
	}
	{
		// Same switch, but with the LAN on DHCP the start overrides it: it stores dnsmasq_enable
		// as 1 and goes on to run the server.
		Fixture fx({{"lan_proto", "dhcp"}, {"dnsmasq_enable", "0"}});
		start_dnsmasq();
		EXPECT_EQ(nvram_safe_get("dnsmasq_enable"), "1");
		EXPECT_THAT(fx.recorded(), Contains(HasSubstr("dnsmasq -u root")));
	}
}

// A server that exits at once (it could not bind its ports, its file was refused) is reported
// by start, restart and the lease event's restart_dns alike; a launch that went well says nothing.
TEST(Dnsmasq, AFailedLaunchIsReported)
{
	Fixture fx({{"dnsmasq_enable", "1"}});
	EXPECT_EQ(start_dnsmasq(), 0);
	EXPECT_FALSE(kr_failed());
	fx.script_results("dnsmasq -u root * 2\n");
	testing::internal::CaptureStderr();
	EXPECT_EQ(start_dnsmasq(), 2);
	EXPECT_EQ(restart_dnsmasq(), 2);
	EXPECT_EQ(main_restart_dns(0, nullptr), 1);
	std::string err = testing::internal::GetCapturedStderr();
	EXPECT_TRUE(kr_failed());
	const char* msg = "dnsmasq: failed to start: dnsmasq exited with status 2";
	EXPECT_EQ(err, std::string(msg) + "\n" + msg + "\n" + msg + "\n");
	auto log = fx.logged();
	EXPECT_EQ(std::count(log.begin(), log.end(), msg), 3); // each failure counts, none is merged
}

TEST(Dnsmasq, ResolverFiles)
{
	Fixture fx;
	conf_for({{"wan_dns", "9.9.9.9 0.0.0.0"}, {"wan_get_dns", "10.99.0.1 9.9.9.9 bogus"}});
	EXPECT_EQ(Fixture::file("/tmp/resolv.dnsmasq"), "nameserver 9.9.9.9\nnameserver 10.99.0.1\n");
	// The router's own lookups go to the local dnsmasq, and the upstream servers are named only in
	// the other file.
	EXPECT_EQ(Fixture::file("/tmp/resolv.conf"), "nameserver 127.0.0.1\n");
	start_dns_clear_resolv();
	// Clearing leaves a single space, not an empty file.
	EXPECT_EQ(Fixture::file("/tmp/resolv.conf"), " ");
	EXPECT_EQ(main_restart_dns(0, nullptr), 0);
}

TEST(Dhcpfwd, RelayFileByConnectionType)
{
	const char* head =
	        "user\t\troot\ngroup\t\troot\nchroot\t\t/var/run/dhcp-fwd\nlogfile\t\t/tmp/dhcp-fwd.log\n"
	        "loglevel\t1\npidfile\t\t/var/run/dhcp-fwd.pid\nulimit core\t0\nulimit stack\t64K\n"
	        "ulimit data\t32K\nulimit rss\t200K\nulimit nproc\t0\nulimit nofile\t0\nulimit as\t0\n"
	        "if\tbr0\ttrue\tfalse\ttrue\n";
	const char* tail = "name\tbr0\tws-c\nserver\tip\t192.168.5.2\n";
	const struct {
		Settings settings;
		const char* server_side;
	} cases[] = {
	        {{{"wan_proto", "dhcp"}}, "if\tixp1\tfalse\ttrue\ttrue\n"},
	        {{{"wan_proto", "pppoe"}}, "if\tppp0\tfalse\ttrue\ttrue\n"},
	        {{{"wan_proto", "l2tp"}}, "if\tppp0\tfalse\ttrue\ttrue\n"},
	        {{{"wan_proto", "3g"}}, "if\tixp1\tfalse\ttrue\ttrue\n"},
	        {{{"wan_proto", "pppoe"}, {"dhcpfwd_ifname", "vlan2"}}, "if\tvlan2\tfalse\ttrue\ttrue\n"},
	        {{{"wan_proto", "dhcp"}, {"dhcpfwd_ifname", "x\nif\teth9"}}, "if\tixp1\tfalse\ttrue\ttrue\n"},
	};
	for (const auto& c : cases) {
		Fixture fx({{"dhcpfwd_enable", "1"},
		            {"lan_proto", "dhcp"},
		            {"lan_ifname", "br0"},
		            {"wan_ifname", "ixp1"},
		            {"dhcpfwd_ip", "192.168.5.2"}});
		apply_settings(c.settings);
		start_dhcpfwd();
		EXPECT_EQ(Fixture::file("/tmp/dhcp-fwd/dhcp-fwd.conf"),
		          std::string(head) + c.server_side + tail)
		        << c.settings[0].second;
		EXPECT_EQ(nvram_safe_get("lan_proto"), "static");
		EXPECT_EQ(Fixture::file_mode("/var/run/dhcp-fwd"), 0700u);
		EXPECT_THAT(fx.recorded(), Contains("dhcpfwd -c /tmp/dhcp-fwd/dhcp-fwd.conf"));
	}
	// With the relay on, the server writes no LAN range.
	Fixture fx;
	std::string conf = conf_for({{"dhcpfwd_enable", "1"}, {"lan_proto", "static"}});
	EXPECT_THAT(conf, Not(HasSubstr("dhcp-range")));
	EXPECT_THAT(conf, Not(HasSubstr("dhcp-leasefile")));
}

TEST(Dhcpfwd, OffOrWithoutAServerNothingStarts)
{
	Fixture fx({{"dhcpfwd_enable", "0"}, {"lan_proto", "dhcp"}});
	start_dhcpfwd();
	// With the relay off the start must return before it switches lan_proto to static.
	EXPECT_EQ(nvram_safe_get("lan_proto"), "dhcp");
	nvram_set("dhcpfwd_enable", "1");
	nvram_set("lan_ifname", "br0");
	// An address with more text after it is not an address, so the relay is not started at all.
	nvram_set("dhcpfwd_ip", "192.168.5.2; reboot");
	start_dhcpfwd();
	EXPECT_THAT(fx.recorded(), Not(Contains(HasSubstr("dhcpfwd -c"))));
}

// The relay opens its log by name as root: a link planted there is moved aside first.
TEST(Dhcpfwd, TheLogIsOursBeforeItStarts)
{
	Fixture fx({{"dhcpfwd_enable", "1"}, {"lan_ifname", "br0"}, {"dhcpfwd_ip", "192.168.5.2"}});
	ASSERT_EQ(write_file_mode("/tmp/image", "settings", 0600), 0);
	ASSERT_EQ(as_nobody("ln -s /tmp/image /tmp/dhcp-fwd.log"), 0);
	start_dhcpfwd();
	EXPECT_TRUE(root_file("/tmp/dhcp-fwd.log", 0644));
	EXPECT_EQ(Fixture::file("/tmp/image"), "settings");
	EXPECT_THAT(fx.recorded(), Contains("dhcpfwd -c /tmp/dhcp-fwd/dhcp-fwd.conf"));
	std::system("rm -rf /tmp/dhcp-fwd.log* /tmp/image");
}
