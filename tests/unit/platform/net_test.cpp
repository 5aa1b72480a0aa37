// Interfaces, addresses, routes and bridges done for real in the tests' private network
// namespace (no record file), and the address arithmetic.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "fixture.h"
#include "platform/net/net.h"
#include "platform/system/text.h"

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

namespace {

// Command output of the inspection tools; the code under test never spawns them.
std::string sh_out(const std::string& cmd)
{
	// Runs cmd through a shell and gathers its stdout until end of file. The exit status is
	// dropped, and a popen that fails gives the same empty string as a command that prints
	// nothing.
	std::string out;
	FILE* p = popen(cmd.c_str(), "r");
	if (!p)
		return out;
	char buf[512];
	// fread returns 0 at end of output or on error, which ends the loop; buf is not
	// null-terminated, so n is passed along.
	while (size_t n = fread(buf, 1, sizeof buf, p))
		out.append(buf, n);
	pclose(p);
	return out;
}

// Gives each test a fresh veth pair, tva and tvb, so addresses, routes and bridge ports set by one
// test do not reach the next. It needs the ip tool and the right to create interfaces.
class PlatformNet : public ::testing::Test {
      protected:
	// /sys as mounted before the network namespace was made shows the host's interfaces; a
	// fresh sysfs in our private mount namespace shows our own.
	static void SetUpTestSuite() { mount("sysfs", "/sys", "sysfs", 0, nullptr); }

	void SetUp() override
	{
		// The member fx is built before SetUp runs, so this unset comes after anything its
		// constructor did to the environment.
		unsetenv("SERVICE_RECORD");
		// A fatal failure here makes gtest skip the test body, so no test runs without its
		// interfaces.
		ASSERT_EQ(system("ip link add tva type veth peer name tvb"), 0);
	}
	// Deleting one end of a veth pair removes the other, so tvb needs no command. tbr0 is left
	// only when the bridge test stopped early; the error for a missing interface is discarded.
	void TearDown() override { system("ip link del tva 2>/dev/null; ip link del tbr0 2>/dev/null"); }

	Fixture fx;
};

} // namespace

TEST_F(PlatformNet, IfconfigUpDownAddressAndRoute)
{
	ASSERT_EQ(ifconfig("tva", IFUP, "10.9.0.1", "255.255.255.0"), 0);
	ASSERT_EQ(ifconfig("tvb", IFUP, nullptr, nullptr), 0);
	EXPECT_THAT(sh_out("ip -4 addr show tva"), HasSubstr("inet 10.9.0.1/24"));
	// The comma matters: LOWER_UP contains "_UP" but not ",UP", so only the administrative flag
	// matches.
	EXPECT_THAT(sh_out("ip link show tva"), HasSubstr(",UP"));
	EXPECT_EQ(get_ipfrominterface("tva"), "10.9.0.1");

	EXPECT_EQ(route_add("tva", 3, "172.16.0.0", "10.9.0.2", "255.240.0.0"), 0);
	// A null gateway makes a directly attached route, and the all-ones mask a single host, which
	// ip prints without a prefix length.
	EXPECT_EQ(route_add("tva", 0, "10.8.0.5", nullptr, "255.255.255.255"), 0);
	std::string routes = sh_out("ip route show");
	EXPECT_THAT(routes, HasSubstr("172.16.0.0/12 via 10.9.0.2 dev tva metric 3"));
	EXPECT_THAT(routes, HasSubstr("10.8.0.5 dev tva"));
	EXPECT_EQ(route_add("tva", 3, "172.16.0.0", "10.9.0.2", "255.240.0.0"), -1); // exists
	EXPECT_EQ(route_del("tva", 3, "172.16.0.0", "10.9.0.2", "255.240.0.0"), 0);
	EXPECT_THAT(sh_out("ip route show"), Not(HasSubstr("172.16.0.0")));

	EXPECT_EQ(ifconfig("tva", 0, "0.0.0.0", nullptr), 0);
	EXPECT_THAT(sh_out("ip link show tva"), Not(HasSubstr(",UP")));
	EXPECT_EQ(get_ipfrominterface("tva"), "0.0.0.0");
	EXPECT_EQ(ifconfig("nosuch0", IFUP, nullptr, nullptr), -1);
	// A name with a slash can never be an interface, and used in a path it would lead out of its
	// directory.
	EXPECT_EQ(ifconfig("../tva", IFUP, nullptr, nullptr), -1);
}

TEST_F(PlatformNet, HardwareAddressMtuAndLists)
{
	EXPECT_EQ(set_hwaddr("tva", "02:11:22:33:44:5a"), 0);
	// The address is read back in upper case: 5a went in, 5A comes out.
	EXPECT_EQ(get_hwaddr("tva"), "02:11:22:33:44:5A");
	// Exactly six octets are accepted; five and seven are both refused.
	EXPECT_EQ(set_hwaddr("tva", "02:11:22:33:44"), -1);
	EXPECT_EQ(set_hwaddr("tva", "02:11:22:33:44:55:66"), -1);
	EXPECT_EQ(get_hwaddr("nosuch0"), std::nullopt);
	EXPECT_EQ(set_mtu("tva", 1400), 0);
	EXPECT_THAT(sh_out("ip link show tva"), HasSubstr("mtu 1400"));

	EXPECT_TRUE(ifexists("tva"));
	EXPECT_FALSE(ifexists("tvc"));
	// The argument is a name prefix. The order of the list is not part of the contract, so the
	// match ignores it.
	EXPECT_THAT(words(getIfList("tv")), UnorderedElementsAre("tva", "tvb"));
	EXPECT_EQ(getifcount("tv"), 2);
	EXPECT_THAT(getIfLists(), HasSubstr("lo"));
}

// The list comes from a socket the process keeps: later looks still see what changed since, and
// a forked child reading it does not take the parent's replies.
TEST_F(PlatformNet, InterfaceListFollowsChangesAndForks)
{
	// This first count makes sure the socket is already in use before tvc and tvd appear; an
	// answer remembered from here would still say 2.
	EXPECT_EQ(getifcount("tv"), 2);
	ASSERT_EQ(system("ip link add tvc type veth peer name tvd"), 0);
	EXPECT_THAT(words(getIfList("tv")), UnorderedElementsAre("tva", "tvb", "tvc", "tvd"));
	EXPECT_TRUE(ifexists("tvc"));
	pid_t child = fork();
	// The child reports through its exit status, since its gtest failures would not reach the
	// parent. _exit skips the cleanup handlers inherited from the parent.
	if (child == 0)
		_exit(getifcount("tv") == 4 && getifcount("tv") == 4 ? 0 : 1);
	int status = -1;
	// The child must be done before tvc is deleted below, or it could count 2 instead of 4.
	ASSERT_EQ(waitpid(child, &status, 0), child);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	ASSERT_EQ(system("ip link del tvc"), 0);
	EXPECT_THAT(words(getIfList("tv")), UnorderedElementsAre("tva", "tvb"));
	EXPECT_FALSE(ifexists("tvc"));
}

TEST_F(PlatformNet, BridgeWithPortAndStp)
{
	ASSERT_EQ(br_add_bridge("tbr0"), 0);
	EXPECT_TRUE(isbridge("tbr0"));
	EXPECT_FALSE(isbridge("tva"));
	ASSERT_EQ(br_add_interface("tbr0", "tva"), 0);
	EXPECT_EQ(port_bridge("tva"), "tbr0");
	// An interface that is in no bridge gives an empty name.
	EXPECT_EQ(port_bridge("tvb"), "");
	EXPECT_EQ(br_set_stp_state("tbr0", 1), 0);
	EXPECT_EQ(br_set_bridge_forward_delay("tbr0", 4), 0);
	EXPECT_EQ(br_set_bridge_prio("tbr0", 4096), 0);
	EXPECT_EQ(br_set_port_prio("tbr0", "tva", 10), 0);
	EXPECT_EQ(br_set_port_prio("tbr0", "tvb", 10), -1); // not a port of it
	EXPECT_EQ(br_set_bridge_max_age("tbr0", 12), 0);
	EXPECT_EQ(br_set_port_hairpin("tbr0", "tva", 1), 0);
	EXPECT_EQ(br_set_path_cost("tbr0", "tva", 42), 0);
	// The setter takes seconds while sysfs shows hundredths of a second: 12 becomes 1200, and the
	// forward delay of 4 becomes 400 further down.
	EXPECT_EQ(Fixture::file("/sys/class/net/tbr0/bridge/max_age"), "1200\n");
	EXPECT_EQ(Fixture::file("/sys/class/net/tva/brport/hairpin_mode"), "1\n");
	EXPECT_EQ(Fixture::file("/sys/class/net/tva/brport/path_cost"), "42\n");
	EXPECT_EQ(ifconfig_promisc("tbr0"), 0);
	EXPECT_EQ(ifconfig_up("tbr0"), 0);
	// ip prints these two flags side by side, so the match needs both to be set.
	EXPECT_THAT(sh_out("ip link show tbr0"), HasSubstr("PROMISC,UP"));
	EXPECT_EQ(set_txqueuelen("tva", 321), 0);
	EXPECT_EQ(get_txqueuelen("tva"), 321);
	EXPECT_EQ(ifconfig_down("tbr0"), 0);
	EXPECT_THAT(sh_out("ip link show tbr0"), Not(HasSubstr(",UP")));
	// These are read after the bridge went down, so they also show that its settings outlast that.
	EXPECT_EQ(Fixture::file("/sys/class/net/tbr0/bridge/stp_state"), "1\n");
	EXPECT_EQ(Fixture::file("/sys/class/net/tbr0/bridge/forward_delay"), "400\n");
	EXPECT_EQ(Fixture::file("/sys/class/net/tbr0/bridge/priority"), "4096\n");
	EXPECT_EQ(Fixture::file("/sys/class/net/tva/brport/priority"), "10\n");
	// The port leaves first, so that port_bridge can be seen to go back to empty while the bridge
	// still exists.
	EXPECT_EQ(br_del_interface("tbr0", "tva"), 0);
	EXPECT_EQ(port_bridge("tva"), "");
	EXPECT_EQ(br_del_bridge("tbr0"), 0);
	EXPECT_FALSE(ifexists("tbr0"));
}

TEST(PlatformAddr, Arithmetic)
{
	const std::pair<const char*, int> masks[] = {
	        {"255.255.255.0", 24}, {"255.255.255.255", 32}, {"0.0.0.0", 0},
	        {"255.0.255.0", -22},  {"255.255.256.0", -22},  {"junk", -22},
	};
	for (const auto& [m, bits] : masks)
		EXPECT_EQ(getmask(m), bits) << m;
	// Octets are counted from 0 at the left. An incomplete address gives 0, which a caller cannot
	// tell from a real 0 octet.
	EXPECT_EQ(get_single_ip("192.168.1.42", 0), 192);
	EXPECT_EQ(get_single_ip("192.168.1.42", 3), 42);
	EXPECT_EQ(get_single_ip("192.168.1", 3), 0);

	unsigned addr = 0, mask = 0;
	EXPECT_EQ(inet_cidr_to_addr("10.1.2.0/23", &addr, &mask), 0);
	EXPECT_EQ(inet_ntoa_host(addr), "10.1.2.0");
	// 23 one bits and 9 zero bits: 0xfffffe00. Both results are in host byte order.
	EXPECT_EQ(mask, 0xfffffe00u);
	EXPECT_EQ(inet_addr_to_cidr(addr, mask), "10.1.2.0/23");
	// Without a slash the address counts as a single host, with a mask of 32 ones.
	EXPECT_EQ(inet_cidr_to_addr("10.1.2.3", &addr, &mask), 0);
	EXPECT_EQ(mask, 0xffffffffu);
	// In turn: a length above 32, an empty length, an address of three octets, a length that is no
	// number.
	for (const char* bad : {"10.1.2.0/33", "10.1.2.0/", "10.1.2/8", "10.1.2.0/x"})
		EXPECT_EQ(inet_cidr_to_addr(bad, &addr, &mask), -22) << bad;
	EXPECT_EQ(inet_aton_host("1.2.3.4", &addr), 0);
	EXPECT_EQ(addr, 0x01020304u);
	// The whole string must be the address; even a trailing space is refused.
	EXPECT_EQ(inet_aton_host("1.2.3.4 ", &addr), -22);
}
