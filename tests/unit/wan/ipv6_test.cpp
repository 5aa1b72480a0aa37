// IPv6 uplinks in record mode: the DHCPv6 client's and server's files, the DUID files, the
// client's events with what the provider's server sends, the router advertisement file and
// the 6in4 tunnel's commands.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fixture.h"
#include "platform/store/nvram.h"
#include "wan/wan.h"
#include "wan_testing.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

void apply(const Settings& settings)
{
	for (const auto& [k, v] : settings)
		nvram_set(k, v);
}

std::vector<std::string> recorded_with(const Fixture& fx, const std::string& prefix)
{
	std::vector<std::string> out;
	for (const auto& l : fx.recorded())
		if (l.starts_with(prefix))
			out.push_back(l);
	return out;
}

const Settings kPd = {{"ipv6_enable", "1"},
                      {"ipv6_typ", "ipv6pd"},
                      {"wan_proto", "dhcp"},
                      {"wan_ifname", "ixp1"},
                      {"lan_ifname", "br0"}};

std::string client_file(int sla_len, const std::string& auth = "")
{
	return "interface ixp1 {\n send ia-pd 0;\n send rapid-commit;\n request domain-name-servers;\n"
	       " script \"/sbin/dhcp6c-state\";\n" +
	       auth + "};\nid-assoc pd 0 {\n prefix-interface br0 {\n  sla-id 0;\n  sla-len " +
	       std::to_string(sla_len) + ";\n };\n};\nid-assoc na 0 { };\n";
}

// The variables the DHCPv6 client hands its event script, set for the life of the object.
class Dhcp6Env {
      public:
	explicit Dhcp6Env(const Settings& vars)
	{
		clear();
		for (const auto& [k, v] : vars)
			setenv(k.c_str(), v.c_str(), 1);
	}
	~Dhcp6Env() { clear(); }
	Dhcp6Env(const Dhcp6Env&) = delete;
	Dhcp6Env& operator=(const Dhcp6Env&) = delete;

      private:
	static void clear()
	{
		for (const char* k :
		     {"new_domain_name_servers", "new_domain_name", "new_sip_name", "new_sip_servers"})
			unsetenv(k);
	}
};

// A LAN interface that holds an IPv6 address, in the tests' own network namespace.
class LanWithAddress {
      public:
	explicit LanWithAddress(const std::string& addr)
	{
		ok_ = system("ip link add t6lan type veth peer name t6peer") == 0 &&
		      system(("ip -6 addr add " + addr + "/64 dev t6lan nodad").c_str()) == 0;
	}
	~LanWithAddress()
	{
		if (system("ip link del t6lan 2>/dev/null") != 0) {
		}
	}
	bool ok() const { return ok_; }

      private:
	bool ok_ = false;
};

} // namespace

TEST(Dhcp6c, ClientFileAndLaunch)
{
	struct Case {
		Settings settings;
		std::string file;
	};
	const Case cases[] = {
	        {{{"ipv6_pf_len", "48"}}, client_file(16)},
	        {{{"ipv6_pf_len", "0"}}, client_file(0)},
	        {{}, client_file(0)},
	        {{{"ipv6_pf_len", "64"}}, client_file(0)},
	        {{{"ipv6_pf_len", "72"}}, client_file(0)},
	        {{{"wan_proto", "dhcp_auth"},
	          {"dhcp6c_vendorclass", "abc"},
	          {"dhcp6c_userclass", "abc"},
	          {"dhcp6c_clientid", "000100"},
	          {"dhcp6c_authentication", "0a0B"}},
	         client_file(0, "send raw-option 6 00:0b:00:11:00:17:00:18;\n"
	                        "send raw-option 11 0a:0B;\n"
	                        "send raw-option 1 00:01:00;\n"
	                        "send raw-option 16 00:00:04:0e:00:03:61:62:63;\n"
	                        "send raw-option 15 00:03:61:62:63;\n")},
	        // hexadecimal options that are not whole bytes of hexadecimal are left out
	        {{{"wan_proto", "dhcp_auth"},
	          {"dhcp6c_clientid", "0001 0"},
	          {"dhcp6c_authentication", "abc"}},
	         client_file(0, "send raw-option 6 00:0b:00:11:00:17:00:18;\n")},
	};
	for (const auto& c : cases) {
		Fixture fx;
		apply(kPd);
		apply(c.settings);
		nvram_set("ipv6_prefix", "2001:db8:1:2::");
		nvram_set("ipv6_rtr_addr", "2001:db8:1:2::1");
		nvram_set("ipv6_get_dns", "2001:db8::53");
		start_dhcp6c();
		EXPECT_EQ(Fixture::file("/tmp/dhcp6c.conf"), c.file);
		EXPECT_FALSE(Fixture::exists("/etc/dhcp6c.conf"));
		EXPECT_THAT(fx.recorded(), Contains("dhcp6c -c /tmp/dhcp6c.conf -T LL ixp1"));
		for (const char* k : {"ipv6_prefix", "ipv6_rtr_addr", "ipv6_get_dns"})
			EXPECT_FALSE(nvram_exists(k)) << k;
	}
}

TEST(Dhcp6c, OnlyForPrefixDelegationAndCustomFile)
{
	for (const Settings& off : {Settings{{"ipv6_enable", "0"}}, Settings{{"ipv6_typ", "ipv6native"}}}) {
		Fixture fx;
		apply(kPd);
		apply(off);
		start_dhcp6c();
		EXPECT_THAT(fx.recorded(), IsEmpty());
		EXPECT_FALSE(Fixture::exists("/tmp/dhcp6c.conf"));
	}
	Fixture fx;
	apply(kPd);
	apply({{"dhcp6c_custom", "1"}, {"dhcp6c_conf", "interface ixp1 { };\n"}});
	start_dhcp6c();
	EXPECT_EQ(Fixture::file("/tmp/dhcp6c.conf"), "interface ixp1 { };\n");
	EXPECT_THAT(fx.recorded(), Contains("dhcp6c -c /tmp/dhcp6c.conf -T LL ixp1"));
}

TEST(Dhcp6c, StopReleasesUnlessTold)
{
	// with nothing running, the stop must still not signal anything else
	Fixture fx({{"dhcp6c_norelease", "1"}});
	EXPECT_EQ(stop_dhcp6c(), 0);
	EXPECT_THAT(fx.recorded(), Not(Contains(HasSubstr("kill"))));
}

TEST(Duid, LinkLayerDuidOfTheMac)
{
	Fixture fx;
	ASSERT_EQ(write_duid_file("/var/dhcp6s_duid", "00:11:22:33:44:55"), 0);
	uint16_t len = 10;
	std::string want(reinterpret_cast<const char*>(&len), 2);
	want += std::string("\x00\x03\x00\x01\x00\x11\x22\x33\x44\x55", 10);
	EXPECT_EQ(Fixture::file("/var/dhcp6s_duid"), want);
	// an unreadable MAC leaves no DUID behind, not even the last one
	for (const char* bad : {"", "00:11:22:33:44", "00:11:22:33:44:5g", "00:11:22:33:44:55:66"}) {
		write_duid_file("/var/dhcp6s_duid", "00:11:22:33:44:55");
		EXPECT_EQ(write_duid_file("/var/dhcp6s_duid", bad), -1) << bad;
		EXPECT_FALSE(Fixture::exists("/var/dhcp6s_duid")) << bad;
	}
}

TEST(Dhcp6s, ServerFileForEachSetting)
{
	const std::string tail = "\ninterface br0 {\n\tallow rapid-commit;\n};\n";
	struct Case {
		Settings settings;
		std::string file;
	};
	const Case cases[] = {
	        {{}, "option refreshtime 900;\noption domain-name-servers;\n" + tail},
	        {{{"ipv6_get_dns", "2001:db8::53 10.0.0.1;x 2001:db8::54"}},
	         "option refreshtime 900;\noption domain-name-servers 2001:db8::53 2001:db8::54;\n" + tail},
	        {{{"ipv6_get_domain", "example.net"}},
	         "option refreshtime 900;\noption domain-name-servers;\noption domain-name "
	         "\"example.net\";\n" +
	                 tail},
	        // a domain that would close the quotes and add a statement is not written
	        {{{"ipv6_get_domain", "x\"; option refreshtime 1;"}},
	         "option refreshtime 900;\noption domain-name-servers;\n" + tail},
	        {{{"dhcp6s_seq_ips", "1"},
	          {"ipv6_prefix", "2001:db8:1:2::"},
	          {"dhcp6s_hosts", "host a { };"}},
	         "option refreshtime 900;\noption domain-name-servers;\n\ninterface br0 {\n"
	         "\tallow rapid-commit;\n\taddress-pool pool1 30 86400;\n};\npool pool1 {\n"
	         " \t range 2001:db8:1:2::1000 to 2001:db8:1:2::ffff;\n};\n\nhost a { };\n"},
	        {{{"dhcp6s_seq_ips", "1"}, {"ipv6_prefix", "2001:db8:1:2:: to ::; x"}},
	         "option refreshtime 900;\noption domain-name-servers;\n" + tail},
	};
	for (const auto& c : cases) {
		Fixture fx({{"ipv6_enable", "1"},
		            {"dhcp6s_enable", "1"},
		            {"lan_ifname", "br0"},
		            {"lan_hwaddr", "00:11:22:33:44:55"}});
		apply(c.settings);
		start_dhcp6s();
		EXPECT_EQ(Fixture::file("/tmp/dhcp6s.conf"), c.file);
		EXPECT_EQ(Fixture::file("/var/dhcp6s_duid").size(), 12u);
		EXPECT_THAT(fx.recorded(), Contains("dhcp6s -c /tmp/dhcp6s.conf br0"));
	}
	Fixture fx({{"ipv6_enable", "1"}, {"dhcp6s_enable", "0"}});
	start_dhcp6s();
	EXPECT_THAT(fx.recorded(), IsEmpty());
}

TEST(Radvd, AdvertisementFileForEachKind)
{
	auto file = [](const std::string& managed, int mtu, const std::string& prefix,
	               const std::string& extra, const std::string& rdnss) {
		return "interface br0\n{\n IgnoreIfMissing on;\n AdvSendAdvert on;\n MinRtrAdvInterval 3;\n"
		       " MaxRtrAdvInterval 10;\n AdvHomeAgentFlag off;\n AdvManagedFlag " +
		       managed + ";\n AdvOtherConfigFlag on;\n AdvLinkMTU " + std::to_string(mtu) +
		       ";\n prefix " + prefix + "/64 \n {\n  AdvOnLink on;\n  AdvAutonomous " +
		       (managed == "on" ? "off" : "on") +
		       ";\n  AdvValidLifetime 30;\n  AdvPreferredLifetime 20;\n" + extra + " };\n" + rdnss +
		       "};\n";
	};
	struct Case {
		Settings settings;
		std::string file;
	};
	const Case cases[] = {
	        {{{"ipv6_typ", "ipv6native"}}, file("off", 1500, "2001:db8:1:2::", "", "")},
	        {{{"ipv6_typ", "ipv6pd"}}, file("off", 1480, "2001:db8:1:2::", "", "")},
	        {{{"ipv6_typ", "ipv6in4"}, {"ipv6_mtu", "1400"}},
	         file("off", 1400, "2001:db8:1:2::", "", "")},
	        // below the IPv6 minimum no MTU is announced (radvd would refuse the interface)
	        {{{"ipv6_typ", "ipv6pd"}, {"ipv6_mtu", "1000"}}, file("off", 0, "2001:db8:1:2::", "", "")},
	        {{{"ipv6_typ", "ipv6pd"}, {"wan_mtu", "0"}}, file("off", 0, "2001:db8:1:2::", "", "")},
	        {{{"ipv6_typ", "ipv6to4"}},
	         file("off", 1480, "0:0:0:1::", "  Base6to4Interface ixp1;\n", "")},
	        {{{"ipv6_typ", "ipv6pd"}, {"ipv6_prefix", ""}}, file("off", 1480, "::", "", "")},
	        {{{"ipv6_typ", "ipv6pd"}, {"ipv6_prefix", "2001:db8::/64 {"}},
	         file("off", 1480, "::", "", "")},
	        {{{"ipv6_typ", "ipv6pd"}, {"dhcp6s_enable", "1"}, {"dhcp6s_hosts", "host a { };"}},
	         file("on", 1480, "2001:db8:1:2::", "", "")},
	        {{{"ipv6_typ", "ipv6pd"}, {"dhcp6s_enable", "0"}, {"dhcp6s_seq_ips", "1"}},
	         file("off", 1480, "2001:db8:1:2::", "", "")},
	        {{{"ipv6_typ", "ipv6pd"}, {"ipv6_get_dns", "2001:db8::53 2001:db8::54"}},
	         file("off", 1480, "2001:db8:1:2::", "", " RDNSS 2001:db8::53 2001:db8::54{};\n")},
	};
	for (const auto& c : cases) {
		Fixture fx({{"ipv6_enable", "1"},
		            {"radvd_enable", "1"},
		            {"lan_ifname", "br0"},
		            {"wan_proto", "dhcp"},
		            {"wan_ifname", "ixp1"},
		            {"wan_mtu", "1500"},
		            {"ipv6_prefix", "2001:db8:1:2::"}});
		apply(c.settings);
		start_radvd();
		EXPECT_EQ(Fixture::file("/tmp/radvd.conf"), c.file);
		EXPECT_THAT(fx.recorded(), Contains("radvd -C /tmp/radvd.conf"));
		EXPECT_THAT(fx.recorded(), Contains("echo 1 > /proc/sys/net/ipv6/conf/all/forwarding"));
	}
}

TEST(Radvd, OffStopsAndWritesNothing)
{
	Fixture fx({{"ipv6_enable", "1"}, {"radvd_enable", "0"}, {"lan_ifname", "br0"}});
	start_radvd();
	EXPECT_FALSE(Fixture::exists("/tmp/radvd.conf"));
	EXPECT_THAT(recorded_with(fx, "radvd"), IsEmpty());
}

TEST(Dhcp6cState, LearnedValuesAreCheckedAndStored)
{
	LanWithAddress lan("2001:db8:1:2:abcd::1");
	ASSERT_TRUE(lan.ok());
	struct Case {
		std::string pf_len;
		Settings env;
		Settings want;
	};
	const Case cases[] = {
	        {"0",
	         {{"new_domain_name_servers", "2001:db8::53 2001:db8::54"},
	          {"new_domain_name", "example.net."}},
	         {{"ipv6_prefix", "2001:db8:1:2::"},
	          {"ipv6_get_dns", "2001:db8::53 2001:db8::54"},
	          {"ipv6_get_domain", "example.net."}}},
	        {"64", {}, {{"ipv6_prefix", "2001:db8:1:2::"}, {"ipv6_get_dns", ""}}},
	        {"56", {}, {{"ipv6_prefix", "2001:db8:1::"}}},
	        {"48", {}, {{"ipv6_prefix", "2001:db8:1::"}}},
	        {"60", {}, {{"ipv6_prefix", "2001:db8:1::"}}},
	        {"63", {}, {{"ipv6_prefix", "2001:db8:1:2::"}}},
	        // what is not an address or a DNS name never reaches the settings
	        {"64",
	         {{"new_domain_name_servers", "2001:db8::53 $(reboot) 192.0.2.1;"},
	          {"new_domain_name", "x\";option"},
	          {"new_sip_name", "sip.example.net"},
	          {"new_sip_servers", "-x"}},
	         {{"ipv6_get_dns", "2001:db8::53"},
	          {"ipv6_get_domain", ""},
	          {"ipv6_get_sip_name", "sip.example.net"},
	          {"ipv6_get_sip_servers", ""}}},
	};
	for (const auto& c : cases) {
		Fixture fx({{"lan_ifname", "t6lan"},
		            {"ipv6_pf_len", c.pf_len},
		            {"ipv6_enable", "1"},
		            {"radvd_enable", "1"},
		            {"dhcp6s_enable", "1"}});
		Dhcp6Env env(c.env);
		EXPECT_EQ(main_dhcp6c_state(0, nullptr), 0);
		EXPECT_EQ(nvram_safe_get("ipv6_rtr_addr"), "2001:db8:1:2:abcd::1");
		for (const auto& [k, v] : c.want)
			EXPECT_EQ(nvram_safe_get(k), v) << k << " for length " << c.pf_len;
		EXPECT_THAT(fx.recorded(), Contains("radvd -C /tmp/radvd.conf"));
		EXPECT_THAT(fx.recorded(), Contains("dhcp6s -c /tmp/dhcp6s.conf t6lan"));
	}
}

TEST(Dhcp6cState, RenewalWithoutChangeLeavesTheServicesAlone)
{
	LanWithAddress lan("2001:db8:1:2:abcd::1");
	ASSERT_TRUE(lan.ok());
	Fixture fx({{"lan_ifname", "t6lan"},
	            {"ipv6_enable", "1"},
	            {"radvd_enable", "1"},
	            {"dhcp6s_enable", "1"}});
	Dhcp6Env env(Settings{{"new_domain_name_servers", "2001:db8::53"}});
	main_dhcp6c_state(0, nullptr);
	fx.clear_records();
	main_dhcp6c_state(0, nullptr);
	EXPECT_THAT(fx.recorded(), IsEmpty());
	// a new DNS server is a change
	setenv("new_domain_name_servers", "2001:db8::54", 1);
	main_dhcp6c_state(0, nullptr);
	EXPECT_THAT(fx.recorded(), Contains("radvd -C /tmp/radvd.conf"));
	EXPECT_EQ(nvram_safe_get("ipv6_get_dns"), "2001:db8::54");
}

TEST(Ipv6Tunnel, SixInFourCommands)
{
	Fixture fx({{"ipv6_enable", "1"},
	            {"ipv6_typ", "ipv6in4"},
	            {"wan_proto", "static"},
	            {"wan_ipaddr", "198.51.100.2"},
	            {"ipv6_tun_end_ipv4", "203.0.113.1"},
	            {"ipv6_tun_client_addr", "2001:db8:ff::2"},
	            {"ipv6_tun_client_addr_pref", "64"},
	            {"ipv6_prefix", "2001:db8:1:2::"},
	            {"ipv6_pf_len", "64"},
	            {"lan_ifname", "br0"}});
	start_ipv6_tunnel("ixp1");
	EXPECT_THAT(recorded_with(fx, "ip "),
	            ElementsAre("ip tunnel del ip6tun",
	                        "ip tunnel add ip6tun mode sit ttl 64 local 198.51.100.2 remote 203.0.113.1",
	                        "ip link set ip6tun mtu 1480", "ip link set ip6tun up",
	                        "ip -6 addr add 2001:db8:ff::2/64 dev ip6tun",
	                        "ip -6 addr add 2001:db8:1:2::/64 dev br0",
	                        "ip -6 route add 2000::/3 dev ip6tun"));
	EXPECT_EQ(nvram_safe_get("wan_mtu"), "1500"); // stored when it was unset
}

TEST(Ipv6Tunnel, UnreadableValuesBuildNothingOfThem)
{
	Fixture fx({{"ipv6_enable", "1"},
	            {"ipv6_typ", "ipv6in4"},
	            {"wan_proto", "static"},
	            {"wan_ipaddr", "198.51.100.2"},
	            {"ipv6_tun_end_ipv4", "203.0.113.1 dev lo"},
	            {"lan_ifname", "br0"}});
	start_ipv6_tunnel("ixp1");
	EXPECT_THAT(recorded_with(fx, "ip "), ElementsAre("ip tunnel del ip6tun"));
	nvram_set("ipv6_tun_end_ipv4", "203.0.113.1");
	nvram_set("ipv6_tun_client_addr", "2001:db8:ff::2 dev lo");
	nvram_set("ipv6_tun_client_addr_pref", "64");
	nvram_set("ipv6_mtu", "1280");
	fx.clear_records();
	start_ipv6_tunnel("ixp1");
	EXPECT_THAT(recorded_with(fx, "ip "), Contains("ip link set ip6tun mtu 1280"));
	EXPECT_THAT(recorded_with(fx, "ip -6 addr"), IsEmpty());
}

TEST(Ipv6Tunnel, StopForEachKind)
{
	struct Case {
		const char* typ;
		std::vector<std::string> lines;
	};
	const Case cases[] = {
	        {"ipv6in4", {"ip tunnel del ip6tun"}},
	        {"ipv6to4", {"ip tunnel del tun6to4", "ip -6 addr flush dev br0 scope global"}},
	        {"ipv6rd", {"ip tunnel del tun6to4", "ip -6 addr flush dev br0 scope global"}},
	        {"ipv6pd", {}},
	        {"ipv6native", {}},
	};
	for (const auto& c : cases) {
		Fixture fx({{"ipv6_typ", c.typ}, {"lan_ifname", "br0"}});
		stop_ipv6_tunnel("tun6to4");
		EXPECT_EQ(recorded_with(fx, "ip "), c.lines) << c.typ;
	}
}
