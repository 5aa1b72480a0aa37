// The router is never left without rules: what a start does when its file is refused or cannot
// be written, a restart and a lease-event reload that flush nothing, the lock the kernel
// releases, settings that would leave a word of a rule empty, and a WAN that is not up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "firewall/access_rules.h"
#include "firewall/firewall.h"
#include "firewall/load.h"
#include "firewall_testing.h"
#include "fixture.h"
#include "platform/store/nvram.h"
#include "platform/system/files.h"
#include "services/dnsmasq_conf.h"

using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

std::vector<std::string> iptables_lines(const Fixture& fx)
{
	std::vector<std::string> out;
	for (const auto& l : fx.recorded())
		if (l.starts_with("iptables") || l.starts_with("ip6tables"))
			out.push_back(l);
	return out;
}

// A refused file: the last good file is loaded again when there is one and the kernel takes
// it; otherwise the filter table is looked at, and only an empty one gets the closed set.
TEST(FailClosed, RefusedLoadFallsBackToLastGoodOrClosedSet)
{
	struct Case {
		const char* name;
		bool last_good;
		std::string scripts; // besides the refusal of /tmp/.ipt
		std::vector<std::string> lines;
		const char* told;
	};
	const std::string refused = "iptables-restore /tmp/.ipt 1\n> iptables-restore: line 40 failed\n";
	for (const Case& c : {
	             Case{"last good loads",
	                  true,
	                  "",
	                  {"iptables-restore /tmp/.ipt", "iptables-restore /tmp/.ipt.last"},
	                  "loaded the last good rules again"},
	             Case{"last good refused, tables empty",
	                  true,
	                  "iptables-restore /tmp/.ipt.last 1\n",
	                  {"iptables-restore /tmp/.ipt", "iptables-restore /tmp/.ipt.last",
	                   "iptables -t filter -S", "iptables-restore"},
	                  "loaded the closed set"},
	             Case{"first load, tables empty",
	                  false,
	                  "",
	                  {"iptables-restore /tmp/.ipt", "iptables -t filter -S", "iptables-restore"},
	                  "loaded the closed set"},
	             Case{"first load, rules loaded by someone",
	                  false,
	                  "iptables -t filter -S 0\n> -P INPUT ACCEPT\n> -A INPUT -j DROP\n",
	                  {"iptables-restore /tmp/.ipt", "iptables -t filter -S"},
	                  "the rules loaded before stay in force"},
	     }) {
		Fixture fx;
		apply(gateway_router());
		unlink("/tmp/.ipt.last");
		if (c.last_good) {
			ASSERT_EQ(start_firewall(), 0);
		}
		fx.script_results(refused + c.scripts);
		fx.clear_records();
		testing::internal::CaptureStderr();
		EXPECT_EQ(start_firewall(), -1) << c.name;
		std::string err = testing::internal::GetCapturedStderr();
		EXPECT_THAT(iptables_lines(fx), ElementsAreArray(c.lines)) << c.name;
		EXPECT_THAT(fx.logged(), Contains(HasSubstr(c.told))) << c.name;
		EXPECT_THAT(err, HasSubstr("refused /tmp/.ipt")) << c.name;
		EXPECT_THAT(err, HasSubstr(c.told)) << c.name;
		EXPECT_TRUE(firewall_lock_free()) << c.name;
	}
}

TEST(FailClosed, ClosedSetLetsOnlyTheLanAndEstablishedTrafficIn)
{
	EXPECT_EQ(minimal_rule_set("br0"), "*filter\n:INPUT DROP [0:0]\n:FORWARD DROP [0:0]\n"
	                                   ":OUTPUT ACCEPT [0:0]\n"
	                                   "-A INPUT -m state --state RELATED,ESTABLISHED -j ACCEPT\n"
	                                   "-A INPUT -i lo -j ACCEPT\n-A INPUT -i br0 -j ACCEPT\n"
	                                   "-A FORWARD -m state --state RELATED,ESTABLISHED -j ACCEPT\n"
	                                   "COMMIT\n");
	// An interface name that is not one opens nothing: only lo and established traffic.
	for (const char* bad : {"", "br0 -j", "br0\n-A INPUT -j ACCEPT"})
		EXPECT_THAT(minimal_rule_set(bad), Not(HasSubstr("-i br0"))) << bad;
}

// A restart, and a lease event's stop followed by its start, run one iptables-family process:
// the restore, which replaces the raw table too instead of flushing anything first.
TEST(Reload, RestartAndLeaseEventFlushNothingAndRunOneRestore)
{
	struct Case {
		const char* name;
		Settings settings;
		const char* raw; // the raw section the file starts with
	};
	for (const Case& c : {
	             Case{"gateway", {}, "*raw\n:PREROUTING ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]\nCOMMIT\n"},
	             Case{"router mode",
	                  {{"wk_mode", "router"}, {"sfe", "0"}},
	                  "*raw\n:PREROUTING ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]\n"
	                  "-A PREROUTING -j NOTRACK\nCOMMIT\n"},
	     }) {
		for (bool lease_event : {false, true}) {
			Fixture fx;
			apply(gateway_router());
			apply(c.settings);
			if (lease_event) {
				stop_firewall_keep_rules();
				EXPECT_EQ(start_firewall(), 0);
			} else {
				EXPECT_EQ(restart_firewall(), 0);
			}
			EXPECT_THAT(iptables_lines(fx), ElementsAreArray({"iptables-restore /tmp/.ipt"}))
			        << c.name << lease_event;
			EXPECT_TRUE(Fixture::file("/tmp/.ipt").starts_with(c.raw)) << c.name << lease_event;
			EXPECT_FALSE(firewall_reload_pending());
			EXPECT_TRUE(firewall_lock_free());
			// A start of its own leaves the raw table alone, as before.
			fx.clear_records();
			start_firewall();
			EXPECT_FALSE(Fixture::file("/tmp/.ipt").starts_with("*raw"));
		}
	}
}

// The kernel releases the lock of a holder that died, however it died; a live holder keeps it.
TEST(Lock, HolderThatDiesReleasesItAndNestedCallsShareIt)
{
	Fixture fx;
	int ready[2];
	ASSERT_EQ(pipe(ready), 0);
	pid_t child = fork();
	if (child == 0) {
		bool ok = lock_firewall();
		(void)!write(ready[1], ok ? "1" : "0", 1);
		pause();
		_exit(0);
	}
	char got = 0;
	ASSERT_EQ(read(ready[0], &got, 1), 1);
	EXPECT_EQ(got, '1');
	EXPECT_FALSE(firewall_lock_free());
	kill(child, SIGKILL);
	waitpid(child, nullptr, 0);
	EXPECT_TRUE(firewall_lock_free());
	close(ready[0]);
	close(ready[1]);

	ASSERT_TRUE(lock_firewall());
	ASSERT_TRUE(lock_firewall());
	unlock_firewall();
	EXPECT_FALSE(firewall_lock_free());
	unlock_firewall();
	EXPECT_TRUE(firewall_lock_free());
}

// Something planted at the lock's path by another user is moved aside, never locked or used.
TEST(Lock, PlantedThingsAreMovedAside)
{
	for (const char* plant : {"mkdir /tmp/.fw_lock", "echo L > /tmp/.fw_lock", "mkfifo /tmp/.fw_lock",
	                          "ln -s /tmp/elsewhere /tmp/.fw_lock"}) {
		Fixture fx;
		ASSERT_EQ(Fixture::as_nobody(plant), 0) << plant;
		ASSERT_TRUE(lock_firewall()) << plant;
		EXPECT_TRUE(is_own_file("/tmp/.fw_lock")) << plant;
		EXPECT_TRUE(Fixture::exists("/tmp/.fw_lock.untrusted.1")) << plant;
		unlock_firewall();
		system("rm -rf /tmp/.fw_lock /tmp/.fw_lock.untrusted.* /tmp/elsewhere");
	}
}

// A LAN address, netmask or interface name that is not one leaves out the rules that need it
// (logged) instead of an empty word that makes the kernel refuse the whole file; the router
// stays closed.
TEST(Fields, UnusableLanValuesLeaveTheirRulesOut)
{
	for (const Settings& bad :
	     {Settings{{"lan_ipaddr", "192.168.1.256"}}, Settings{{"lan_netmask", "255.0.255.0"}},
	      Settings{{"lan_ifname", "br0 "}}, Settings{{"wan_ifname", "ixp1\n"}}}) {
		Fixture fx;
		apply(gateway_router());
		apply({{"remote_management", "1"}, {"forward_spec", "a:on:tcp:8080>192.168.1.10:80"}});
		apply(bad);
		start_firewall();
		std::string file = Fixture::file("/tmp/.ipt");
		EXPECT_THAT(file, Not(HasSubstr(bad[0].second))) << bad[0].first;
		for (const char* empty : {"  ", " /", "/ ", " :", ": ", "\n-A INPUT -j ACCEPT"})
			EXPECT_THAT(lines_with(file, {empty}), IsEmpty())
			        << bad[0].first << " '" << empty << "'";
		EXPECT_THAT(lines_with(file, {"-A INPUT -j DROP"}).size(), 1u) << bad[0].first;
		EXPECT_THAT(fx.logged(), Contains(HasSubstr(bad[0].first))) << bad[0].first;
	}
}

// A WAN that is configured but has no usable address (no lease yet, or 0.0.0.0 from a hostile
// server) keeps its port closed; only a router without a WAN writes no final drops.
TEST(Fields, WanThatIsDownStaysClosed)
{
	struct Case {
		Settings settings;
		bool closed;
	};
	for (const Case& c : {Case{{{"wan_ipaddr", "0.0.0.0"}}, true}, Case{{{"wan_ipaddr", ""}}, true},
	                      Case{{{"wan_proto", "pppoe"}, {"wan_ipaddr", "0.0.0.0"}}, true},
	                      Case{{{"wan_proto", "disabled"}}, false}}) {
		Fixture fx;
		apply(gateway_router());
		apply(c.settings);
		start_firewall();
		std::string file = Fixture::file("/tmp/.ipt");
		EXPECT_EQ(lines_with(file, {"-A INPUT -j DROP"}).size(), c.closed ? 1u : 0u)
		        << c.settings[0].second;
		EXPECT_EQ(lines_with(file, {"-A FORWARD -j DROP"}).size(), c.closed ? 1u : 0u)
		        << c.settings[0].second;
		EXPECT_THAT(lines_with(file, {"DNAT"}), IsEmpty()) << c.settings[0].second;
	}
}

// The telemetry data: 167 single-address blocks and 347 host names, every one a plain value.
TEST(Telemetry, TablesHoldThePublishedLists)
{
	const auto& blocks = windows_telemetry_blocks();
	EXPECT_EQ(blocks.size(), 167u);
	std::set<std::vector<int>> seen;
	for (const auto& b : blocks) {
		EXPECT_EQ(b.prefix, 32);
		seen.insert({b.a, b.b, b.c, b.d});
	}
	EXPECT_EQ(seen.size(), blocks.size());
	auto hosts = telemetry_os_vendor_hosts();
	EXPECT_EQ(hosts.size(), 347u);
	for (auto h : hosts)
		EXPECT_EQ(h.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-"), std::string::npos)
		        << h;
}

// A windows-telemetry entry with the ports "0:0" takes its rules from the table, whatever its
// protocol, and switches the DNS server's sink on.
TEST(Telemetry, EntryWithoutPortsBlocksTheTable)
{
	for (const char* proto : {"tcp", "both", "l7"}) {
		Fixture fx;
		apply(gateway_router());
		apply({{"filter_rule3", "$STAT:2$NAME:t$$"},
		       {"filter_ip_grp3", "40"},
		       {"filter_port_grp3", "windows-telemetry"},
		       {"filter_services", std::string("$NAME:017:windows-telemetry$PROT:00") +
		                                   std::to_string(strlen(proto)) + ":" + proto +
		                                   "$PORT:003:0:0<&nbsp;>"}});
		start_firewall();
		std::string file = Fixture::file("/tmp/.ipt");
		EXPECT_EQ(lines_with(file, {"-A advgrp_3 -d ", "/32 -j DROP"}).size(), 167u) << proto;
		EXPECT_THAT(lines_with(file, {"--dport 0:0"}), IsEmpty()) << proto;
		EXPECT_EQ(nvram_safe_get("dnsmasq_ms_telemetry"), "1") << proto;
	}
}

} // namespace
