// The user's bridges and bridge ports: list records, the recorded bridge and mstpctl lines,
// hotplug of wireless station links, and the getbridge/setportprio routines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include "fixture.h"
#include "lan/lan.h"
#include "lan/lan_lists.h"
#include "lan_testing.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The fields are name, mode, priority, MTU, forward delay and maximum age. Only the first two are
// required. An empty or non-numeric optional field does not refuse the record: in "br1>STP>x>>y>z"
// priority and MTU stay unset, and the two times fall back to 15 and 20.
TEST(BridgeLists, BridgesRecords)
{
	struct Case {
		const char* word;
		bool parsed;
		std::optional<int> prio;
		std::optional<std::string> mtu;
		int fwd;
		int age;
	} cases[] = {
	        {"br1>STP>32768>1500>4>12", true, 32768, "1500", 4, 12},
	        {"br1>RSTP", true, std::nullopt, std::nullopt, 15, 20},
	        {"br1>Off>>1400", true, std::nullopt, "1400", 15, 20},
	        {"br1>STP>x>>y>z", true, std::nullopt, std::nullopt, 15, 20},
	        {"br1", false, {}, {}, 0, 0},
	        {">STP", false, {}, {}, 0, 0},
	};
	for (const auto& c : cases) {
		auto r = parse_bridge_record(c.word);
		ASSERT_EQ(r.has_value(), c.parsed) << c.word;
		// Refused records hold nothing to compare, so the last columns of their rows are not used.
		if (!r)
			continue;
		EXPECT_EQ(r->priority, c.prio) << c.word;
		EXPECT_EQ(r->mtu, c.mtu) << c.word;
		EXPECT_EQ(r->forward_delay, c.fwd) << c.word;
		EXPECT_EQ(r->max_age, c.age) << c.word;
	}
}

// The fields are bridge, interface, priority, hairpin, stp and path cost, the first two required.
// A value out of range leaves its field unset and keeps the record: -3, 2, "yes" and a cost of 0
// are all dropped, while 0 is a real value for hairpin or stp.
TEST(BridgeLists, PortRecords)
{
	struct Case {
		const char* word;
		bool parsed;
		std::optional<int> prio, hairpin, stp, cost;
	} cases[] = {
	        {"br1>eth1>10>1>0>100", true, 10, 1, 0, 100},
	        {"br1>eth1", true, {}, {}, {}, {}},
	        {"br1>eth1>>1", true, {}, 1, {}, {}},
	        {"br1>eth1>-3>2>yes>0", true, {}, {}, {}, {}},
	        {"br1", false, {}, {}, {}, {}},
	        {">eth1>1", false, {}, {}, {}, {}},
	};
	for (const auto& c : cases) {
		auto r = parse_port_record(c.word);
		ASSERT_EQ(r.has_value(), c.parsed) << c.word;
		if (!r)
			continue;
		EXPECT_EQ(r->priority, c.prio) << c.word;
		EXPECT_EQ(r->hairpin, c.hairpin) << c.word;
		EXPECT_EQ(r->stp, c.stp) << c.word;
		EXPECT_EQ(r->path_cost, c.cost) << c.word;
	}
	// A link name may hold a dot, as station links do, but not the colon of an address alias or a
	// slash.
	EXPECT_FALSE(is_link_name("br0:0"));
	EXPECT_FALSE(is_link_name("../x"));
	EXPECT_TRUE(is_link_name("wlan0.sta1"));
}

// The mask has the lowest n bits set, written in hex as 32-bit groups with the highest first. 33
// CPUs fill one group and need one bit of the next, giving "1,ffffffff"; 32 is the edge that must
// not open a second group.
TEST(BridgeLists, CpuMasks)
{
	const std::pair<int, const char*> cases[] = {
	        {1, "1"},         {2, "3"},           {31, "7fffffff"},
	        {32, "ffffffff"}, {33, "1,ffffffff"}, {64, "ffffffff,ffffffff"},
	};
	for (const auto& [n, mask] : cases)
		EXPECT_EQ(cpu_mask(n), mask) << n;
}

TEST(Bridging, BridgesWithModesDefaultsAndMacs)
{
	// br4 is a good record but comes after two bad words and is not created: the start ends at a
	// bad record instead of skipping it.
	Fixture fx({{"bridges", "br1>RSTP br2>Off>4096>1400>4>10 br0>STP b;r>STP br3 br4>STP"},
	            {"lan_hwaddr", "00:11:22:33:44:55"},
	            {"br2_hwaddr", "00:11:22:33:44:66"}});
	start_bridging();
	// The times are recorded in hundredths of a second: the defaults 20 and 15 become 2000 and
	// 1500, and br2's 10 and 4 become 1000 and 400. Only br2 names a priority, so only it gets
	// that line. br2 uses its own stored MAC; br1 and br0 take the one of the LAN.
	EXPECT_THAT(fx.recorded(),
	            ElementsAre("ip link add br1 type bridge", "ip link set br1 type bridge stp_state 1",
	                        "mstpctl addbridge br1", "mstpctl setforcevers br1 rstp",
	                        "ip link set br1 type bridge max_age 2000",
	                        "ip link set br1 type bridge forward_delay 1500",
	                        "ip link set br1 address 00:11:22:33:44:55", "ip link set br1 up",
	                        "ip link add br2 type bridge", "ip link set br2 type bridge stp_state 0",
	                        "mstpctl delbridge br2", "ip link set br2 type bridge max_age 1000",
	                        "ip link set br2 type bridge forward_delay 400",
	                        "ip link set br2 type bridge priority 4096",
	                        "ip link set br2 address 00:11:22:33:44:66", "ip link set br2 up",
	                        "ip link add br0 type bridge", "ip link set br0 type bridge stp_state 1",
	                        "mstpctl addbridge br0", "mstpctl setforcevers br0 stp",
	                        "ip link set br0 type bridge max_age 2000",
	                        "ip link set br0 type bridge forward_delay 1500",
	                        "ip link set br0 address 00:11:22:33:44:55", "ip link set br0 up"));
	// The MTU of a record goes to the settings, not to an ip command, and a record without one
	// must not create the key.
	EXPECT_EQ(nvram_safe_get("br2_mtu"), "1400");
	EXPECT_FALSE(nvram_exists("br1_mtu"));
}

// First boot: lan_hwaddr is not stored yet, the bridge keeps the kernel's MAC.
TEST(Bridging, NoMacBeforeTheLanStoredOne)
{
	// The lower-case mode still turns spanning tree on, but no setforcevers line is recorded for
	// it.
	Fixture fx({{"bridges", "br1>stp"}});
	start_bridging();
	EXPECT_THAT(fx.recorded(),
	            ElementsAre("ip link add br1 type bridge", "ip link set br1 type bridge stp_state 1",
	                        "mstpctl addbridge br1", "ip link set br1 type bridge max_age 2000",
	                        "ip link set br1 type bridge forward_delay 1500", "ip link set br1 up"));
}

TEST(Bridging, StopDeletesExistingBridgesUpToABadRecord)
{
	// The stop acts on interfaces that exist, so the test needs real ones. nosuch is passed over,
	// tbr1 is deleted, and ">x" ends the list: tbr1p exists too but stays, which shows that the
	// stop ends there.
	Veth v("tbr1", "tbr1p");
	ASSERT_TRUE(v.ok());
	Fixture fx({{"bridges", "nosuch>STP tbr1>STP >x tbr1p>STP"}});
	stop_bridging();
	EXPECT_THAT(fx.recorded(), ElementsAre("ip link set tbr1 down", "ip link del tbr1"));
}

TEST(Bridgesif, PortsWithTheirSettings)
{
	Fixture fx({{"bridgesif", "br1>eth1>10>1>0>100 EOP1>eth2>5 br1>eth3 br1 br2>eth4>>1 b/r>eth5"}});
	start_bridgesif();
	// br0 is set first although no record names it. The EOP1 record gives no lines, and unlike in
	// start_bridging the lone "br1" is skipped, since eth4 after it is still added. The BPDU
	// filter is the reverse of the stp field: 0 records "yes".
	EXPECT_THAT(fx.recorded(), ElementsAre("ip link set br0 type bridge stp_state 0",
	                                       "mstpctl delbridge br0", "ip link set eth1 master br1",
	                                       "ip link set eth1 type bridge_slave priority 10",
	                                       "ip link set eth1 type bridge_slave hairpin on",
	                                       "mstpctl setportbpdufilter br1 eth1 yes",
	                                       "ip link set eth1 type bridge_slave cost 100",
	                                       "ip link set eth3 master br1", "ip link set eth4 master br2",
	                                       "ip link set eth4 type bridge_slave hairpin on"));
}

TEST(Bridgesif, StopRemovesExistingPortsUpToABadRecord)
{
	Veth v("tport", "tportp");
	ASSERT_TRUE(v.ok());
	// nosuch is passed over, but the lone "br1" ends the stop, so tportp keeps its place although
	// it exists.
	Fixture fx({{"bridgesif", "br1>nosuch br1>tport br1 br1>tportp"}});
	stop_bridgesif();
	EXPECT_THAT(fx.recorded(), ElementsAre("ip link set tport nomaster"));
}

TEST(HotplugNet, StationLinksJoinTheParentsBridgeOnlyWhenBridged)
{
	// The station link takes bridge and priority from the record of its parent wlan0, here br1 and
	// 7. Adding a link that is not bridged stores sfe as 0; the other rows leave sfe unset. A
	// stored "0" acts like no setting.
	struct Case {
		const char* bridged; // null: unset
		const char* action;
		std::vector<std::string> lines;
		const char* sfe;
	} cases[] = {
	        {"1",
	         "add",
	         {"ip link set wlan0.sta1 up", "ip link set wlan0.sta1 master br1",
	          "ip link set wlan0.sta1 type bridge_slave priority 7"},
	         ""},
	        {nullptr, "add", {"ip link set wlan0.sta1 up"}, "0"},
	        {"0", "add", {"ip link set wlan0.sta1 up"}, "0"},
	        {"1", "remove", {"ip link set wlan0.sta1 down", "ip link set wlan0.sta1 nomaster"}, ""},
	        {nullptr, "remove", {"ip link set wlan0.sta1 down"}, ""},
	};
	for (const auto& c : cases) {
		// A new store per case, so that an sfe value stored by one row cannot satisfy or spoil the
		// next.
		Fixture fx({{"bridgesif", "br1>wlan0>7 br1>eth1>3"}});
		if (c.bridged)
			nvram_set("wlan0_bridged", c.bridged);
		setenv("INTERFACE", "wlan0.sta1", 1);
		setenv("ACTION", c.action, 1);
		start_hotplug_net();
		EXPECT_THAT(fx.recorded(), ElementsAreArray(c.lines))
		        << c.action << " " << (c.bridged ? c.bridged : "unset");
		EXPECT_EQ(nvram_safe_get("sfe"), c.sfe);
	}
	// ACTION still holds "remove" from the last row, so only the names can stop these four calls.
	// The fifth call has a good name but no ACTION. The one check at the end covers all five.
	Fixture fx({{"wlan0_bridged", "1"}});
	for (const char* name : {"wlan0.1", "eth0.sta1", "wlan0.x/../sta1", "wlan0"}) {
		setenv("INTERFACE", name, 1);
		start_hotplug_net();
	}
	unsetenv("ACTION");
	setenv("INTERFACE", "wlan0.sta1", 1);
	start_hotplug_net();
	EXPECT_THAT(fx.recorded(), IsEmpty());
	unsetenv("INTERFACE");
}

TEST(HotplugNet, NewInterfaceGetsEveryCpuOnItsQueues)
{
	Veth v("thot", "thotp");
	ASSERT_TRUE(v.ok());
	Fixture fx;
	setenv("INTERFACE", "thot", 1);
	setenv("ACTION", "add", 1);
	start_hotplug_net();
	// Unset before the early return below, because the Fixture does not clear these two variables.
	unsetenv("INTERFACE");
	unsetenv("ACTION");
	long cpus = sysconf(_SC_NPROCESSORS_ONLN);
	// With a single CPU there is nothing to spread, and no line is expected.
	if (cpus <= 1) {
		EXPECT_THAT(fx.recorded(), IsEmpty());
		return;
	}
	// A veth has one queue each way; the files of queues it lacks are skipped.
	std::string mask = cpu_mask(static_cast<int>(cpus));
	EXPECT_THAT(fx.recorded(),
	            ElementsAre("echo " + mask + " > /sys/class/net/thot/queues/rx-0/rps_cpus",
	                        "echo " + mask + " > /sys/class/net/thot/queues/tx-0/xps_cpus"));
}

TEST(BridgeMains, GetbridgeAndSetportprio)
{
	Fixture fx({{"bridgesif", "br1>eth1>10>0 br2>eth1>>>1>5 br3>eth2>4"}, {"lan_ifname", "br0"}});
	auto none = run_main(main_getbridge, {"getbridge"});
	EXPECT_EQ(none.status, -1);
	EXPECT_EQ(none.err, "syntax: getbridge [ifname]\n");
	// eth1 stands in two records and the first one wins. eth9 below stands in none, so the answer
	// is the LAN bridge from lan_ifname.
	auto got = run_main(main_getbridge, {"getbridge", "eth1"});
	EXPECT_EQ(got.status, 0);
	EXPECT_EQ(got.out, "br1\n");
	EXPECT_EQ(run_main(main_getbridge, {"getbridge", "eth9"}).out, "br0\n");

	auto few = run_main(main_setportprio, {"setportprio", "br9"});
	EXPECT_EQ(few.status, -1);
	EXPECT_EQ(few.err, "syntax: setportprio [bridge] [ifname]\n");
	EXPECT_THAT(fx.recorded(), IsEmpty());
	// Every record of the interface, whichever bridge it names.
	EXPECT_EQ(run_main(main_setportprio, {"setportprio", "br9", "eth1"}).status, 0);
	// The first two lines come from the br1 record, the other two from br2's: its empty fields
	// record nothing, stp 1 turns the filter off and the cost is 5. The mstpctl line names br9,
	// the bridge given as argument, not the one in the record.
	EXPECT_THAT(fx.recorded(), ElementsAre("ip link set eth1 type bridge_slave priority 10",
	                                       "ip link set eth1 type bridge_slave hairpin off",
	                                       "mstpctl setportbpdufilter br9 eth1 no",
	                                       "ip link set eth1 type bridge_slave cost 5"));
}
