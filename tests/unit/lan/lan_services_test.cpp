// Bonding, dual link, the multicast proxy's file and start, the client-bridge relay and the
// IPTV lease events, in record mode.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "fixture.h"
#include "lan/lan.h"
#include "lan_testing.h"
#include "platform/store/nvram.h"
#include "platform/system/proc.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

constexpr const char* kInsmod =
        "insmod bonding miimon=100 downdelay=200 updelay=200 mode=balance-rr max_bonds=1";

// A process of that name (a copy of sleep under the name), gone with the object.
class FakeDaemon {
      public:
	// The process takes its name from the link it is started through, which is how pidof finds it.
	// The shell puts it in the background, so system() returns at once, and the loop then waits up
	// to 100 times 10 ms, about one second, for it to appear.
	FakeDaemon(const Fixture& fx, const std::string& name)
	{
		std::string link = fx.dir() + "/" + name;
		std::string cmd = "ln -s /bin/sleep " + link + " && (" + link + " 60 >/dev/null 2>&1 &)";
		EXPECT_EQ(system(cmd.c_str()), 0);
		for (int i = 0; i < 100 && pidof(name) <= 0; i++)
			usleep(10000);
		pid_ = pidof(name);
	}
	~FakeDaemon()
	{
		// The check matters because kill() with pid 0 signals the caller's own process group and
		// with -1 every process it may signal. Either could be the value here if the daemon never
		// appeared.
		if (pid_ > 0)
			kill(pid_, SIGKILL);
	}

      private:
	pid_t pid_ = -1;
};

// One radio whose main interface wlan0 works in `mode`.
class OneRadio {
      public:
	// The Fixture must exist before this object, since the fake board is built on it and the mode
	// is written to its settings. The start functions are called afterwards, when both the radio's
	// directory and the mode are in place.
	OneRadio(const Fixture& fx, const char* mode) : board_(fx)
	{
		board_.dir("/sys/class/ieee80211/phy0");
		nvram_set("wlan0_mode", mode);
	}

      private:
	// Kept as a member so that the fake board lasts as long as the object; a local in the
	// constructor would be gone before the test calls its start function.
	FakeBoard board_;
};

} // namespace

TEST(Bonding, EmptyListSeedsTheSettingsAndLoadsNoDriver)
{
	// An entry in bridgesif names the bridge first and then the interface. The third field, 3,
	// leaves no trace in the recorded command.
	Fixture fx({{"bridgesif", "br1>bond0>3"}});
	start_bonding();
	EXPECT_EQ(nvram_safe_get("bonding_type"), "balance-rr");
	EXPECT_EQ(nvram_safe_get("bonding_number"), "1");
	// Placement runs for bond0 all the same.
	EXPECT_THAT(fx.recorded(), ElementsAre("rmmod bonding", "ip link set bond0 master br1"));
}

TEST(Bonding, DriverOnceMembersEnslavedAndAWdsApPrepared)
{
	// The entries are taken in order. The name x/y cannot be an interface, so that entry is
	// skipped and the walk goes on to eth2. The bare bond1 has no member and ends the walk, which
	// is why bond0>eth3 after it has no line below.
	Fixture fx({{"bondings", "bond0>eth1 bond0>wlan0 bond1>x/y bond0>eth2 bond1 bond0>eth3"},
	            {"wlan0_mode", "wdsap"},
	            {"bonding_number", "2"},
	            {"bridgesif", "br1>bond1"}});
	start_bonding();
	// The driver is loaded once, before the first member, with max_bonds taken from
	// bonding_number. The flush and "up" of the bond are repeated for each member. wlan0 is in
	// wdsap mode, so it is taken down and its wdssep is set to 0 before it is enslaved.
	EXPECT_THAT(
	        fx.recorded(),
	        ElementsAre("rmmod bonding",
	                    "insmod bonding miimon=100 downdelay=200 updelay=200 mode=balance-rr max_bonds=2",
	                    "ip addr flush dev bond0", "ip link set bond0 up", "ifenslave bond0 eth1",
	                    "ip link set wlan0 down", "iwpriv wlan0 wdssep 0", "ip link set wlan0 up",
	                    "ip addr flush dev bond0", "ip link set bond0 up", "ifenslave bond0 wlan0",
	                    "ip addr flush dev bond0", "ip link set bond0 up", "ifenslave bond0 eth2",
	                    "ip link set bond1 master br1"));
}

TEST(Bonding, ModuleParametersOnlyFromKnownValues)
{
	// A mode may be given by name or by number; the bonding driver knows 0 to 6, so 4 passes and 7
	// falls back to balance-rr. The third row must not add a second max_bonds to the module's
	// parameters, and the count "1;x" below has to come out as 1.
	const std::pair<const char*, const char*> cases[] = {
	        {"802.3ad", "mode=802.3ad"},
	        {"4", "mode=4"},
	        {"balance-rr max_bonds=99", "mode=balance-rr"},
	        {"7", "mode=balance-rr"},
	};
	for (const auto& [type, mode] : cases) {
		Fixture fx({{"bondings", "bond0>eth1"}, {"bonding_type", type}, {"bonding_number", "1;x"}});
		start_bonding();
		EXPECT_THAT(fx.recorded(),
		            Contains(std::string("insmod bonding miimon=100 downdelay=200 updelay=200 ") +
		                     mode + " max_bonds=1"))
		        << type;
	}
}

TEST(Bonding, StopWalksBond0ToBond9Only)
{
	// Both ends of the pair carry bond names, so bond0 and bond12 really exist while stop_bonding
	// runs. bond12 is left alone even though bonding_number and bridgesif both mention it.
	Veth a("bond0", "bond12");
	ASSERT_TRUE(a.ok());
	Fixture fx({{"bonding_number", "12"}, {"bridgesif", "br1>bond0 br1>bond12"}});
	stop_bonding();
	EXPECT_THAT(fx.recorded(),
	            ElementsAre("ip link set bond0 nomaster", "ip link set bond0 down", "rmmod bonding"));
}

TEST(Duallink, MasterSlaveAndOff)
{
	auto tables = [](const char* rule_table) {
		return std::vector<std::string>{
		        "ip route flush table 100",
		        "ip route flush table 200",
		        std::string("ip rule del fwmark 1 table ") + rule_table,
		        "iptables -t mangle -F PREROUTING",
		        "ip route add 10.0.0.0/255.255.255.0 dev wlan0 src 10.0.0.7 table 100",
		        "ip route add default via 10.0.0.1 table 100",
		        "ip route add 10.1.0.0/255.255.0.0 dev wlan1 src 10.1.2.3 table 200",
		        "ip route add default via 10.1.0.1 table 200",
		        "iptables -t mangle -A PREROUTING -i br0 -j MARK --set-mark 1",
		        std::string("ip rule add fwmark 1 table ") + rule_table,
		};
	};
	// With "off" or no role nothing runs at all, not even the flushes.
	const std::pair<const char*, std::vector<std::string>> cases[] = {
	        {"master", tables("200")}, {"slave", tables("100")}, {"off", {}}, {"", {}}};
	for (const auto& [role, lines] : cases) {
		Fixture fx({{"duallink", role},
		            {"wlan0_ipaddr", "10.0.0.7"},
		            {"wlan0_netmask", "255.255.255.0"},
		            {"wlan0_duallink_parent", "10.0.0.1"},
		            {"wlan1_ipaddr", "10.1.2.3"},
		            {"wlan1_netmask", "255.255.0.0"},
		            {"wlan1_duallink_parent", "10.1.0.1"}});
		start_duallink();
		EXPECT_THAT(fx.recorded(), ElementsAreArray(lines)) << role;
	}
	// An address that is none leaves that radio's table empty; the rest runs.
	Fixture fx({{"duallink", "master"},
	            {"wlan0_ipaddr", "10.0.0.7 dev lo"},
	            {"wlan0_netmask", "255.255.255.0"},
	            {"wlan0_duallink_parent", "10.0.0.1"}});
	// The text after the address would otherwise become extra words of the ip command. wlan1 is
	// given no address here, so neither table gets a route, yet the marking and the rule are still
	// set.
	start_duallink();
	EXPECT_THAT(fx.recorded(),
	            ElementsAre("ip route flush table 100", "ip route flush table 200",
	                        "ip rule del fwmark 1 table 200", "iptables -t mangle -F PREROUTING",
	                        "iptables -t mangle -A PREROUTING -i br0 -j MARK --set-mark 1",
	                        "ip rule add fwmark 1 table 200"));
}

TEST(Igmprt, ConfigurationLinesAndTheDaemonsStart)
{
	Veth v("teth0", "tport1"); // the kernel makes the peer first
	ASSERT_TRUE(v.ok());
	// Made after the pair, the bridge comes last of the three test interfaces, and the expected
	// file below depends on that order.
	ASSERT_EQ(system("ip link add tbr1 type bridge"), 0);
	Fixture fx({{"wan_proto", "dhcp"},
	            {"wan_ifname", "ixp1"},
	            {"lan_ifname", "br0"},
	            {"block_multicast", "0"},
	            {"teth0_bridged", "0"},
	            {"teth0_multicast", "1"},
	            {"tport1_multicast", "1"}, // a bridge port: disabled all the same
	            {"tbr1_bridged", "1"},
	            {"tbr1_multicast", "1"}});
	start_igmprt();
	// teth0 is a downstream because it is unbridged and has multicast switched on. tbr1 is one
	// although tbr1_bridged is 1, because it is a bridge itself and not a port of one.
	EXPECT_EQ(Fixture::file("/tmp/igmpproxy.conf"), "quickleave\n"
	                                                "phyint ixp1 upstream  ratelimit 0  threshold 1\n"
	                                                "phyint br0 downstream  ratelimit 0  threshold 1\n"
	                                                "phyint tport1 disabled\n"
	                                                "phyint teth0 downstream  ratelimit 0  threshold 1\n"
	                                                "phyint tbr1 downstream  ratelimit 0  threshold 1\n"
	                                                "phyint lo disabled\n");
	EXPECT_THAT(fx.recorded(), ElementsAre("igmprt /tmp/igmpproxy.conf"));

	// The LAN blocked and no other downstream: both LAN lines disabled, no daemon.
	Fixture fx2({{"wan_proto", "dhcp"},
	             {"wan_ifname", "ixp1"},
	             {"lan_ifname", "br0"},
	             {"block_multicast", "1"}});
	start_igmprt();
	// The file is written even though no daemon follows. The other interfaces are disabled too,
	// since this fixture does not switch multicast on for them.
	EXPECT_EQ(Fixture::file("/tmp/igmpproxy.conf"),
	          "quickleave\n"
	          "phyint ixp1 upstream  ratelimit 0  threshold 1\n"
	          "phyint br0 disabled\nphyint br0:0 disabled\n"
	          "phyint tport1 disabled\nphyint teth0 disabled\nphyint tbr1 disabled\n"
	          "phyint lo disabled\n");
	EXPECT_THAT(fx2.recorded(), IsEmpty());
	// Unlike the pair, the bridge has no object that removes it, and if left behind it would add a
	// line to the files that later tests produce.
	EXPECT_EQ(system("ip link del tbr1"), 0);
}

TEST(Igmprt, IptvUpstreamAndNoWan)
{
	// The IPTV interface in tvnicfrom is the upstream for pppoe_dual, and for pppoe when
	// dtag_vlan8 and wan_vdsl are both 1; ppp0 is then disabled. Setting dtag_bng to 1 turns that
	// back to ppp0. Under pptp a tvnicfrom with a newline in it must not bring a line of its own
	// into the file. A disabled WAN or an empty WAN name writes no file.
	struct Case {
		std::vector<std::pair<std::string, std::string>> settings;
		const char* upstream; // "" when no file is written
	} cases[] = {
	        {{{"wan_proto", "pppoe_dual"}, {"tvnicfrom", "eth0.8"}},
	         "phyint eth0.8 upstream  ratelimit 0  threshold 1 altnet 0.0.0.0/0\nphyint ppp0 disabled\n"},
	        {{{"wan_proto", "pppoe"}, {"dtag_vlan8", "1"}, {"wan_vdsl", "1"}, {"tvnicfrom", "eth0.8"}},
	         "phyint eth0.8 upstream  ratelimit 0  threshold 1 altnet 0.0.0.0/0\nphyint ppp0 disabled\n"},
	        {{{"wan_proto", "pppoe"},
	          {"dtag_vlan8", "1"},
	          {"wan_vdsl", "1"},
	          {"dtag_bng", "1"},
	          {"tvnicfrom", "eth0.8"}},
	         "phyint ppp0 upstream  ratelimit 0  threshold 1\n"},
	        {{{"wan_proto", "pptp"}}, "phyint ppp0 upstream  ratelimit 0  threshold 1\n"},
	        {{{"wan_proto", "pptp"}, {"tvnicfrom", "eth0\nphyint x"}},
	         "phyint ppp0 upstream  ratelimit 0  threshold 1\n"},
	        {{{"wan_proto", "disabled"}}, ""},
	        {{{"wan_proto", "static"}, {"wan_ifname", ""}}, ""},
	};
	for (const auto& c : cases) {
		Fixture fx({{"lan_ifname", "br0"}, {"block_multicast", "0"}});
		for (const auto& [k, v] : c.settings)
			nvram_set(k, v);
		// A file left by the round before would make the cases that expect none fail, and could
		// pass for this round's result in the others.
		unlink("/tmp/igmpproxy.conf");
		start_igmprt();
		std::string conf = Fixture::file("/tmp/igmpproxy.conf");
		if (!*c.upstream) {
			EXPECT_FALSE(Fixture::exists("/tmp/igmpproxy.conf")) << c.settings[0].second;
			continue;
		}
		// Only the part before the br0 line is compared, because the lines after it depend on the
		// interfaces of the machine that runs the test. Without a br0 line find() returns npos,
		// the whole file is compared, and the check fails.
		EXPECT_EQ(conf.substr(0, conf.find("phyint br0")), std::string("quickleave\n") + c.upstream)
		        << c.settings[0].second;
	}
}

TEST(Igmprt, RunningDaemonKeepsRunningWhileTheFileIsRewritten)
{
	Fixture fx({{"wan_proto", "dhcp"},
	            {"wan_ifname", "ixp1"},
	            {"lan_ifname", "br0"},
	            {"block_multicast", "0"}});
	// The process has to be running before start_igmprt looks for it. The empty record below then
	// means that the daemon was neither started a second time nor stopped.
	FakeDaemon d(fx, "igmprt");
	unlink("/tmp/igmpproxy.conf");
	start_igmprt();
	EXPECT_TRUE(Fixture::exists("/tmp/igmpproxy.conf"));
	EXPECT_THAT(fx.recorded(), IsEmpty());
}

TEST(Stabridge, RelayLinesAndCheckedAddresses)
{
	// The gateway goes on the line as -G only when gw_auto is 0. A gateway that is not an address
	// stops the relay from starting at all; it is not started without -G instead. Debugging adds
	// -dd and sends the output to the logger.
	struct Case {
		const char* gw_auto;
		const char* gw;
		const char* debug;
		const char* line; // "" for none
	} cases[] = {
	        {"1", "", "0", "relayd -I br0 -I wlan0 -L 192.168.1.1 -D -B"},
	        {"0", "192.168.1.254", "0", "relayd -I br0 -I wlan0 -G 192.168.1.254 -L 192.168.1.1 -D -B"},
	        {"1", "", "1", "relayd -I br0 -I wlan0 -L 192.168.1.1 -D -B -dd 2>&1 | /usr/bin/logger"},
	        {"0", "1.2.3.4; reboot", "0", ""},
	};
	for (const auto& c : cases) {
		Fixture fx({{"lan_ipaddr", "192.168.1.1"},
		            {"lan_ifname", "br0"},
		            {"wlan0_relayd_gw_auto", c.gw_auto},
		            {"wlan0_relayd_gw_ipaddr", c.gw},
		            {"wlan0_relayd_debug", c.debug}});
		OneRadio r(fx, "wet");
		start_stabridge();
		// An empty line in the table leaves this list empty, so the check then demands that no
		// command was recorded.
		std::vector<std::string> want;
		if (*c.line)
			want.push_back(c.line);
		EXPECT_THAT(fx.recorded(), ElementsAreArray(want)) << c.gw << c.debug;
	}
	Fixture fx({{"lan_ipaddr", "192.168.1.1"}});
	// Only the mode differs in kind from the cases above: with wlan0 as an access point there is
	// nothing to relay.
	OneRadio r(fx, "ap");
	start_stabridge();
	EXPECT_THAT(fx.recorded(), IsEmpty());
}

TEST(Stabridge, ARunningRelayIsStoppedFirst)
{
	Fixture fx({{"lan_ipaddr", "192.168.1.1"}, {"lan_ifname", "br0"}});
	OneRadio r(fx, "wet");
	FakeDaemon d(fx, "relayd");
	start_stabridge();
	auto rec = fx.recorded();
	ASSERT_FALSE(rec.empty());
	// rfind() with position 0 tests for a prefix, so the rest of the stop command is left open.
	// Together with the check on the last line it fixes the order, first the stop and then the new
	// relay.
	EXPECT_EQ(rec.front().rfind("killall -TERM relayd", 0), 0u) << rec.front();
	EXPECT_EQ(rec.back(), "relayd -I br0 -I wlan0 -L 192.168.1.1 -D -B");
}

TEST(UdhcpcTv, EventsLeasesAndExitCodes)
{
	struct Case {
		std::vector<std::string> args;
		const char* ip;
		const char* subnet;
		const char* ifname;
		int status;
		std::vector<std::string> lines;
		const char* tvnicaddr;
	} cases[] = {
	        {{"udhcpc_tv", "bound"},
	         "10.8.1.20",
	         "255.255.0.0",
	         "eth0.8",
	         0,
	         {"ip addr add 10.8.1.20/16 dev eth0.8", "ip link set eth0.8 up",
	          "sh -c '/etc/cidrroute.sh /tmp/tvrouting'"},
	         "10.8.1.20"},
	        {{"udhcpc_tv", "renew"},
	         "10.8.1.21",
	         "255.255.255.0",
	         "eth0.8",
	         0,
	         {"ip addr add 10.8.1.21/24 dev eth0.8", "ip link set eth0.8 up",
	          "sh -c '/etc/cidrroute.sh /tmp/tvrouting'"},
	         "10.8.1.21"},
	        {{"udhcpc_tv", "deconfig"}, "10.8.1.20", "255.255.0.0", "eth0.8", 0, {}, "old"},
	        {{"udhcpc_tv", "leasefail"}, "10.8.1.20", "255.255.0.0", "eth0.8", 22, {}, "old"},
	        {{"udhcpc_tv"}, "10.8.1.20", "255.255.0.0", "eth0.8", 22, {}, "old"},
	        {{"udhcpc_tv", "bound"}, "10.8.1.20;reboot", "255.255.0.0", "eth0.8", 0, {}, "old"},
	        {{"udhcpc_tv", "bound"}, "10.8.1.20", "255.0.255.0", "eth0.8", 0, {}, "old"},
	        {{"udhcpc_tv", "bound"}, "10.8.1.20", "255.255.0.0", "../../x", 0, {}, "old"},
	};
	for (const auto& c : cases) {
		// The value "old" tells the two outcomes apart: it is replaced when a lease is applied and
		// must survive in all the other cases.
		Fixture fx({{"tvnicaddr", "old"}});
		// These variables belong to the test process and last from one round to the next, so all
		// three are overwritten each time.
		setenv("ip", c.ip, 1);
		setenv("subnet", c.subnet, 1);
		setenv("interface", c.ifname, 1);
		auto r = run_main(main_udhcpc_tv, c.args);
		EXPECT_EQ(r.status, c.status) << c.args.back() << " " << c.ip;
		EXPECT_THAT(fx.recorded(), ElementsAreArray(c.lines)) << c.args.back() << " " << c.ip;
		EXPECT_EQ(nvram_safe_get("tvnicaddr"), c.tvnicaddr) << c.args.back() << " " << c.ip;
	}
	// An upgrade in progress: nothing at all.
	Fixture fx;
	ASSERT_EQ(system("echo ACT_WEB_UPGRADE > /tmp/action"), 0);
	// A bound event returns 0 in the table above even with bad values, so -1 here shows that the
	// upgrade ended the call early.
	EXPECT_EQ(run_main(main_udhcpc_tv, {"udhcpc_tv", "bound"}).status, -1);
	EXPECT_THAT(fx.recorded(), IsEmpty());
	// The action file and the variables outlive this test, so both are removed; otherwise later
	// code would still see an upgrade in progress.
	unlink("/tmp/action");
	for (const char* v : {"ip", "subnet", "interface"})
		unsetenv(v);
}
