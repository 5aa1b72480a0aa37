// Switch ports and VLANs in record mode on a fake switch: port enable and media, the VLAN
// port lists with the CPU port, the VLAN interfaces; the older per-VLAN strings; VLAN tagging
// with egress maps and its stop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <net/if.h>

#include <cstdlib>

#include "fixture.h"
#include "lan/lan.h"
#include "lan/lan_lists.h"
#include "lan_testing.h"
#include "platform/store/nvram.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// A board with a switch on eth0: /proc/switch/eth0/enable and the media files of ports 0-4.
class FakeSwitch {
      public:
	// The files are empty because the tests compare the commands sent to them, never their
	// content. Port 5, the CPU port, gets no media file, and the setup test expects only an enable
	// write for it.
	explicit FakeSwitch(const Fixture& fx) : board_(fx)
	{
		board_.file("/proc/switch/eth0/enable", "");
		for (int p = 0; p <= 4; p++)
			board_.file("/proc/switch/eth0/port/" + std::to_string(p) + "/media", "");
	}

      private:
	// The fake hardware root lasts only as long as this member, so a FakeSwitch must still be
	// alive while the code under test runs.
	FakeBoard board_;
};

// Goes through run_main instead of calling start_setup_vlans directly, because the tests also
// compare the messages it returns in err.
MainRun run_setup_vlans()
{
	return run_main([](int, char**) { return start_setup_vlans(); }, {"setup_vlans"});
}

} // namespace

TEST(VlanLists, VlanTagsBondingsAndPortWords)
{
	// A word is interface>tag>priority. "eth0>007" gives tag 7 and, with no third field, priority
	// 0. Tags run from 1 to 4094 and priorities from 0 to 7. A word without a name or without a
	// tag is End, not Invalid, and the list reader treats the two differently (see
	// TagsEgressMapsAddressesAndStop).
	struct TagCase {
		const char* word;
		ParseResult result;
		int tag, prio;
	} tags[] = {
	        {"eth0>7>3", ParseResult::Ok, 7, 3},       {"eth0>007", ParseResult::Ok, 7, 0},
	        {"eth0>4094>7", ParseResult::Ok, 4094, 7}, {"eth0>0", ParseResult::Invalid, 0, 0},
	        {"eth0>4095", ParseResult::Invalid, 0, 0}, {"eth0>7>8", ParseResult::Invalid, 0, 0},
	        {"eth0>7x", ParseResult::Invalid, 0, 0},   {"../x>7", ParseResult::Invalid, 0, 0},
	        {"eth0", ParseResult::End, 0, 0},          {">7", ParseResult::End, 0, 0},
	};
	for (const auto& c : tags) {
		VlanTag t;
		EXPECT_EQ(parse_vlan_tag(c.word, t), c.result) << c.word;
		// The numbers are compared only after Ok; the zeros in the other rows are fillers.
		if (c.result == ParseResult::Ok) {
			EXPECT_EQ(t.tag, c.tag) << c.word;
			EXPECT_EQ(t.priority, c.prio) << c.word;
		}
	}
	// A missing second half is End, but an empty bond name before '>' is Invalid, unlike ">7" in
	// the tag table above.
	const std::pair<const char*, ParseResult> bonds[] = {
	        {"bond0>eth1", ParseResult::Ok},     {"bond0>wlan0.1", ParseResult::Ok},
	        {"bond0", ParseResult::End},         {"bond0>", ParseResult::End},
	        {"bond0>a b", ParseResult::Invalid}, {"bond0>x/y", ParseResult::Invalid},
	        {">eth1", ParseResult::Invalid},
	};
	for (const auto& [word, result] : bonds) {
		Bonding b;
		EXPECT_EQ(parse_bonding(word, b), result) << word;
	}
	// The six codes 16000 to 21000 in steps of 1000 become flags instead of slots. 16500, x and -1
	// are dropped, while 15999, just below the first code, still counts as a slot.
	PortVlans p = parse_port_vlans("3 16000 17000 18000 19000 20000 21000 16500 x -1 15999");
	EXPECT_EQ(p.slots, (std::vector<int>{3, 15999}));
	EXPECT_TRUE(p.tagged && p.fixed_media && p.slow && p.ten && p.half_duplex && p.disabled);
	// Slot 0 is a real slot: a lone "0" yields one entry, not an empty list.
	PortVlans q = parse_port_vlans("0");
	EXPECT_EQ(q.slots, std::vector<int>{0});
	EXPECT_FALSE(q.tagged || q.fixed_media || q.disabled);
}

TEST(SetupVlans, OffWithoutTheCpuPortListOrWithVlansZero)
{
	Fixture fx({{"port0vlans", "0"}});
	FakeSwitch sw(fx);
	EXPECT_EQ(run_setup_vlans().err, "");
	// With port5vlans present, vlans=0 is the only thing left to hold the setup back. The record
	// is checked once, after both runs, so it must be empty for each.
	nvram_set("port5vlans", "0");
	nvram_set("vlans", "0");
	run_setup_vlans();
	EXPECT_THAT(fx.recorded(), IsEmpty());
}

TEST(SetupVlans, PortsMediaSlotsAndCpuVlans)
{
	// Slot 1 has no port string of its own here, so it is put together from the port lists: port
	// 1, port 2 as "2t" because of its 16000, and the CPU port as "5*" even though its list has
	// 16000 too. In port4vlans the 9 and the x leave no trace and only slot 3 counts. The vlan1_
	// and vlan2_ settings go by VLAN number, not by slot.
	Fixture fx({{"portvlan_count", "2"},
	            {"portvlanlist", "1 2 3"},
	            {"port0vlans", "0 17000 18000 19000"},
	            {"port1vlans", "1"},
	            {"port2vlans", "1 16000"},
	            {"port3vlans", "0 21000 17000 20000"},
	            {"port4vlans", "9 x 3"},
	            {"port5vlans", "0 1 16000"},
	            {"vlan0ports", "0 3 5*"},
	            {"vlan2_bridged", "0"},
	            {"vlan2_ipaddr", "10.2.0.1"},
	            {"vlan2_netmask", "255.255.255.0"},
	            {"vlan1_hwaddr", "02:00:00:00:01:01"}});
	FakeSwitch sw(fx);
	auto r = run_setup_vlans();
	// Only ports without the fixed-media code 17000 are announced as AUTO, so ports 0 and 3 are
	// missing here. The four port strings belong to slots 0 to 3, and slot 2 has no ports.
	EXPECT_EQ(r.err, "set port 1 to AUTO\nset port 2 to AUTO\nset port 4 to AUTO\n"
	                 "configure vlan ports to 0 3 5*\nconfigure vlan ports to 1 2t 5*\n"
	                 "configure vlan ports to \nconfigure vlan ports to 4\n");
	EXPECT_THAT(fx.recorded(),
	            ElementsAre("echo 1 > /proc/switch/eth0/port/0/enable",
	                        "echo 10FD > /proc/switch/eth0/port/0/media",
	                        "echo 1 > /proc/switch/eth0/port/1/enable",
	                        "echo AUTO > /proc/switch/eth0/port/1/media",
	                        "echo 1 > /proc/switch/eth0/port/2/enable",
	                        "echo AUTO > /proc/switch/eth0/port/2/media",
	                        "echo 0 > /proc/switch/eth0/port/3/enable",
	                        "echo 1000HD > /proc/switch/eth0/port/3/media",
	                        "echo 1 > /proc/switch/eth0/port/4/enable",
	                        "echo AUTO > /proc/switch/eth0/port/4/media",
	                        // the CPU port creates the VLAN interfaces of its slots
	                        "vconfig set_name_type VLAN_PLUS_VID_NO_PAD", "vconfig add eth0 1",
	                        "ip link set vlan1 address 02:00:00:00:01:01", "ip addr flush dev vlan1",
	                        "ip link set vlan1 up", "ip link set vlan1 master br0",
	                        "vconfig set_name_type VLAN_PLUS_VID_NO_PAD", "vconfig add eth0 2",
	                        "ip addr add 10.2.0.1/24 dev vlan2", "ip link set vlan2 up",
	                        "echo 1 > /proc/switch/eth0/port/5/enable",
	                        // cleared, then written
	                        "echo ' ' > /proc/switch/eth0/vlan/1/ports",
	                        "echo ' ' > /proc/switch/eth0/vlan/2/ports",
	                        "echo ' ' > /proc/switch/eth0/vlan/3/ports",
	                        "echo ' ' > /proc/switch/eth0/vlan/3/ports",
	                        "echo '0 3 5*' > /proc/switch/eth0/vlan/1/ports",
	                        "echo '1 2t 5*' > /proc/switch/eth0/vlan/2/ports",
	                        "echo > /proc/switch/eth0/vlan/3/ports",
	                        "echo 4 > /proc/switch/eth0/vlan/3/ports"));
}

TEST(SetupVlans, VdslLineWithoutItsFlagOnlyResetsTheState)
{
	// The effect looked for is a setting, not a command, so no FakeSwitch is set up and the record
	// has to stay empty.
	Fixture fx({{"port5vlans", "0"}, {"wan_vdsl", "1"}});
	run_setup_vlans();
	EXPECT_EQ(nvram_safe_get("vdsl_state"), "0");
	EXPECT_THAT(fx.recorded(), IsEmpty());
}

TEST(ConfigVlan, PortStringsAndVlansOnTheMatchingDevice)
{
	Veth v("tsw0", "tsw0p");
	ASSERT_TRUE(v.ok());
	// The address is compared with et0macaddr below, which spells the same bytes in upper case, so
	// the match must ignore case.
	ASSERT_EQ(system("ip link set tsw0 address 02:00:00:00:aa:01"), 0);
	// The value of vlan1ports is dropped whole because of "; reboot", so VLAN 1 gets no write at
	// all. VLAN 2 reaches tsw0 through et0 and its MAC address. VLAN 3 points to a MAC that no
	// device here has, so no vconfig add is expected for it.
	Fixture fx({{"vlan0ports", "1 2 5*"},
	            {"vlan1ports", "0 5t; reboot"},
	            {"vlan2ports", "3 5t"},
	            {"vlan2hwname", "et0"},
	            {"et0macaddr", "02:00:00:00:AA:01"},
	            {"vlan3hwname", "et1"},
	            {"et1macaddr", "02:00:00:00:bb:02"}});
	start_config_vlan();
	// The name type is set before any device is matched, so that command is expected even when
	// tsw0 is not found.
	std::vector<std::string> want{
	        "echo 1 > /proc/switch/eth0/reset", "echo 1 > /proc/switch/eth0/enable_vlan",
	        "echo '1 2 5*' > /proc/switch/eth0/vlan/0/ports",
	        "echo '3 5t' > /proc/switch/eth0/vlan/2/ports", "vconfig set_name_type VLAN_PLUS_VID_NO_PAD"};
	// Only the first 16 interface indexes are searched (earlier tests may have used them up).
	if (if_nametoindex("tsw0") <= 16)
		want.insert(want.end(),
		            {"ip addr flush dev tsw0", "ip link set tsw0 up", "vconfig add tsw0 2"});
	EXPECT_THAT(fx.recorded(), ElementsAreArray(want));
}

TEST(VlanTagging, TagsEgressMapsAddressesAndStop)
{
	Veth v("teth", "tethp");
	ASSERT_TRUE(v.ok());
	// bad>0 is Invalid and is skipped, so teth>10 after it still counts. ">x" is End and stops the
	// reading, so teth>11 gets no device.
	Fixture fx({{"vlan_tags", "teth>007>5 teth>9 bad>0 teth>10 >x teth>11"},
	            {"teth.10_bridged", "0"},
	            {"teth.10_ipaddr", "10.10.0.1"},
	            {"teth.10_netmask", "255.255.0.0"}});
	start_vlantagging();
	std::vector<std::string> want;
	// Each tag expects eight egress maps, one for each k from 0 to 7, all leading to the tag's
	// single priority. The device is named after the parsed number, so 007 gives teth.7.
	auto tag = [&](const std::string& name, const char* id, const char* prio) {
		want.push_back("vconfig set_name_type DEV_PLUS_VID_NO_PAD");
		want.push_back("vconfig add teth " + std::string(id));
		for (int k = 0; k < 8; k++)
			want.push_back("vconfig set_egress_map " + name + " " + std::to_string(k) + " " +
			               prio);
	};
	tag("teth.7", "7", "5");
	want.insert(want.end(), {"ip addr flush dev teth.7", "ip link set teth.7 up"});
	tag("teth.9", "9", "0");
	want.insert(want.end(), {"ip addr flush dev teth.9", "ip link set teth.9 up"});
	tag("teth.10", "10", "0");
	want.insert(want.end(), {"ip addr add 10.10.0.1/16 dev teth.10", "ip link set teth.10 up"});
	EXPECT_THAT(fx.recorded(), ElementsAreArray(want));
	// Starting the tagging also sets sfe to 0, which shows in the settings and not in the record.
	EXPECT_EQ(nvram_safe_get("sfe"), "0");

	// Only tags whose device exists are removed.
	fx.clear_records();
	// Record mode created no device, so a real one named teth.7 is needed; a macvlan will do, as
	// only the name counts. teth.9 and teth.10 do not exist and get no removal. The kernel removes
	// the macvlan together with teth when v is destroyed.
	ASSERT_EQ(system("ip link add link teth name teth.7 type macvlan"), 0);
	stop_vlantagging();
	EXPECT_THAT(fx.recorded(),
	            ElementsAre("vconfig set_name_type DEV_PLUS_VID_NO_PAD", "vconfig rem teth.7"));
}
