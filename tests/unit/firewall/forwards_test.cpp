// Address ranges as CIDR blocks, the forward entries of each kind, and entries whose fields
// would inject options or rules into the rule file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "firewall/cidr.h"
#include "firewall/firewall.h"
#include "firewall_testing.h"
#include "fixture.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"

using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

TEST(RangeToCidr, BlocksInOrder)
{
	struct Case {
		const char* first;
		const char* last;
		const char* blocks;
	};
	for (Case c : {
	             Case{"192.168.1.10", "192.168.1.20",
	                  "192.168.1.10/31 192.168.1.12/30 192.168.1.16/30 192.168.1.20/32 "},
	             Case{"192.168.1.20", "192.168.1.10", // backwards: the same addresses
	                  "192.168.1.10/31 192.168.1.12/30 192.168.1.16/30 192.168.1.20/32 "},
	             Case{"10.0.0.7", "10.0.0.7", "10.0.0.7/32 "},
	             Case{"10.0.0.0", "10.0.0.255", "10.0.0.0/24 "},
	             Case{"10.0.0.4", "10.0.0.5", "10.0.0.4/31 "},
	             Case{"0.0.0.0", "255.255.255.255", "0.0.0.0/0 "},
	             Case{"10.0.0.255", "10.0.1.0", "10.0.0.255/32 10.0.1.0/32 "},
	             Case{"10.0.0.1", "10.0.0", ""},
	     })
		EXPECT_EQ(range_to_cidr_list(c.first, c.last), c.blocks) << c.first << " - " << c.last;
}

TEST(RangeToCidr, WorstCaseCoversExactlyTheRange)
{
	auto blocks = words(range_to_cidr_list("0.0.0.1", "255.255.255.254"));
	EXPECT_EQ(blocks.size(), 62u);
	unsigned long long covered = 0;
	// A /n block holds 2^(32-n) addresses: /32 adds 1 and /2 adds 1073741824. The 64-bit one keeps
	// the shift defined even for a /0, where it is by 32.
	for (const auto& b : blocks)
		covered += 1ull << (32 - std::stoi(b.substr(b.find('/') + 1)));
	// The whole space without its first and last address is 2^32 - 2. Together with the block
	// count this rules out both gaps and overlaps that would change the sum.
	EXPECT_EQ(covered, 0xFFFFFFFFull - 1);
}

// A port forward entry and the nat and filter lines it gives.
TEST(ForwardSpec, EachKindWithAndWithoutSource)
{
	struct Case {
		Settings settings;
		std::vector<std::string> lines; // every DNAT and queued forward/INPUT line, in file order
	};
	const std::vector<Case> cases = {
	        {{{"forward_spec", "a:on:tcp:8080>192.168.1.10:80"}},
	         {"-A PREROUTING -p tcp -m tcp -d 10.99.0.5 --dport 8080 -j DNAT --to-destination "
	          "192.168.1.10:80",
	          "-A FORWARD -p tcp -m tcp -d 192.168.1.10 --dport 80 -m conntrack --ctstate DNAT -j "
	          "ACCEPT"}},
	        {{{"forward_spec", "a:on:udp:53>192.168.1.9:5353>198.51.100.0/24"}},
	         {"-A PREROUTING -p udp -m udp -s 198.51.100.0/24 -d 10.99.0.5 --dport 53 -j DNAT "
	          "--to-destination "
	          "192.168.1.9:5353",
	          "-A FORWARD -p udp -m udp -s 198.51.100.0/24 -d 192.168.1.9 --dport 5353 -m conntrack "
	          "--ctstate DNAT -j ACCEPT"}},
	        {{{"forward_spec", "self:on:tcp:2222>192.168.1.1:22"}},
	         {"-A PREROUTING -p tcp -m tcp -d 10.99.0.5 --dport 2222 -j DNAT --to-destination "
	          "192.168.1.1:22",
	          "-I INPUT -p tcp -m tcp -d 192.168.1.1 --dport 22 -m conntrack --ctstate DNAT -j ACCEPT"}},
	        {{{"forward_spec", "b:on:both:10>192.168.1.7:11"},
	          {"wan_proto", "pppoe_dual"},
	          {"pppoe_ifname", "ppp0"},
	          {"wan_ipaddr", "10.99.0.5"}},
	         {"-A PREROUTING -p tcp -m tcp -d 10.99.0.5 --dport 10 -j DNAT --to-destination "
	          "192.168.1.7:11",
	          "-A PREROUTING -i ixp1 -p tcp -m tcp --dport 10 -j DNAT --to-destination 192.168.1.7:11",
	          "-A PREROUTING -p udp -m udp -d 10.99.0.5 --dport 10 -j DNAT --to-destination "
	          "192.168.1.7:11",
	          "-A PREROUTING -i ixp1 -p udp -m udp --dport 10 -j DNAT --to-destination 192.168.1.7:11",
	          "-A FORWARD -p tcp -m tcp -d 192.168.1.7 --dport 11 -m conntrack --ctstate DNAT -j ACCEPT",
	          "-A FORWARD -p udp -m udp -d 192.168.1.7 --dport 11 -m conntrack --ctstate DNAT -j "
	          "ACCEPT"}},
	        {{{"forward_spec", "off:off:tcp:1>192.168.1.7:1 short:on:tcp:1>192.168.1.7"}}, {}},
	};
	for (const auto& c : cases) {
		Fixture fx;
		apply(gateway_router());
		// Applied after the baseline so that the case wins where both set a key: wan_proto goes
		// from dhcp to pppoe_dual in the fourth case.
		apply(c.settings);
		start_firewall();
		std::string file = Fixture::file("/tmp/.ipt");
		std::vector<std::string> got;
		// Rules for icmp, SNAT and traffic entering from br0 can name a LAN address without
		// belonging to a forward, so they are set aside before the exact comparison.
		for (const auto& l : lines_with(file, {"192.168.1."}))
			if (l.find("DNAT --to-destination 192.168.1.1\n") == std::string::npos &&
			    l.find("-p icmp") == std::string::npos && l.find("SNAT") == std::string::npos &&
			    l.find("-i br0") == std::string::npos)
				got.push_back(l);
		// The comparison covers order and count, so an additional rule for an entry fails the case
		// just as a lost one does.
		EXPECT_THAT(got, ElementsAreArray(c.lines)) << c.settings[0].second;
	}
}

// Values written by the web interface or, for forward_portN, by the UPnP daemon on behalf of
// any LAN host: none of them may add a rule or an option, the entry is left out and logged,
// and the rest of the file is still written.
TEST(UnsafeFields, LeftOutAndLogged)
{
	struct Case {
		const char* key;
		const char* value;
	};
	// Each value breaks one setting with a character or word its field may not hold: a newline
	// that would begin a rule of its own, a tab or space that would begin a further option, or a
	// quote or # inside an address or port.
	for (Case c : {
	             Case{"forward_spec", "x:on:tcp:80>192.168.1.10:80>-j"},
	             Case{"forward_spec", "x:on:tcp:81>192.168.1.11:81\n-I INPUT -j ACCEPT"},
	             Case{"forward_spec", "x:on:tcp:80>192.168.1.10\t-I:80"},
	             Case{"forward_spec", "x:on:tcp:80>192.168.1.10:80>1.2.3.4\"-j"},
	             Case{"forward_spec", "x:on:tcp:80#>192.168.1.10:80"},
	             Case{"forward_port", "x:on:tcp:80:90:192.168.1.5#"},
	             Case{"forward_ip", "x:on:10.99.0.9:192.168.1.60\"-j"},
	             Case{"port_trigger", "x:on:tcp:1:2:3:4\"-j"},
	             Case{"forward_port0", "5000>192.168.1.33:5001\n-I INPUT -j ACCEPT:tcp:on"},
	             Case{"forward_port0", "5000>192.168.1.33 -j ACCEPT:5001:tcp:on"},
	             Case{"dmz_ipaddr", "50 -j ACCEPT"},
	             Case{"remote_ip", "192.168.5.10 20\n-I INPUT -j ACCEPT"},
	             Case{"http_wanport", "8080\n-I INPUT -j ACCEPT"},
	             Case{"no_firewall_if", "eth0 -I"},
	             Case{"no_route_if", "eth0\t-I"},
	             Case{"privoxy_transp_exclude", "192.168.1.7 -j ACCEPT"},
	     }) {
		Fixture fx;
		apply(gateway_router());
		// These switches turn on the features whose settings are under test; with a feature off,
		// its bad value might not be read and the case would prove nothing.
		apply({{"upnp_enable", "1"},
		       {"dmz_enable", "1"},
		       {"remote_management", "1"},
		       {"remote_ip_any", "0"},
		       {"privoxy_enable", "1"},
		       {"privoxy_transp_enable", "1"}});
		// Set last, because some keys already hold a good value: http_wanport is 8080 in the
		// baseline.
		nvram_set(c.key, c.value);
		start_firewall();
		std::string file = Fixture::file("/tmp/.ipt");
		// A newline let through from a value would put this text at the start of a line of the
		// rule file.
		EXPECT_THAT(lines_with(file, {"-I INPUT -j"}), IsEmpty()) << c.key;
		EXPECT_THAT(lines_with(file, {"\""}), IsEmpty()) << c.key;
		EXPECT_THAT(lines_with(file, {"#"}), IsEmpty()) << c.key;
		EXPECT_THAT(lines_with(file, {"\t"}), IsEmpty()) << c.key;
		// The closing drop rule has to be there as a line of its own, which shows that leaving out
		// one value does not cut the file short.
		EXPECT_THAT(lines_with(file, {"-A INPUT -j DROP"}), Contains("-A INPUT -j DROP")) << c.key;
		// One and the same message has to name the setting and say that it was left out.
		bool logged = false;
		for (const auto& l : fx.logged())
			logged = logged || (l.find(c.key) != std::string::npos &&
			                    l.find("left out") != std::string::npos);
		EXPECT_TRUE(logged) << c.key;
	}
}

// Whoever restarts the firewall learns on standard error which forward was left out and which
// of its fields is at fault; the other forwards are written.
TEST(UnsafeFields, ForwardLeftOutIsToldWithItsFault)
{
	// Each entry has a single faulty field, so the reason told can be matched to that field alone.
	// The number 80800 is above 65535, and a prefix of 40 is longer than the 32 bits of an IPv4
	// address.
	const struct {
		const char* entry;
		const char* why;
	} cases[] = {
	        {"web:on:tcp:80800>192.168.1.5:80", "external port 80800 out of range"},
	        {"web:on:tcp:80>192.168.1.5:0", "target port 0 out of range"},
	        {"web:on:tcp:http>192.168.1.5:80", "external \"http\" is not a port"},
	        {"web:on:icmp:80>192.168.1.5:80", "not tcp, udp or both"},
	        {"web:on:tcp:80>192.168.1.500:80", "the target is not an address"},
	        {"web:on:tcp:80>192.168.1.5:80>10.0.0.0/40", "the source is not an address or network"},
	};
	for (const auto& c : cases) {
		Fixture fx;
		apply(gateway_router());
		// The good entry stands behind the faulty one in the same list, so it gets its rule only
		// if reading goes on past the fault.
		nvram_set("forward_spec", std::string(c.entry) + " ok:on:tcp:8080>192.168.1.6:80");
		testing::internal::CaptureStderr();
		start_firewall();
		std::string err = testing::internal::GetCapturedStderr();
		// The quoted entry is taken from the store and cut to the length of the faulty one, which
		// leaves the good entry out of the expected message.
		std::string shown = nvram_safe_get("forward_spec").substr(0, std::string(c.entry).size());
		EXPECT_THAT(err, HasSubstr("firewall: forward_spec: left out the entry \"" + shown +
		                           "\": " + c.why + "\n"))
		        << c.entry;
		EXPECT_THAT(Fixture::file("/tmp/.ipt"), HasSubstr("--dport 8080 -j DNAT")) << c.entry;
	}
}

// An empty management port writes no rule with an empty --dport.
TEST(UnsafeFields, EmptyManagementPortsWriteNoRule)
{
	Fixture fx;
	apply(gateway_router());
	apply({{"filter", "off"}, {"http_wanport", ""}, {"sshd_port", ""}});
	start_firewall();
	std::string file = Fixture::file("/tmp/.ipt");
	// Two spaces in a row are what an empty port would leave between --dport and the next option.
	EXPECT_THAT(lines_with(file, {"--dport  "}), IsEmpty());
	// The space after 80 in the search text keeps a rule for port 8080 from matching.
	EXPECT_THAT(lines_with(file, {"--dport 80 "}),
	            Contains("-A INPUT -p tcp -i ixp1 --dport 80 -j DROP"));
}

} // namespace
