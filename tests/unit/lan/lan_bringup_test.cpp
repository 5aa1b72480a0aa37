// LAN bring-up in record mode: interface names, the port walk, the bridge, MAC rules, the
// loopback and default route, the hosts file; and the teardown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include "fixture.h"
#include "lan/lan.h"
#include "lan_testing.h"
#include "platform/store/nvram.h"

using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// The board's two ports as a veth pair, as on the sandbox's router.
class LanStart : public ::testing::Test {
      protected:
	// GoogleTest builds a new fixture object for each test, so each test gets its own pair, and
	// the assertion in SetUp keeps the test body from running when the pair could not be made.
	Veth ports{"ixp0", "ixp1"};
	void SetUp() override { ASSERT_TRUE(ports.ok()); }
};

// start_lan is called through run_main so that a test can read its return value as status and its
// standard error as err. The lambda drops the arguments, which start_lan does not take.
MainRun run_start_lan()
{
	return run_main([](int, char**) { return start_lan(); }, {"lan"});
}

} // namespace

// A LAN address the bridge cannot have is refused on standard error and in the log; br0 is
// given the address it had, so a restart (stop, then start) keeps the LAN reachable.
TEST_F(LanStart, RefusedAddressKeepsTheBridgesAddress)
{
	Fixture fx({{"wan_proto", "dhcp"}, {"lan_ipaddr", "192.168.1.1"}, {"lan_netmask", "255.255.255.0"}});
	// This good start comes first because it gives br0 the address that the refused starts below
	// must fall back on.
	ASSERT_EQ(run_start_lan().status, 0);
	// One fault per row: an octet above 255, no address, the network's own address (host part 0
	// under a /24 mask), a mask with a hole in it, an all-zero mask, a loopback address, and a
	// trailing space after a good address.
	const std::pair<const char*, const char*> cases[] = {
	        {"192.168.1.256", "255.255.255.0"}, {"", "255.255.255.0"},
	        {"192.168.1.0", "255.255.255.0"},   {"192.168.1.1", "255.0.255.0"},
	        {"192.168.1.1", "0.0.0.0"},         {"127.0.0.1", "255.0.0.0"},
	        {"192.168.1.1 ", "255.255.255.0"},
	};
	for (const auto& [ip, mask] : cases) {
		nvram_set("lan_ipaddr", ip);
		nvram_set("lan_netmask", mask);
		// The good start recorded the same "ip addr add" line that is expected below, so without
		// clearing, that old line could satisfy the check.
		fx.clear_records();
		auto r = run_start_lan();
		// The refusal is still reported as a failure, even though the bridge ends up with a
		// working address.
		EXPECT_EQ(r.status, -1) << ip << " " << mask;
		EXPECT_THAT(r.err, HasSubstr("refused")) << ip << " " << mask;
		EXPECT_THAT(r.err, HasSubstr("br0 keeps its address 192.168.1.1/255.255.255.0"));
		std::vector<std::string> addrs;
		for (const auto& l : fx.recorded())
			if (l.find("ip addr add") != std::string::npos &&
			    l.find(" dev br0") != std::string::npos)
				addrs.push_back(l);
		EXPECT_THAT(addrs, Each("ip addr add 192.168.1.1/24 dev br0")) << ip << " " << mask;
		// Each() also holds for an empty list, so this line is what proves that br0 was given its
		// old address again and not left without one.
		EXPECT_FALSE(addrs.empty());
		EXPECT_THAT(fx.logged(), Contains(HasSubstr("lan: LAN address"))) << ip;
	}
}

TEST_F(LanStart, DhcpWanKeepsIxp1OutOfTheBridge)
{
	Fixture fx({{"wan_proto", "dhcp"},
	            {"lan_ipaddr", "192.168.1.1"},
	            {"lan_netmask", "255.255.255.0"},
	            {"lan_gateway", "0.0.0.0"},
	            {"et0macaddr", "00:11:22:33:44:50"},
	            {"ixp0_mtu", "1496"},
	            {"ixp0_txq", "500"},
	            {"router_name", "gw"}});
	auto r = run_start_lan();
	// The port walk writes a "check" line for each port it looks at and a "name=" line only for a
	// port that goes on into the bridge. Here ixp0 has both, while ixp1 stops after the check
	// because the DHCP WAN uses it.
	EXPECT_EQ(r.err, "check ixp0\nname=[ixp0] lan_ifname=[br0]\ncheck ixp1\n");
	// ElementsAre compares the whole list in order, so a command that is added, dropped or moved
	// anywhere in the bring-up fails here. No default route appears because lan_gateway is
	// 0.0.0.0.
	EXPECT_THAT(
	        fx.recorded(),
	        ElementsAre("echo 0 > /proc/sys/net/bridge/bridge-nf-call-arptables",
	                    "echo 0 > /proc/sys/net/bridge/bridge-nf-call-ip6tables",
	                    "echo 0 > /proc/sys/net/bridge/bridge-nf-call-iptables",
	                    "echo 1 > /proc/sys/net/ipv4/neigh/default/gc_thresh1",
	                    "echo 120 > /proc/sys/net/ipv4/neigh/default/gc_interval",
	                    // the main wireless device down and up again
	                    "ip link set wlan0 down", "ip link set wlan0 up", "ip link add br0 type bridge",
	                    "ip link set br0 promisc on", "ip link set br0 type bridge stp_state 0",
	                    "ip link set br0 type bridge max_age 2000",
	                    "ip link set br0 type bridge forward_delay 1500", "killall -KILL ead",
	                    // the port walk
	                    "ip addr flush dev ixp0", "ip link set ixp0 up", "ip link set ixp0 down",
	                    "ip link set ixp0 mtu 1496", "ip link set ixp0 txqueuelen 500",
	                    "ip link set ixp0 up", "ip link set ixp0 master br0", "ead -d ixp0 -d ixp1 -B",
	                    // the bridge up, its MAC and address
	                    "ip link set br0 up", "ip link set br0 promisc on", "ip link set br0 promisc on",
	                    "ip link set eth0:0 down", "ip addr add 192.168.1.1/24 dev br0",
	                    "ip link set br0 up",
	                    // The radios' bring-up (no radio on this board) ends with these.
	                    "killall -KILL roaming_daemon", "ip link set br0 address 00:11:22:33:44:50",
	                    "startservice resetleds -f", "ip link set br0 address 00:11:22:33:44:50",
	                    "ip addr add 192.168.1.1/24 dev br0", "ip link set br0 up", "gratarp br0",
	                    // loopback
	                    "ip addr add 127.0.0.1/8 dev lo", "ip link set lo up",
	                    "ip route add 127.0.0.0/8 dev lo", "ip link set br0 type bridge stp_state 0"));
	EXPECT_EQ(nvram_safe_get("lan_ifname"), "br0");
	EXPECT_EQ(nvram_safe_get("wan_ifname"), "ixp1");
	EXPECT_EQ(nvram_safe_get("wan_ifnames"), "ixp1");
	// The list keeps ixp1 although it is the WAN port and not in the bridge. Code that reads
	// lan_ifnames therefore has to leave out wan_ifname itself, as the stop_lan test below
	// expects.
	EXPECT_EQ(nvram_safe_get("lan_ifnames"), "ixp0 ixp1 eth0 eth1 wlan0 wlan1 wlan2 wlan3 ofdm");
	EXPECT_EQ(nvram_safe_get("lan_hwaddr"), "00:11:22:33:44:50");
	EXPECT_EQ(nvram_safe_get("net.ipv4.neigh.default.gc_interval"), "120");
	EXPECT_EQ(Fixture::file("/tmp/hosts"), "127.0.0.1\tlocalhost\n192.168.1.1\tgw\n");
}

TEST_F(LanStart, WanPortByBoardAndConnectionType)
{
	// Board 10511 takes ixp0 as its WAN, and ixp1 is neither checked nor listed. With the WAN
	// disabled there is no WAN port and both ports join br0. In the last row wan_ifname2 names
	// ixp0, which replaces the usual ixp1, so ixp1 joins the bridge instead.
	struct Case {
		const char* board;
		const char* proto;
		const char* wan2;
		const char* wan;
		const char* err;
		const char* lan_ifnames;
	} cases[] = {
	        {"10511", "dhcp", "", "ixp0", "check ixp0\n", "ixp0 eth0 eth1 wlan0 wlan1 wlan2 wlan3 ofdm"},
	        {"0", "disabled", "", "",
	         "check ixp0\nname=[ixp0] lan_ifname=[br0]\ncheck ixp1\nname=[ixp1] lan_ifname=[br0]\n",
	         "ixp0 ixp1 eth0 eth1 wlan0 wlan1 wlan2 wlan3 ofdm"},
	        {"0", "static", "ixp0", "ixp0", "check ixp0\ncheck ixp1\nname=[ixp1] lan_ifname=[br0]\n",
	         "ixp0 ixp1 eth0 eth1 wlan0 wlan1 wlan2 wlan3 ofdm"},
	};
	for (const auto& c : cases) {
		// wan_ifname starts as "old" so that the disabled case, which expects an empty value,
		// shows that start_lan clears a name left from an earlier configuration.
		Fixture fx({{"wan_proto", c.proto},
		            {"wan_ifname2", c.wan2},
		            {"wan_ifname", "old"},
		            {"lan_ipaddr", "192.168.1.1"},
		            {"lan_netmask", "255.255.255.0"}});
		FakeBoard board(fx, c.board);
		auto r = run_start_lan();
		EXPECT_EQ(r.err, c.err) << c.board << " " << c.proto;
		EXPECT_EQ(nvram_safe_get("wan_ifname"), c.wan) << c.board << " " << c.proto;
		EXPECT_EQ(nvram_safe_get("wan_ifnames"), c.wan) << c.board << " " << c.proto;
		EXPECT_EQ(nvram_safe_get("lan_ifnames"), c.lan_ifnames);
	}
}

// In station mode the WAN is the wireless client: every wired port joins the bridge.
TEST_F(LanStart, StationModeBridgesEveryWiredPort)
{
	Fixture fx({{"wan_proto", "dhcp"},
	            {"wlan0_mode", "sta"},
	            {"et0macaddr", "00:11:22:33:44:50"},
	            {"router_name", ""}});
	FakeBoard board(fx);
	board.dir("/sys/class/ieee80211/phy0"); // one radio
	run_start_lan();
	// The same wan_proto without a station gives ixp1, as in the DHCP test above; here the station
	// takes its place and the name goes into sta_ifname instead.
	EXPECT_EQ(nvram_safe_get("wan_ifname"), "");
	EXPECT_EQ(nvram_safe_get("sta_ifname"), "wlan0");
	// The WAN address is the base address plus one: 50 in the last octet becomes 51.
	EXPECT_EQ(nvram_safe_get("wan_hwaddr"), "00:11:22:33:44:51");
	EXPECT_THAT(fx.recorded(), Contains("ip link set ixp1 master br0"));
}

TEST_F(LanStart, UnbridgedPortGatewayAndPortMac)
{
	Fixture fx({{"wan_proto", "disabled"},
	            {"ixp1_bridged", "0"},
	            {"ixp1_ipaddr", "10.0.5.1"},
	            {"ixp1_netmask", "255.255.0.0"},
	            {"ixp0_hwaddr", "02:00:00:00:00:01"},
	            {"lan_gateway", "192.168.1.254"},
	            {"lan_ipaddr", "192.168.1.1"},
	            {"lan_netmask", "255.255.255.0"}});
	run_start_lan();
	auto rec = fx.recorded();
	EXPECT_THAT(rec, Contains("ip link set ixp0 address 02:00:00:00:00:01"));
	EXPECT_THAT(rec, Contains("ip addr add 10.0.5.1/16 dev ixp1"));
	EXPECT_THAT(rec, Contains("gratarp ixp1"));
	EXPECT_THAT(rec, Not(Contains("ip link set ixp1 master br0")));
	EXPECT_THAT(rec, Contains("ip route add default via 192.168.1.254 dev br0"));
	// The static routes follow (their default route replaces the main table's).
	EXPECT_THAT(rec, Contains("ip route add default via 192.168.1.254"));
	EXPECT_EQ(nvram_safe_get("sfe"), "0");
}

// A port that cannot be brought up is left out; the walk goes on with the next.
TEST_F(LanStart, PortThatFailsToComeUpIsSkipped)
{
	Fixture fx({{"wan_proto", "disabled"}});
	// The line is a command followed by the exit status it is to report, here 1. The flush is the
	// first command the walk runs on a port, so ixp0 fails before its MTU is set or it joins the
	// bridge.
	fx.script_results("ip addr flush dev ixp0 1\n");
	run_start_lan();
	auto rec = fx.recorded();
	EXPECT_THAT(rec, Not(Contains("ip link set ixp0 master br0")));
	EXPECT_THAT(rec, Not(Contains("ip link set ixp0 mtu 1500")));
	EXPECT_THAT(rec, Contains("ip link set ixp1 master br0"));
}

// First boot: no lan_hwaddr and no et0macaddr yet; a gateway that is no address gives no route.
TEST_F(LanStart, FirstBootWithoutMacsAndAnEmptyGateway)
{
	for (const char* gw : {"", "1.2.3.4;reboot"}) {
		Fixture fx({{"wan_proto", "dhcp"}, {"lan_gateway", gw}});
		run_start_lan();
		auto rec = fx.recorded();
		// The prefix match covers both forms of the route, the one with "dev br0" and the one
		// without.
		EXPECT_THAT(rec, Not(Contains(testing::StartsWith("ip route add default"))));
		// ixp0's own MAC became the base MAC and the bridge's.
		EXPECT_FALSE(nvram_empty("et0macaddr"));
		EXPECT_EQ(nvram_safe_get("lan_hwaddr"), nvram_safe_get("et0macaddr"));
	}
}

TEST(LanStop, TakesPortsOutAndDeletesTheBridge)
{
	Veth ports("ixp0", "ixp1");
	ASSERT_TRUE(ports.ok());
	// ixp1 is in lan_ifnames but is also the WAN, so the teardown must not touch it. eth0 is
	// listed too, but the test creates no such interface, and no command is expected for it.
	Fixture fx({{"lan_ifname", "br0"}, {"lan_ifnames", "ixp0 ixp1 eth0"}, {"wan_ifname", "ixp1"}});
	stop_lan();
	// The bridge goes down before its port is released, and it is deleted only when the port is
	// out of it.
	EXPECT_THAT(fx.recorded(), ElementsAre("ip link set br0 down", "ip link set ixp0 down",
	                                       "ip link set ixp0 nomaster", "ip link del br0"));
}

TEST(LanMac, LanSideAndWanMacs)
{
	// Adding one carries into the next octet: 44:FF becomes 45:00. With port_swap at 1 the LAN
	// side takes et1macaddr, or the base plus one when that is empty, and the WAN is one above it:
	// 45:00 gives 45:01, and a set ...:10 gives ...:11. A disabled WAN shares the base address,
	// and board 48409 with swapped ports gives the WAN the base address itself.
	struct Case {
		const char* port_swap;
		const char* et1;
		const char* proto;
		const char* board;
		const char* lan_side;
		const char* wan;
	} cases[] = {
	        {"0", "", "dhcp", "0", "00:11:22:33:44:FF", "00:11:22:33:45:00"},
	        {"1", "", "dhcp", "0", "00:11:22:33:45:00", "00:11:22:33:45:01"},
	        {"1", "02:00:00:00:00:10", "dhcp", "0", "02:00:00:00:00:10", "02:00:00:00:00:11"},
	        {"0", "", "disabled", "0", "00:11:22:33:44:FF", "00:11:22:33:44:FF"},
	        {"1", "", "dhcp", "48409", "00:11:22:33:45:00", "00:11:22:33:44:FF"},
	};
	for (const auto& c : cases) {
		Fixture fx({{"et0macaddr", "00:11:22:33:44:FF"},
		            {"port_swap", c.port_swap},
		            {"et1macaddr", c.et1},
		            {"wan_proto", c.proto}});
		FakeBoard board(fx, c.board);
		EXPECT_EQ(get_lan_side_mac(), c.lan_side) << c.port_swap << c.et1 << c.board;
		EXPECT_EQ(get_wan_mac(), c.wan) << c.port_swap << c.et1 << c.proto << c.board;
	}
}

TEST(Hosts, EntriesOnceWithDomainAndCheckedNames)
{
	// Both names are set to show that wan_hostname wins over router_name. The domain adds a second
	// line with the full name, myhost.lan, beside the short one.
	Fixture fx({{"wan_hostname", "myhost"},
	            {"router_name", "gw"},
	            {"lan_domain", "lan"},
	            {"lan_ipaddr", "192.168.1.1"}});
	write_hosts_file();
	EXPECT_EQ(Fixture::file("/tmp/hosts"),
	          "127.0.0.1\tlocalhost\n192.168.1.1\tmyhost\n192.168.1.1\tmyhost.lan\n");
	EXPECT_EQ(Fixture::file_mode("/tmp/hosts"), 0644u);
	add_hosts_entry("myhost", "192.168.1.9", true);
	add_hosts_entry("localhost", "127.0.0.1", true);
	add_hosts_entry("printer", "192.168.1.7", false);
	// The rejected entries are a name with shell characters, a name whose newline would start a
	// second hosts line, an address whose tab would slip in another name, and an empty name. Each
	// is dropped whole, so printer is the only addition.
	add_hosts_entry("bad$(reboot)", "192.168.1.8", false);
	add_hosts_entry("x\n10.0.0.1\tevil", "192.168.1.8", false);
	add_hosts_entry("ok", "1.2.3.4\tevil", false);
	add_hosts_entry("", "192.168.1.8", false);
	EXPECT_EQ(
	        Fixture::file("/tmp/hosts"),
	        "127.0.0.1\tlocalhost\n192.168.1.1\tmyhost\n192.168.1.1\tmyhost.lan\n192.168.1.7\tprinter\n");
	EXPECT_THAT(fx.recorded(), IsEmpty());

	// A hostile host name leaves its lines out; the router name is not used instead.
	nvram_set("wan_hostname", "h;reboot");
	// The file is written anew and not appended to, so the printer entry added above is gone as
	// well.
	write_hosts_file();
	EXPECT_EQ(Fixture::file("/tmp/hosts"), "127.0.0.1\tlocalhost\n");
}

TEST(Hosts, ALinkInPlaceOfTheFileIsNeitherReadNorFollowed)
{
	Fixture fx({{"lan_ipaddr", "192.168.1.1"}});
	std::string secret = fx.dir() + "/secret";
	FILE* f = fopen(secret.c_str(), "w");
	fputs("10.9.9.9\tsecret\n", f);
	fclose(f);
	// symlink() fails when the name already exists, so a hosts file left by an earlier test has to
	// go first.
	unlink("/tmp/hosts");
	ASSERT_EQ(symlink(secret.c_str(), "/tmp/hosts"), 0);
	add_hosts_entry("printer", "192.168.1.7", false);
	// The target is unchanged, so nothing was written through the link.
	EXPECT_EQ(Fixture::file(secret), "10.9.9.9\tsecret\n");
	EXPECT_EQ(Fixture::file("/tmp/hosts"), "192.168.1.7\tprinter\n");
	unlink("/tmp/hosts");
}
