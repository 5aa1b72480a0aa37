// The IPv6 filter in record mode: the one restore file for each uplink kind, with and without
// the filter and remote management, and the IPv4 rules the tunnels need.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firewall/firewall.h"
#include "firewall_testing.h"
#include "fixture.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Starts the IPv6 filter for each uplink kind and compares the complete rule file, which the k
// constants and ending() rebuild piece by piece in rule order. The commands the Fixture records
// then show how the rules were loaded, and this helper picks them by prefix, keeping their order.
// A blank at the end of the prefix matters: "ip6tables " finds single-rule calls but not
// ip6tables-restore, and "iptables " finds neither of these. Settings are applied in layers,
// gateway first and the row last, so a row names only what differs.
std::vector<std::string> recorded_with(const Fixture& fx, const std::string& prefix)
{
	std::vector<std::string> out;
	for (const auto& l : fx.recorded())
		if (l.starts_with(prefix))
			out.push_back(l);
	return out;
}

// The file is loaded with --noflush, which keeps the rules already in the chains, so the file must
// empty them itself; otherwise a second start would append the same rules again.
const std::string kHead = "*filter\n-F INPUT\n-F FORWARD\n-F OUTPUT\n";
// These accepts stand before the rule that closes INPUT, since the first match decides. ICMPv6 has
// to pass even with the filter on, because neighbour discovery runs over it.
const std::string kInput = "-A INPUT -m state --state RELATED,ESTABLISHED -j ACCEPT\n"
                           "-A INPUT -p icmpv6 -j ACCEPT\n"
                           "-A INPUT -s fe80::/64 -j ACCEPT\n"
                           "-A INPUT -i br0 -j ACCEPT\n";
// Expected for the three tunnel kinds only (ipv6in4, ipv6to4, ipv6rd). Encapsulation leaves less
// room per packet, so the MSS in TCP SYN packets is lowered to fit the path.
const std::string kMss = "-A FORWARD -p tcp -m tcp --tcp-flags SYN,RST SYN -j TCPMSS --clamp-mss-to-pmtu\n";
// UDP port 546 is where a DHCPv6 client receives replies; the ipv6native and ipv6in4 rows expect
// it, the ipv6pd rows do not.
const std::string kClient = "-A INPUT -p udp --dport 546 -j ACCEPT\n";
const std::string kEstablished = "-A FORWARD -m state --state RELATED,ESTABLISHED -j ACCEPT\n";
// Echo requests beyond the limit do not match and fall through to the closing FORWARD rule, so the
// limit has an effect only when that rule is DROP.
const std::string kEcho = "-A FORWARD -p icmpv6 --icmpv6-type echo-request -m limit --limit 2/s -j ACCEPT\n";

// Without the COMMIT line ip6tables-restore would not put the table into force.
std::string ending(const std::string& last) { return "-A FORWARD -j " + last + "\nCOMMIT\n"; }

} // namespace

TEST(Firewall6, RuleFileForEachKind)
{
	struct Case {
		Settings settings;
		std::string file;
	};
	const Settings filter_on = {{"filter", "on"}, {"block_wan", "1"}};
	// Both chains close with DROP only when filter is "on" and block_wan is "1". The FORWARD
	// accept names the uplink: ixp1 for native and pd, br0 when the WAN is disabled, ip6tun for
	// ipv6in4, and no such line for ipv6to4 and ipv6rd. Remote management opens the ports the
	// services listen on, 80, 22 and 23, not the WAN ports 8080, 2222 and 2323.
	const Case cases[] = {
	        {{{"ipv6_typ", "ipv6native"}},
	         kHead + kInput + kClient + "-A INPUT -j ACCEPT\n" + kEstablished +
	                 "-A FORWARD -o ixp1 -j ACCEPT\n" + kEcho + ending("ACCEPT")},
	        {{{"ipv6_typ", "ipv6pd"}, {"filter", "on"}, {"block_wan", "1"}},
	         kHead + kInput + "-A INPUT -j DROP\n" + kEstablished + "-A FORWARD -o ixp1 -j ACCEPT\n" +
	                 kEcho + ending("DROP")},
	        // the filter off, or block_wan not 1, ends both chains open
	        {{{"ipv6_typ", "ipv6pd"}, {"filter", "off"}, {"block_wan", "1"}},
	         kHead + kInput + "-A INPUT -j ACCEPT\n" + kEstablished + "-A FORWARD -o ixp1 -j ACCEPT\n" +
	                 kEcho + ending("ACCEPT")},
	        {{{"ipv6_typ", "ipv6pd"}, {"wan_proto", "disabled"}},
	         kHead + kInput + "-A INPUT -j ACCEPT\n" + kEstablished + "-A FORWARD -o br0 -j ACCEPT\n" +
	                 kEcho + ending("ACCEPT")},
	        {{{"ipv6_typ", "ipv6in4"}, {"filter", "on"}, {"block_wan", "1"}},
	         kHead + kInput + kMss + kClient + "-A INPUT -j DROP\n" + kEstablished +
	                 "-A FORWARD -o ip6tun -j ACCEPT\n" + kEcho + ending("DROP")},
	        {{{"ipv6_typ", "ipv6to4"}},
	         kHead + kInput + kMss + "-A INPUT -j ACCEPT\n" + kEstablished + kEcho + ending("ACCEPT")},
	        {{{"ipv6_typ", "ipv6rd"}},
	         kHead + kInput + kMss + "-A INPUT -j ACCEPT\n" + kEstablished + kEcho + ending("ACCEPT")},
	        // remote management: web, SSH and telnet on the WAN face first
	        {{{"ipv6_typ", "ipv6pd"},
	          {"filter", "on"},
	          {"block_wan", "1"},
	          {"remote_management", "1"},
	          {"http_wanport", "8080"},
	          {"http_lanport", "80"},
	          {"remote_mgt_ssh", "1"},
	          {"sshd_wanport", "2222"},
	          {"sshd_enable", "1"},
	          {"sshd_port", "22"},
	          {"remote_mgt_telnet", "1"},
	          {"telnet_wanport", "2323"},
	          {"telnetd_enable", "1"}},
	         kHead + "-A INPUT -i ixp1 -p tcp --dport 80 -j ACCEPT\n" +
	                 "-A INPUT -i ixp1 -p tcp --dport 22 -j ACCEPT\n" +
	                 "-A INPUT -i ixp1 -p tcp --dport 23 -j ACCEPT\n" + kInput + "-A INPUT -j DROP\n" +
	                 kEstablished + "-A FORWARD -o ixp1 -j ACCEPT\n" + kEcho + ending("DROP")},
	        // an SSH port that is no port opens nothing (it would have been a rule of its own)
	        {{{"ipv6_typ", "ipv6pd"},
	          {"remote_mgt_ssh", "1"},
	          {"sshd_wanport", "2222"},
	          {"sshd_enable", "1"},
	          {"sshd_port", "22 -j ACCEPT\n-A INPUT"}},
	         kHead + kInput + "-A INPUT -j ACCEPT\n" + kEstablished + "-A FORWARD -o ixp1 -j ACCEPT\n" +
	                 kEcho + ending("ACCEPT")},
	};
	for (const auto& c : cases) {
		Fixture fx;
		apply(gateway_router());
		// Rows that do not mention the filter rely on this "off" for their ACCEPT endings.
		apply({{"ipv6_enable", "1"}, {"filter", "off"}});
		apply(c.settings);
		EXPECT_EQ(start_firewall6(), 0);
		EXPECT_EQ(Fixture::file("/tmp/.ipt6"), c.file);
		EXPECT_EQ(Fixture::file_mode("/tmp/.ipt6"), 0600);
		EXPECT_THAT(fx.recorded(), Contains("ip6tables-restore --noflush /tmp/.ipt6"));
		EXPECT_THAT(recorded_with(fx, "ip6tables "), IsEmpty());
	}
}

TEST(Firewall6, TunnelRulesInIpv4)
{
	struct Case {
		Settings settings;
		std::vector<std::string> lines;
	};
	// Protocol 41 is IPv6 carried inside IPv4. Inserting with -I puts the accept ahead of rules
	// already in INPUT, including a closing drop.
	const std::string proto41 = "iptables -I INPUT -p 41 -j ACCEPT";
	const Case cases[] = {
	        {{{"ipv6_typ", "ipv6in4"}, {"ipv6_tun_end_ipv4", "203.0.113.1"}},
	         {proto41, "iptables -I INPUT -p icmp -s 203.0.113.1 -j ACCEPT"}},
	        {{{"ipv6_typ", "ipv6in4"}, {"ipv6_tun_end_ipv4", "0.0.0.0"}}, {proto41}},
	        {{{"ipv6_typ", "ipv6in4"}, {"ipv6_tun_end_ipv4", "203.0.113.1 -j DROP"}}, {proto41}},
	        {{{"ipv6_typ", "ipv6to4"}, {"ipv6_tun_end_ipv4", "203.0.113.1"}}, {proto41}},
	        {{{"ipv6_typ", "ipv6rd"}}, {proto41}},
	        {{{"ipv6_typ", "ipv6pd"}}, {}},
	        {{{"ipv6_typ", "ipv6native"}}, {}},
	};
	for (const auto& c : cases) {
		Fixture fx;
		apply(gateway_router());
		apply({{"ipv6_enable", "1"}});
		apply(c.settings);
		start_firewall6();
		EXPECT_EQ(recorded_with(fx, "iptables "), c.lines);
	}
}

TEST(Firewall6, OffDoesNothingAndStopKeepsTheRules)
{
	Fixture fx;
	apply(gateway_router());
	// The tunnel kind would add IPv4 rules if IPv6 were on, so an empty record shows that
	// ipv6_enable alone stops the start.
	apply({{"ipv6_enable", "0"}, {"ipv6_typ", "ipv6in4"}});
	EXPECT_EQ(start_firewall6(), 0);
	EXPECT_EQ(stop_firewall6(), 0);
	EXPECT_THAT(fx.recorded(), IsEmpty());
	EXPECT_FALSE(Fixture::exists("/tmp/.ipt6"));
}

TEST(Firewall6, RefusedFileKeepsTheRulesInForce)
{
	Fixture fx;
	apply(gateway_router());
	apply({{"ipv6_enable", "1"}, {"ipv6_typ", "ipv6pd"}});
	// Makes the restore end with status 2, whatever its arguments.
	fx.script_results("ip6tables-restore* 2\n");
	EXPECT_EQ(start_firewall6(), -1);
	EXPECT_TRUE(Fixture::exists("/tmp/.ipt6.failed"));
	// The prefix has no blank here, so it catches direct ip6tables calls as well: one restore,
	// then no flush and no second try that could disturb the loaded rules.
	EXPECT_THAT(recorded_with(fx, "ip6tables"), ElementsAre("ip6tables-restore --noflush /tmp/.ipt6"));
	bool logged = false;
	for (const auto& l : fx.logged())
		logged |= l.find("ip6tables-restore refused") != std::string::npos;
	EXPECT_TRUE(logged);
}
