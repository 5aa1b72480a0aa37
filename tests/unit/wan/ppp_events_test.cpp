// pppd's link-up and link-down events in record mode, with pppd's environment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "fixture.h"
#include "platform/store/nvram.h"
#include "platform/system/files.h"
#include "wan/wan.h"
#include "wan_testing.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// The variables that PppEnv clears. A variable that a test sets but that is missing here would
// leak into the tests after it.
constexpr const char* kVars[] = {"IFNAME",  "IPLOCAL",  "IPREMOTE", "DNS1",       "DNS2",
                                 "AC_NAME", "SRV_NAME", "MTU",      "BYTES_RCVD", "BYTES_SENT"};

// pppd's environment for one event; every other variable of the event is unset.
class PppEnv {
      public:
	// Clearing comes first so that a value inherited from the shell or set by hand with setenv
	// cannot reach the event.
	explicit PppEnv(std::initializer_list<std::pair<const char*, const char*>> vars)
	{
		clear();
		for (const auto& [k, v] : vars)
			setenv(k, v, 1);
	}
	~PppEnv() { clear(); }

      private:
	static void clear()
	{
		for (const char* v : kVars)
			unsetenv(v);
	}
};

// Calls an event routine as pppd would. The arguments are copied into local strings because argv
// needs writable characters. Without arg2 the third slot is null and argc is 2; with it argc is 3.
int event(int (*routine)(int, char**), const char* arg1, const char* arg2 = nullptr)
{
	std::string a0 = "event", a1 = arg1, a2 = arg2 ? arg2 : "";
	char* argv[] = {a0.data(), a1.data(), arg2 ? a2.data() : nullptr, nullptr};
	return routine(arg2 ? 3 : 2, argv);
}

} // namespace

TEST(IpUp, PppoeLinkRecordsAddressesAndFinishesTheWan)
{
	Fixture fx({{"wan_proto", "pppoe"}, {"wan_ipaddr", "0.0.0.0"}, {"wan_testmode", "1"}});
	PppEnv env({{"IFNAME", "ppp0"},
	            {"IPLOCAL", "203.0.113.20"},
	            {"IPREMOTE", "203.0.113.1"},
	            {"DNS1", "198.51.100.53"},
	            {"DNS2", "198.51.100.54"},
	            {"AC_NAME", "ac-1"},
	            {"SRV_NAME", "svc\nforged=1"},
	            {"MTU", "1492"}});
	EXPECT_EQ(event(main_ipup, "ppp0"), 0);
	EXPECT_EQ(fx.file("/tmp/ppp/link"), "ppp0");
	EXPECT_EQ(nvram_safe_get("wan_iface"), "ppp0");
	EXPECT_EQ(nvram_safe_get("pppd_pppifname"), "ppp0");
	EXPECT_EQ(nvram_safe_get("pppoe_ifname"), "ppp0");
	EXPECT_EQ(nvram_safe_get("wan_ipaddr_buf"), "0.0.0.0");
	EXPECT_EQ(nvram_safe_get("wan_ipaddr"), "203.0.113.20");
	// A point-to-point link has a single local address, hence the full mask here and the /32 in
	// the recorded command.
	EXPECT_EQ(nvram_safe_get("wan_netmask"), "255.255.255.255");
	EXPECT_EQ(nvram_safe_get("wan_gateway"), "203.0.113.1");
	EXPECT_EQ(nvram_safe_get("wan_get_dns"), "198.51.100.53 198.51.100.54");
	EXPECT_EQ(nvram_safe_get("ppp_get_ac"), "ac-1");
	EXPECT_FALSE(nvram_exists("ppp_get_srv")); // a peer's text with a newline is not stored
	EXPECT_EQ(nvram_safe_get("wan_run_mtu"), "1492");
	EXPECT_THAT(fx.recorded(), Contains("ip addr add 203.0.113.20/32 dev ppp0"));
}

TEST(IpUp, DnsListFromWhatPppdGave)
{
	// A null entry leaves the variable unset. The list closes up around a missing or malformed
	// server, so the last case gives just the second address, without a leading space.
	const struct {
		const char* dns1;
		const char* dns2;
		const char* list;
	} cases[] = {
	        {"198.51.100.53", nullptr, "198.51.100.53"},
	        {nullptr, "198.51.100.54", "198.51.100.54"},
	        {nullptr, nullptr, ""},
	        {"1.2.3.4;reboot", "198.51.100.54", "198.51.100.54"},
	};
	for (const auto& c : cases) {
		// The "old" list must go even when pppd gave no server, otherwise the third case would
		// keep resolvers of an earlier link.
		Fixture fx({{"wan_proto", "pppoe"}, {"wan_get_dns", "old"}, {"wan_testmode", "1"}});
		PppEnv env({{"IFNAME", "ppp0"}});
		if (c.dns1)
			setenv("DNS1", c.dns1, 1);
		if (c.dns2)
			setenv("DNS2", c.dns2, 1);
		event(main_ipup, "ppp0");
		// nvram_safe_get cannot tell an empty setting from a missing one, so the third case
		// accepts either.
		EXPECT_EQ(nvram_safe_get("wan_get_dns"), c.list);
	}
}

TEST(IpUp, PptpKeepsTheCarrierAddressAndRoutesViaThePeer)
{
	Fixture fx({{"wan_proto", "pptp"}, {"wan_ipaddr", "192.0.2.10"}, {"wan_testmode", "1"}});
	PppEnv env({{"IFNAME", "ppp0"}, {"IPLOCAL", "10.8.0.5"}, {"IPREMOTE", "10.8.0.1"}});
	event(main_ipup, "ppp0");
	EXPECT_EQ(nvram_safe_get("pptp_get_ip"), "10.8.0.5");
	EXPECT_EQ(nvram_safe_get("wan_ipaddr"), "192.0.2.10");
	EXPECT_EQ(nvram_safe_get("wan_ipaddr_buf"), "192.0.2.10");
	// The carrier's default route is removed before the one through the tunnel peer is added, so
	// the two do not compete.
	EXPECT_THAT(lines_with(fx.recorded(), "route"),
	            ElementsAre("route del default", "ip route add default via 10.8.0.1 dev ppp0"));
}

TEST(IpUp, MobileFastPathOnlyFinishesTheWan)
{
	Fixture fx({{"wan_proto", "pppoe"}, {"wan_testmode", "1"}});
	PppEnv env({{"IFNAME", "ppp0"}, {"IPLOCAL", "203.0.113.20"}});
	// The "fastpath" argument skips the link file, the interface settings and the address command,
	// although the environment holds a usable address.
	EXPECT_EQ(event(main_ipup, "wwan0", "fastpath"), 0);
	EXPECT_FALSE(fx.exists("/tmp/ppp/link"));
	EXPECT_FALSE(nvram_exists("wan_iface"));
	EXPECT_THAT(fx.recorded(), IsEmpty());
}

TEST(IpUp, FailuresChangeNoAddress)
{
	{
		// The link file cannot be written (a full file system): the error number, no address
		// stored.
		Fixture fx({{"wan_proto", "pppoe"}, {"wan_ipaddr", "0.0.0.0"}, {"wan_testmode", "1"}});
		ASSERT_EQ(ensure_dir("/tmp/ppp", 0755), 0);
		ASSERT_EQ(system("mount -t tmpfs -o size=4k,nr_inodes=1,mode=0755 full /tmp/ppp"), 0);
		PppEnv env({{"IFNAME", "ppp0"}, {"IPLOCAL", "203.0.113.20"}});
		EXPECT_GT(event(main_ipup, "ppp0"), 0);
		EXPECT_EQ(nvram_safe_get("wan_ipaddr"), "0.0.0.0");
		EXPECT_FALSE(nvram_exists("pppd_pppifname"));
		EXPECT_EQ(system("umount /tmp/ppp"), 0);
	}
	{
		// An interface name that is no interface name.
		Fixture fx({{"wan_proto", "pppoe"}});
		PppEnv env({{"IFNAME", "ppp0;x"}, {"IPLOCAL", "203.0.113.20"}});
		EXPECT_EQ(event(main_ipup, "ppp0"), -1);
		EXPECT_FALSE(fx.exists("/tmp/ppp/link"));
		EXPECT_FALSE(nvram_exists("wan_iface"));
	}
}

// What a PPP peer assigns must make sense for a WAN: a local address that does not changes
// nothing at all; a peer or DNS server that does not is left out.
TEST(IpUp, PeerValuesThatDoNotFitAWan)
{
	const struct {
		const char* local;
		const char* remote;
		const char* dns1;
		bool link_up;
		const char* gateway;
		const char* dns;
	} cases[] = {
	        {"0.0.0.0", "203.0.113.1", "198.51.100.53", false, "old", "old"},
	        {"192.168.1.1", "203.0.113.1", "198.51.100.53", false, "old", "old"},
	        {"192.168.1.77", "203.0.113.1", "198.51.100.53", false, "old", "old"},
	        {"127.0.0.1", "203.0.113.1", "198.51.100.53", false, "old", "old"},
	        {"255.255.255.255", "203.0.113.1", "198.51.100.53", false, "old", "old"},
	        {"239.1.1.1", "203.0.113.1", "198.51.100.53", false, "old", "old"},
	        {"203.0.113.20", "192.168.1.50", "198.51.100.53", true, "old", "198.51.100.53"},
	        {"203.0.113.20", "0.0.0.0", "127.0.0.1", true, "old", ""},
	        {"203.0.113.20", "203.0.113.1", "224.0.0.251", true, "203.0.113.1", ""},
	};
	for (const auto& c : cases) {
		Fixture fx({{"wan_proto", "pppoe"},
		            {"wan_testmode", "1"},
		            {"lan_ipaddr", "192.168.1.1"},
		            {"lan_netmask", "255.255.255.0"},
		            {"wan_ipaddr", "old"},
		            {"wan_gateway", "old"},
		            {"wan_get_dns", "old"}});
		PppEnv env(
		        {{"IFNAME", "ppp0"}, {"IPLOCAL", c.local}, {"IPREMOTE", c.remote}, {"DNS1", c.dns1}});
		EXPECT_EQ(event(main_ipup, "ppp0"), c.link_up ? 0 : -1) << c.local;
		EXPECT_EQ(nvram_safe_get("wan_ipaddr"), c.link_up ? c.local : "old") << c.local;
		EXPECT_EQ(nvram_safe_get("wan_gateway"), c.gateway) << c.local << " " << c.remote;
		EXPECT_EQ(nvram_safe_get("wan_get_dns"), c.dns) << c.local << " " << c.dns1;
		EXPECT_EQ(fx.exists("/tmp/ppp/link"), c.link_up) << c.local;
		if (!c.link_up) {
			EXPECT_THAT(fx.recorded(), IsEmpty()) << c.local;
		}
	}
}

TEST(IpDown, TrafficTotalsAre64Bit)
{
	// 4294967296 is 2 to the power of 32, one more than 32 bits can hold. Adding 10 must give
	// 4294967306, where a 32-bit total would wrap to 10. The stored "junk" counts as 0, so the
	// sent total is just the 9000000000 of this session.
	Fixture fx({{"wan_proto", "pppoe"},
	            {"ppp_traffic", "1"},
	            {"ppp_byte_in", "4294967296"},
	            {"ppp_byte_out", "junk"},
	            {"pppoe_ifname", "ppp0"},
	            {"pppd_pppifname", "ppp0"}});
	ASSERT_EQ(ensure_dir("/tmp/ppp", 0755), 0);
	ASSERT_EQ(write_file_mode("/tmp/ppp/link", "ppp0", 0644), 0);
	PppEnv env({{"BYTES_RCVD", "10"}, {"BYTES_SENT", "9000000000"}});
	// A link-down that has done its work returns 1, not 0.
	EXPECT_EQ(event(main_ipdown, "ppp0"), 1);
	EXPECT_EQ(nvram_safe_get("ppp_byte_in"), "4294967306");
	EXPECT_EQ(nvram_safe_get("ppp_byte_out"), "9000000000");
	EXPECT_GT(std::atol(nvram_safe_get("ppp_byte_stamp").c_str()), 1087818159L);
	EXPECT_FALSE(fx.exists("/tmp/ppp/link"));
	// The interface names are emptied so that nothing takes the closed link for a live one.
	EXPECT_EQ(nvram_safe_get("pppoe_ifname"), "");
	EXPECT_EQ(nvram_safe_get("pppd_pppifname"), "");
	// Not on demand: no listener.
	EXPECT_THAT(lines_with(fx.recorded(), "listen"), IsEmpty());
}

TEST(IpDown, CarrierRoutesAndDemandListener)
{
	// For L2TP the host route to the server goes first and the carrier's default route then
	// returns. PPTP swaps the default route with the route tool and masquerades on the carrier
	// port again. PPPoE has no carrier network beneath it, so just the demand listener starts.
	const struct {
		const char* proto;
		std::vector<std::string> lines;
	} cases[] = {
	        {"l2tp",
	         {"ip route del 203.0.113.9/32 via 192.0.2.1 dev ixp1",
	          "ip route add default via 192.0.2.1 dev ixp1", "listen br0"}},
	        {"pptp",
	         {"route del default", "route add default gw 192.0.2.1",
	          "iptables -t nat -A POSTROUTING -o ixp1 -j MASQUERADE", "listen br0"}},
	        {"pppoe", {"listen br0"}},
	};
	for (const auto& c : cases) {
		// wan_gateway holds the tunnel peer and wan_gateway_buf the carrier's gateway saved
		// earlier. The tunnel types must copy the saved one back, while PPPoE leaves wan_gateway
		// alone.
		Fixture fx({{"wan_proto", c.proto},
		            {"wan_ifname", "ixp1"},
		            {"pptp_ifname", "ixp1"},
		            {"lan_ifname", "br0"},
		            {"l2tp_server_ip", "203.0.113.9"},
		            {"wan_gateway_buf", "192.0.2.1"},
		            {"wan_gateway", "10.8.0.1"},
		            {"ppp_demand", "1"}});
		event(main_ipdown, "ppp0");
		std::vector<std::string> got;
		// The filter keeps the commands in the order they were recorded, so the comparison also
		// checks the sequence.
		for (const auto& l : fx.recorded())
			if (l.find("route") != std::string::npos || l.starts_with("iptables") ||
			    l.starts_with("listen"))
				got.push_back(l);
		EXPECT_EQ(got, c.lines) << c.proto;
		// One side is made a std::string so that the text is compared and not two pointers.
		EXPECT_EQ(nvram_safe_get("wan_gateway"),
		          c.proto == std::string("pppoe") ? "10.8.0.1" : "192.0.2.1");
	}
}

TEST(PppEvents, ActionInProgressChangesNothing)
{
	// The total of 5 together with the 10 bytes in the environment would become 15 if the
	// link-down event ran past its check of the action file.
	Fixture fx({{"wan_proto", "pppoe"}, {"ppp_traffic", "1"}, {"ppp_byte_in", "5"}});
	ASSERT_EQ(write_file_mode("/tmp/action", "ACT_WEB_UPGRADE", 0644), 0);
	PppEnv env({{"IFNAME", "ppp0"}, {"IPLOCAL", "203.0.113.20"}, {"BYTES_RCVD", "10"}});
	EXPECT_EQ(event(main_ipup, "ppp0"), -1);
	EXPECT_EQ(event(main_ipdown, "ppp0"), -1);
	EXPECT_FALSE(fx.exists("/tmp/ppp/link"));
	EXPECT_FALSE(nvram_exists("wan_ipaddr"));
	EXPECT_EQ(nvram_safe_get("ppp_byte_in"), "5");
}
