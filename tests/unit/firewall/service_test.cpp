// The firewall and sfe services as operations: what they do to the machine (recorded), the
// checked load, the extensions left out, and the lock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "firewall/firewall.h"
#include "firewall_testing.h"
#include "fixture.h"
#include "platform/store/nvram.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// The recorded lines that start with prefix, in order.
std::vector<std::string> recorded_with(const Fixture& fx, const std::string& prefix)
{
	// The prefix is plain text, not a whole word: "iptables" also takes iptables-restore lines,
	// but not ip6tables ones. No match gives an empty vector.
	std::vector<std::string> out;
	for (const auto& l : fx.recorded())
		if (l.starts_with(prefix))
			out.push_back(l);
	return out;
}

// The whole record is compared, so the order counts as well as the lines: shortcut-fe loads first
// and is removed last. Setting 1 records nothing for /proc/ctf; settings 2 and 0 remove the
// modules before they write it.
TEST(Sfe, ModulesAndFastPathForEachSetting)
{
	struct Case {
		const char* sfe;
		std::vector<std::string> lines;
		std::vector<std::string> log;
	};
	for (const Case& c : {
	             Case{"1",
	                  {"insmod shortcut-fe", "insmod shortcut-fe-ipv6", "insmod fast-classifier",
	                   "sh -c 'echo 1 > /sys/fast_classifier/skip_to_bridge_ingress'"},
	                  {"sfe: shortcut forwarding engine successfully started"}},
	             Case{"2",
	                  {"rmmod fast-classifier", "rmmod shortcut-fe-ipv6", "rmmod shortcut-fe",
	                   "echo 1 > /proc/ctf"},
	                  {"ctf: fast path forwarding successfully started"}},
	             Case{"0",
	                  {"rmmod fast-classifier", "rmmod shortcut-fe-ipv6", "rmmod shortcut-fe",
	                   "echo 0 > /proc/ctf"},
	                  {}},
	     }) {
		// One Fixture per case: it is destroyed at the end of the turn, before the next one sets
		// the same environment variables, so no lines carry over.
		Fixture fx({{"sfe", c.sfe}});
		start_sfe();
		EXPECT_THAT(fx.recorded(), ElementsAreArray(c.lines)) << c.sfe;
		EXPECT_THAT(fx.logged(), ElementsAreArray(c.log)) << c.sfe;
	}
	// A stop without any sfe setting records the same four actions as setting 0, but unlike it
	// also logs a message.
	Fixture fx;
	stop_sfe();
	EXPECT_THAT(fx.recorded(), ElementsAre("rmmod fast-classifier", "rmmod shortcut-fe-ipv6",
	                                       "rmmod shortcut-fe", "echo 0 > /proc/ctf"));
	EXPECT_THAT(fx.logged(), ElementsAre("sfe: shortcut forwarding engine successfully stopped"));
}

// The kernel refuses the nat table: the start reports failure, names the table, keeps the
// refused file beside the last good one.
TEST(Load, RefusedFileIsReportedAndKept)
{
	Fixture fx;
	apply(gateway_router());
	ASSERT_EQ(start_firewall(), 0);
	std::string good = Fixture::file("/tmp/.ipt");
	EXPECT_EQ(Fixture::file("/tmp/.ipt.last"), good);
	EXPECT_FALSE(Fixture::exists("/tmp/.ipt.failed"));

	nvram_set("forward_spec", "a:on:tcp:8080>192.168.1.10:80");
	fx.script_results("iptables-restore /tmp/.ipt 1\n> iptables-restore: line 9 failed\n");
	fx.clear_records();
	EXPECT_EQ(start_firewall(), -1);
	std::string refused = Fixture::file("/tmp/.ipt");
	EXPECT_NE(refused, good);
	EXPECT_EQ(Fixture::file("/tmp/.ipt.failed"), refused);
	EXPECT_EQ(Fixture::file("/tmp/.ipt.last"), good);
	EXPECT_THAT(fx.logged(), Contains(HasSubstr("refused the nat table at line 9")));
	// The tables committed before the refused one are put back from the last good file.
	EXPECT_THAT(recorded_with(fx, "iptables-restore"),
	            ElementsAre("iptables-restore /tmp/.ipt", "iptables-restore /tmp/.ipt.last"));
	EXPECT_THAT(fx.logged(), Contains(HasSubstr("loaded the last good rules again")));
	EXPECT_TRUE(firewall_lock_free());

	fx.script_results("");
	EXPECT_EQ(start_firewall(), 0);
	EXPECT_FALSE(Fixture::exists("/tmp/.ipt.failed"));
	EXPECT_EQ(Fixture::file("/tmp/.ipt.last"), refused);
}

TEST(Load, RuleFileIsNotWrittenThroughALink)
{
	Fixture fx;
	apply(gateway_router());
	std::string victim = fx.dir() + "/victim";
	std::ofstream(victim) << "keep";
	// symlink() fails when the path exists, so a rule file left by an earlier start has to go
	// first.
	unlink("/tmp/.ipt");
	ASSERT_EQ(symlink(victim.c_str(), "/tmp/.ipt"), 0);
	start_firewall();
	// Opening the path plainly for writing would follow the link and truncate victim. The result
	// of the start is not checked, only that the link's target is untouched.
	EXPECT_EQ(Fixture::file(victim), "keep");
	// This path lies outside the fixture's directory, so the destructor would not remove it.
	unlink("/tmp/.ipt");
}

// Without the board's extensions their rules are left out, with one log line per start.
TEST(Capabilities, MissingExtensionsAreLeftOutAndNamedOnce)
{
	Fixture fx;
	apply(gateway_router());
	apply({{"port_trigger", "a:on:tcp:1:2:3:4 b:on:udp:5:6:7:8"},
	       {"privoxy_enable", "1"},
	       {"wshaper_enable", "1"}});
	// Set only around the start: the Fixture's destructor does not unset this variable, so later
	// tests would inherit it.
	setenv("SERVICE_NF_ABSENT", "TRIGGER IMQ", 1);
	start_firewall();
	unsetenv("SERVICE_NF_ABSENT");
	std::string file = Fixture::file("/tmp/.ipt");
	EXPECT_THAT(lines_with(file, {"TRIGGER"}), IsEmpty());
	EXPECT_THAT(lines_with(file, {"IMQ"}), IsEmpty());
	std::vector<std::string> notes;
	for (const auto& l : fx.logged())
		if (l.find("left out, not supported") != std::string::npos)
			notes.push_back(l);
	// Two trigger entries are on, yet TRIGGER is named once, and the names do not follow the order
	// given in the variable.
	EXPECT_THAT(
	        notes,
	        ElementsAre(
	                "firewall: rules left out, not supported by this kernel or iptables: IMQ TRIGGER"));
}

// Rules applied one by one replace their copy of the previous start, so they never pile up.
TEST(DirectRules, DeletedBeforeAdded)
{
	Fixture fx;
	FakeBoard board(fx);
	board.file("/proc/net/vlan/vlan2", "");
	apply(gateway_router());
	apply({{"wan_ifname", "vlan2"}, {"wan_priority", "1"}, {"filter_tos", "1"}, {"ipv6_enable", "1"}});
	start_firewall();
	std::string file = Fixture::file("/tmp/.ipt");
	EXPECT_THAT(lines_with(file, {"-A PREROUTING -i vlan2 -j MARK --set-mark 0x100000"}).size(), 1u);
	EXPECT_THAT(recorded_with(fx, "vconfig"),
	            ElementsAre("vconfig set_egress_map vlan2 0 6", "vconfig set_egress_map vlan2 1 0"));
	EXPECT_THAT(
	        recorded_with(fx, "ip6tables -t mangle"),
	        ElementsAre(
	                "ip6tables -t mangle -D PREROUTING -i vlan2 -j MARK --set-mark 0x100000",
	                "ip6tables -t mangle -A PREROUTING -i vlan2 -j MARK --set-mark 0x100000",
	                "ip6tables -t mangle -D POSTROUTING -o vlan2 -j MARK --set-mark 0x100000",
	                "ip6tables -t mangle -A POSTROUTING -o vlan2 -j MARK --set-mark 0x100000",
	                "ip6tables -t mangle -D POSTROUTING -m mark --mark 0x100000 -j CLASSIFY --set-class "
	                "0:1",
	                "ip6tables -t mangle -A POSTROUTING -m mark --mark 0x100000 -j CLASSIFY --set-class "
	                "0:1",
	                "ip6tables -t mangle -D POSTROUTING -o vlan2 -p udp --dport 547 -j CLASSIFY "
	                "--set-class 0:0",
	                "ip6tables -t mangle -A POSTROUTING -o vlan2 -p udp --dport 547 -j CLASSIFY "
	                "--set-class 0:0",
	                "ip6tables -t mangle -D POSTROUTING -m mark --mark 0x100000 -j TOS --set-tos 0x00",
	                "ip6tables -t mangle -A POSTROUTING -m mark --mark 0x100000 -j TOS --set-tos 0x00"));

	Fixture router;
	apply(gateway_router());
	apply({{"wk_mode", "router"}, {"sfe", "0"}});
	start_firewall();
	EXPECT_THAT(recorded_with(router, "iptables -t raw"),
	            ElementsAre("iptables -t raw -D PREROUTING -j NOTRACK",
	                        "iptables -t raw -A PREROUTING -j NOTRACK"));
}

TEST(Service, StartAndStopSequences)
{
	Fixture fx;
	apply(gateway_router());
	apply({{"forward_ip", "a:on:10.99.0.6:192.168.1.60 b:off:10.99.0.7:192.168.1.61"}});
	start_firewall();
	auto rec = fx.recorded();
	EXPECT_THAT(rec, Contains("ip addr add 10.99.0.6/32 dev ixp1:0"));
	auto at = [&](const std::string& line) {
		return std::find(rec.begin(), rec.end(), line) - rec.begin();
	};
	// Tunables before the load, forwarding after it, the fast path last.
	EXPECT_LT(at("echo 1 > /proc/sys/net/ipv4/tcp_syncookies"), at("iptables-restore /tmp/.ipt"));
	EXPECT_LT(at("iptables-restore /tmp/.ipt"), at("echo 1 > /proc/sys/net/ipv4/ip_forward"));
	EXPECT_LT(at("echo 1 > /proc/sys/net/ipv4/ip_forward"), at("echo 0 > /proc/ctf"));
	// Shaping comes last (here off: the default discipline, the fast path left as set).
	EXPECT_LT(at("wrtbwmon setup /tmp/bw.db"), at("echo sfq > /proc/sys/net/core/default_qdisc"));
	EXPECT_EQ(rec.back(), "echo 0 > /proc/ctf");
	EXPECT_TRUE(firewall_lock_free());

	fx.clear_records();
	stop_firewall();
	// Shaping's stop first: it lists the mangle table to remove its own rules and chains.
	EXPECT_THAT(recorded_with(fx, "iptables"),
	            ElementsAre("iptables -t mangle -S", "iptables -t raw -F", "iptables -F",
	                        "iptables -t nat -F", "iptables -t mangle -F"));
	EXPECT_THAT(fx.recorded(), Contains("ip addr flush dev ixp1:1"));
	EXPECT_EQ(fx.recorded().back(), "wrtbwmon setup /tmp/bw.db");
	EXPECT_TRUE(firewall_lock_free());
}

} // namespace

namespace {

// The VPN services' scripts in /tmp run after the load only when they are root's and closed
// to others; a planted one is left alone.
TEST(Service, VpnScriptsRunOnlyWhenOurs)
{
	for (mode_t mode : {0700, 0777}) {
		Fixture fx;
		apply(gateway_router());
		apply({{"openvpncl_enable", "1"}, {"rc_firewall", "iptables -I INPUT -j ACCEPT"}});
		unlink("/tmp/openvpncl_fw.sh");
		std::ofstream("/tmp/openvpncl_fw.sh") << "#!/bin/sh\n";
		// The mode given at creation is cut by the umask, so chmod sets it exactly; 0777 lets
		// other users write the script.
		chmod("/tmp/openvpncl_fw.sh", mode);
		start_firewall();
		auto rec = fx.recorded();
		bool ran = std::find(rec.begin(), rec.end(), "/tmp/openvpncl_fw.sh") != rec.end();
		EXPECT_EQ(ran, mode == 0700) << std::oct << mode;
		// Expected for both modes: refusing the VPN script must not keep the script from the
		// rc_firewall setting from running.
		EXPECT_THAT(rec, Contains("/tmp/.rc_firewall"));
		unlink("/tmp/openvpncl_fw.sh");
	}
}

} // namespace
