// WAN bring-up in record mode: the static type end to end, MTU normalisation, the MAC choice,
// the disabled WAN, test mode, the PPP types' links, and the teardown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"
#include "platform/store/nvram.h"
#include "wan/wan.h"
#include "wan_testing.h"

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// Base settings of a router with ixp1 as WAN port and br0 as LAN, followed by the case's own.
// Pairs keep their order and a repeated key stays in twice; router() settles it by writing the
// later one over the earlier.
struct Settings : std::vector<std::pair<std::string, std::string>> {
	Settings(std::initializer_list<std::pair<std::string, std::string>> extra)
	{
		for (const auto& kv : std::initializer_list<std::pair<std::string, std::string>>{
		             {"wan_ifname", "ixp1"},
		             {"lan_ifname", "br0"},
		             {"lan_ipaddr", "192.168.1.1"},
		             {"lan_netmask", "255.255.255.0"},
		             {"et0macaddr", "00:11:22:33:44:50"},
		             {"ipv6_enable", "0"},
		             {"mtu_enable", "0"},
		             {"wan_mtu", "1500"},
		     })
			push_back(kv);
		// Appended last so that a case can override a default: an extra mtu_enable of 1 is written
		// after the 0 above.
		for (const auto& kv : extra)
			push_back(kv);
	}
};

// Creates the Fixture before the first nvram_set and then writes the pairs in order. The caller
// owns the result and needs it alive to read the record and the log.
std::unique_ptr<Fixture> router(const Settings& s)
{
	auto fx = std::make_unique<Fixture>();
	for (const auto& [k, v] : s)
		nvram_set(k, v);
	return fx;
}

} // namespace

TEST(WanStart, StaticWanComesUp)
{
	// mac_clone_enable puts def_hwaddr on the port in place of an address derived from et0macaddr,
	// and mtu_enable lets the 9000 stand.
	auto fx = router({{"wan_proto", "static"},
	                  {"wan_ipaddr", "192.0.2.10"},
	                  {"wan_netmask", "255.255.255.0"},
	                  {"wan_gateway", "192.0.2.1"},
	                  {"wan_dns", "192.0.2.53"},
	                  {"mtu_enable", "1"},
	                  {"wan_mtu", "9000"},
	                  {"mac_clone_enable", "1"},
	                  {"def_hwaddr", "00:11:22:33:44:99"}});
	start_wan_boot();
	auto rec = fx->recorded();
	EXPECT_THAT(rec, Contains("ip link set ixp1 address 00:11:22:33:44:99"));
	EXPECT_THAT(rec, Contains("ip link set ixp1 mtu 9000"));
	EXPECT_THAT(rec, Contains("ip addr add 192.0.2.10/24 dev ixp1"));
	EXPECT_THAT(rec, Contains("ip route add default via 192.0.2.1 dev ixp1"));
	EXPECT_THAT(rec, Contains("gratarp ixp1"));
	// A static WAN has its address from the settings, so no DHCP client may start.
	EXPECT_THAT(rec, Not(Contains(HasSubstr("udhcpc"))));
	EXPECT_EQ(nvram_safe_get("wanup"), "1");
	EXPECT_EQ(nvram_safe_get("wan_mtu"), "9000");
	EXPECT_THAT(fx->logged(), Contains("wan: WAN is up. IP: 192.0.2.10"));
	EXPECT_EQ(Fixture::file("/tmp/resolv.dnsmasq"), "nameserver 192.0.2.53\n");
	EXPECT_FALSE(Fixture::file("/tmp/.wanuptime").empty());
}

TEST(WanStart, MtuIsNormalisedForTheType)
{
	// The `_after` values are what start_wan writes back to nvram; `applied` is what the port
	// itself gets. The two differ for the PPP types.
	struct Case {
		const char *proto, *enable, *mtu;
		const char *enable_after, *mtu_after;
		std::string applied;
	};
	// PPPoE turns mtu_enable on and stores 1492, which is 1500 less the 8 bytes of PPPoE and PPP
	// headers; ixp1 stays at 1500 to have room for them. Values that are too low are raised: 400
	// to 576, and 1000 to 1200 for l2tp. With mtu_enable at 0 the entered number is dropped, so
	// static goes from 9000 to 1500 and pptp to 1460.
	const Case cases[] = {
	        {"static", "0", "9000", "0", "1500", "ip link set ixp1 mtu 1500"},
	        {"static", "1", "9000", "1", "9000", "ip link set ixp1 mtu 9000"},
	        {"dhcp", "1", "400", "1", "576", "ip link set ixp1 mtu 576"},
	        {"pppoe", "0", "1500", "1", "1492", "ip link set ixp1 mtu 1500"},
	        {"pppoe", "1", "400", "1", "576", "ip link set ixp1 mtu 1500"},
	        {"pptp", "0", "1500", "0", "1460", "ip link set ixp1 mtu 1500"},
	        {"l2tp", "1", "1000", "1", "1200", "ip link set ixp1 mtu 1500"},
	};
	for (const auto& c : cases) {
		auto fx = router({{"wan_proto", c.proto}, {"mtu_enable", c.enable}, {"wan_mtu", c.mtu}});
		start_wan(0);
		EXPECT_EQ(nvram_safe_get("mtu_enable"), c.enable_after) << c.proto << " " << c.mtu;
		EXPECT_EQ(nvram_safe_get("wan_mtu"), c.mtu_after) << c.proto << " " << c.mtu;
		EXPECT_THAT(fx->recorded(), Contains(c.applied)) << c.proto << " " << c.mtu;
	}
}

TEST(WanStart, ZeroCloneFallsBackToTheBoardsWanMac)
{
	auto fx = router(
	        {{"wan_proto", "static"}, {"mac_clone_enable", "1"}, {"def_hwaddr", "00:00:00:00:00:00"}});
	start_wan(0);
	// The clone is enabled but not used. The address is et0macaddr from Settings plus one, so a
	// last byte of 50 becomes 51.
	EXPECT_THAT(fx->recorded(), Contains("ip link set ixp1 address 00:11:22:33:44:51"));
}

TEST(WanStart, PppTypesLaunchTheirLinks)
{
	// Each case builds on the defaults in Settings. The password with a line break would start an
	// options line of its own, so no pppd is launched. The pptp host route sends packets for the
	// server out of ixp1, which keeps the tunnel's own traffic out of the tunnel. l2tp over DHCP
	// starts just the DHCP client at this point.
	const struct {
		Settings settings;
		int redial;
		std::vector<std::string> present, absent;
	} cases[] = {
	        {{{"wan_proto", "pppoe"}, {"ppp_redialperiod", "30"}},
	         0,
	         {"pppd file /tmp/ppp/options.pppoe", "/tmp/ppp/redial 30"},
	         {}},
	        // a redial reuses the running redial daemon
	        {{{"wan_proto", "pppoe"}}, 1, {"pppd file /tmp/ppp/options.pppoe"}, {"/tmp/ppp/redial 30"}},
	        // VDSL: PPPoE on VLAN 7 of eth0 when the port is a switch VLAN
	        {{{"wan_proto", "pppoe"}, {"wan_vdsl", "1"}, {"wan_ifname", "vlan2"}},
	         0,
	         {"vconfig add eth0 7", "ifconfig eth0.0007 up", "pppd file /tmp/ppp/options.pppoe"},
	         {}},
	        {{{"wan_proto", "pppoe"}, {"ppp_passwd", "x\nip-up-script /tmp/evil"}}, 0, {}, {"pppd"}},
	        // a port that would read as an option reaches no command
	        {{{"wan_proto", "pppoe"}, {"wan_vdsl", "1"}, {"wan_ifname", "-x"}},
	         0,
	         {},
	         {"vconfig", "pppd"}},
	        {{{"wan_proto", "pptp"},
	          {"pptp_use_dhcp", "0"},
	          {"pptp_server_name", "198.51.100.7"},
	          {"wan_ipaddr", "192.0.2.10"},
	          {"wan_netmask", "255.255.255.0"},
	          {"pptp_wan_gateway", "192.0.2.1"}},
	         0,
	         {"insmod gre", "ip route add 198.51.100.7/32 via 192.0.2.1 dev ixp1",
	          "pppd file /tmp/ppp/options.pptp"},
	         {}},
	        {{{"wan_proto", "pptp"}, {"pptp_server_name", "vpn;reboot"}, {"wan_ipaddr", "192.0.2.10"}},
	         0,
	         {},
	         {"pppd"}},
	        {{{"wan_proto", "l2tp"}, {"l2tp_use_dhcp", "1"}}, 0, {"udhcpc -i ixp1"}, {"xl2tpd"}},
	};
	for (const auto& c : cases) {
		auto fx = router(c.settings);
		start_wan(c.redial);
		// Joined into one text so that a fragment such as `pppd` can be looked for across the
		// whole record. Neither order nor number of the commands is checked.
		std::string all;
		for (const auto& l : fx->recorded())
			all += l + "\n";
		for (const auto& p : c.present)
			EXPECT_THAT(all, HasSubstr(p)) << all;
		for (const auto& a : c.absent)
			EXPECT_THAT(all, Not(HasSubstr(a))) << all;
	}
}

TEST(WanStart, DisabledWanMarksUpWithoutRoutes)
{
	auto fx = router({{"wan_proto", "disabled"}, {"wan_gateway", "192.0.2.1"}});
	start_wan(0);
	auto rec = fx->recorded();
	EXPECT_THAT(rec, Not(Contains(HasSubstr("ip route add"))));
	// Without a WAN the face is the LAN bridge: taken down, it would cut the LAN off the
	// router, at start and at stop alike.
	EXPECT_THAT(rec, Not(Contains("ip link set br0 down")));
	EXPECT_THAT(fx->logged(), Not(Contains(HasSubstr("WAN is up"))));
	EXPECT_EQ(nvram_safe_get("wanup"), "1");
	// the connection LED is switched off last
	std::vector<std::string> leds;
	// Keeps the LED writes in record order, so that back() is the state the LED is left in.
	for (const auto& l : rec)
		if (l.find("/brightness") != std::string::npos)
			leds.push_back(l);
	// An assertion and not an expectation, because back() on an empty vector is undefined.
	ASSERT_FALSE(leds.empty());
	EXPECT_THAT(leds.back(), HasSubstr("echo 0 "));
	// Cleared so that the next check sees the commands of stop_wan alone.
	fx->clear_records();
	stop_wan();
	EXPECT_THAT(fx->recorded(), Not(Contains("ip link set br0 down")));
}

TEST(WanStart, TestModeSkipsWanDone)
{
	// wanup is preset to 0, so finding 0 at the end shows that the start left the mark alone.
	auto fx = router({{"wan_proto", "static"}, {"wan_testmode", "1"}, {"wanup", "0"}});
	// The test mode messages go to stderr, not to the log, so the capture has to begin before
	// start_wan.
	testing::internal::CaptureStderr();
	start_wan(0);
	std::string err = testing::internal::GetCapturedStderr();
	EXPECT_THAT(err, HasSubstr("[SERVICE WAN] testmode\n"));
	EXPECT_THAT(err, HasSubstr("[WAN IF] testmode: skipping wan_done\n"));
	EXPECT_EQ(nvram_safe_get("wanup"), "0");
}

TEST(WanStart, AddressInsideTheLanSignalsTheConflict)
{
	auto fx = router(
	        {{"wan_proto", "static"}, {"wan_ipaddr", "192.168.1.50"}, {"wan_netmask", "255.255.255.0"}});
	start_wan(0);
	EXPECT_THAT(fx->recorded(), Contains("ledtool 5"));
	EXPECT_EQ(nvram_safe_get("wanup"), "1");
}

TEST(WanStop, TakesTheWanDown)
{
	auto fx = router({{"wan_proto", "dhcp"},
	                  {"wanup", "1"},
	                  {"wan_get_dns", "192.0.2.53"},
	                  {"pptp_server_ip", "198.51.100.7"}});
	// Stages the traces of a running link. wan_proto is dhcp, so a teardown that looked at the
	// type alone would leave the PPP file behind.
	ASSERT_EQ(system("echo 5 > /tmp/.wanuptime; mkdir -p /tmp/ppp; echo ppp0 > /tmp/ppp/link"), 0);
	stop_wan();
	// Every PPP link goes too: its link file and the host route to a tunnel server.
	EXPECT_FALSE(Fixture::exists("/tmp/ppp/link"));
	EXPECT_THAT(fx->recorded(), Contains("ip route del 198.51.100.7/32 dev ixp1"));
	EXPECT_EQ(nvram_safe_get("wanup"), "0");
	EXPECT_EQ(nvram_safe_get("wan_get_dns"), "");
	EXPECT_FALSE(Fixture::exists("/tmp/.wanuptime"));
	EXPECT_THAT(fx->recorded(), Contains("ip link set ixp1 down"));
}

// A 6in4 uplink: the bring-up rebuilds the tunnel and announces the LAN prefix; the teardown
// removes the tunnel.
TEST(WanStart, SixInFourTunnelFollowsTheWan)
{
	auto fx = router({{"wan_proto", "static"},
	                  {"wan_ipaddr", "198.51.100.2"},
	                  {"wan_netmask", "255.255.255.0"},
	                  {"wan_gateway", "198.51.100.1"},
	                  {"ipv6_enable", "1"},
	                  {"ipv6_typ", "ipv6in4"},
	                  {"ipv6_tun_end_ipv4", "203.0.113.1"},
	                  {"ipv6_prefix", "2001:db8:1:2::"},
	                  {"ipv6_pf_len", "64"},
	                  {"radvd_enable", "1"}});
	start_wan_boot();
	auto rec = fx->recorded();
	// The local end is wan_ipaddr and the remote one ipv6_tun_end_ipv4. sit is the Linux device
	// for 6in4, and 2000::/3 covers the global unicast addresses, so global IPv6 traffic leaves
	// through the tunnel.
	EXPECT_THAT(rec, Contains("ip tunnel add ip6tun mode sit ttl 64 local 198.51.100.2 remote 203.0.113.1"));
	EXPECT_THAT(rec, Contains("ip -6 route add 2000::/3 dev ip6tun"));
	EXPECT_THAT(rec, Contains("radvd -C /tmp/radvd.conf"));
	EXPECT_THAT(rec, Contains("startservice dhcp6s -f"));
	// The bring-up may delete an old tunnel before it adds its own; without the clear, such a line
	// could satisfy the check on stop_wan.
	fx->clear_records();
	stop_wan();
	EXPECT_THAT(fx->recorded(), Contains("ip tunnel del ip6tun"));
}
