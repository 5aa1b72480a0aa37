// The DHCP client in record mode: its argument vector for each option combination, the hook
// link, and which pids its stop signals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>

#include "fixture.h"
#include "platform/system/files.h"
#include "platform/store/nvram.h"
#include "wan/wan.h"
#include "wan_testing.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// This is the command line start_dhcpc builds for ixp1 when the pid file and script arguments are
// null. Each case below appends its own options after it, so the order of options is checked as
// well.
const std::string kBase = "udhcpc -i ixp1 -p /var/run/udhcpc.pid -s /tmp/udhcpc -O routes -O msstaticroutes "
                          "-O staticroutes";

// readlink writes no terminating null, so the string is built from the returned length. A path
// that is missing or is no link gives an empty string instead of an error.
std::string link_target(const char* path)
{
	char buf[PATH_MAX];
	ssize_t n = readlink(path, buf, sizeof buf - 1);
	return n < 0 ? "" : std::string(buf, static_cast<size_t>(n));
}

} // namespace

TEST(Dhcpc, ArgumentVectorForEachOptionSet)
{
	struct Case {
		std::vector<std::pair<std::string, std::string>> settings;
		std::string line;
	};
	const Case cases[] = {
	        {{{"wan_proto", "dhcp"}, {"wan_hostname", "gw"}, {"dhcpc_vendorclass", "acme"}},
	         kBase + " -V acme -x hostname:gw"},
	        {{{"wan_proto", "dhcp"}, {"dhcpc_requestip", "192.0.2.7"}}, kBase + " -r 192.0.2.7"},
	        {{{"wan_proto", "dhcp"}, {"dhcpc_requestip", "192.0.2.7 -q"}}, kBase},
	        {{{"wan_proto", "dhcp_auth"}, {"dhcp_userclass", "AB"}, {"wan_hostname", "gw"}},
	         kBase + " -x 0x4d:4142 -x hostname:gw"},
	        // the vendor class once, among the authentication options
	        {{{"wan_proto", "dhcp_auth"},
	          {"dhcp_authentication", "0a0b"},
	          {"dhcp_clientid", "01:0203"},
	          {"dhcpc_vendorclass", "acme"}},
	         kBase + " -x 0x5a:0a0b -x 0x3d:01:0203 -V acme"},
	        // hex values udhcpc cannot read leave their option out
	        {{{"wan_proto", "dhcp_auth"}, {"dhcp_authentication", "xyz"}, {"dhcp_clientid", "abc"}},
	         kBase},
	        // the host name option is cut to 127 characters
	        {{{"wan_proto", "dhcp"}, {"wan_hostname", std::string(200, 'h')}},
	         kBase + " -x hostname:" + std::string(118, 'h')},
	};
	for (const auto& c : cases) {
		Fixture fx;
		for (const auto& [k, v] : c.settings)
			nvram_set(k, v);
		start_dhcpc("ixp1", nullptr, nullptr);
		// ElementsAre wants exactly one recorded command, so an extra helper command would fail a
		// case too.
		EXPECT_THAT(fx.recorded(), ElementsAre(c.line)) << c.line;
	}
}

TEST(Dhcpc, IptvClientGetsNoRequestedAddressOrHostName)
{
	Fixture fx({{"wan_proto", "dhcp"},
	            {"wan_hostname", "gw"},
	            {"dhcpc_requestip", "192.0.2.7"},
	            {"dhcpc_vendorclass", "acme"},
	            {"wan_ipaddr", "192.0.2.9"}});
	// The explicit pid file and hook path keep this client apart from the WAN client's files. The
	// vendor class is set above as well and is also absent from the expected line.
	start_dhcpc("eth0.0008", "/var/run/udhcpc_tv.pid", "/tmp/udhcpc_tv");
	EXPECT_THAT(fx.recorded(),
	            ElementsAre("udhcpc -i eth0.0008 -p /var/run/udhcpc_tv.pid -s /tmp/udhcpc_tv "
	                        "-O routes -O msstaticroutes -O staticroutes"));
	EXPECT_EQ(nvram_safe_get("wan_ipaddr"), ""); // the WAN keys are cleared for either client
	start_dhcpc("-ixp1", nullptr, nullptr);
	// The records are not cleared between the two calls, so the one entry is still the eth0.0008
	// client.
	EXPECT_EQ(fx.recorded().size(), 1u); // a name that reads as an option starts nothing
}

// udhcpc runs its script as root at every event: whatever a local user planted at the path
// (as nobody, in the shared /tmp) is replaced by our link before the client starts, also when
// every name a predictable helper would try beside it is taken.
TEST(Dhcpc, HookLinkIsOursAndPointsToRc)
{
	const struct {
		const char* what;
		std::string plant;
	} cases[] = {
	        {"link elsewhere", "ln -s /tmp/evil /tmp/udhcpc"},
	        {"file", "printf '#!/bin/sh\\nid > /tmp/PWNED\\n' > /tmp/udhcpc; chmod 755 /tmp/udhcpc"},
	        {"directory", "mkdir /tmp/udhcpc && touch /tmp/udhcpc/x"},
	        {"FIFO", "mkfifo /tmp/udhcpc"},
	        {"names beside taken", "mkdir /tmp/udhcpc; for i in $(seq 0 15); do mkdir /tmp/udhcpc." +
	                                       std::to_string(getpid()) + ".$i; done"},
	};
	for (const auto& c : cases) {
		Fixture fx({{"wan_proto", "dhcp"}});
		ASSERT_EQ(system("rm -rf /tmp/udhcpc /tmp/udhcpc.*"), 0);
		ASSERT_EQ(Fixture::as_nobody(c.plant), 0) << c.what;
		start_dhcpc("ixp1", nullptr, nullptr);
		struct stat st;
		ASSERT_EQ(lstat("/tmp/udhcpc", &st), 0) << c.what;
		EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.what;
		EXPECT_EQ(st.st_uid, geteuid()) << c.what;
		EXPECT_EQ(link_target("/tmp/udhcpc"), "/sbin/rc") << c.what;
		EXPECT_THAT(fx.recorded(), Contains(HasSubstr("udhcpc -i ixp1"))) << c.what;
		EXPECT_FALSE(Fixture::exists("/tmp/PWNED"));
	}
}

// A script path that cannot be made our link starts no client (and stops one that would run it).
TEST(Dhcpc, NoClientWithoutTheHookLink)
{
	Fixture fx({{"wan_proto", "dhcp"}, {"wan_ipaddr", "192.0.2.10"}});
	start_dhcpc("ixp1", "/var/run/udhcpc_tv.pid", "/tmp/no-such-dir/udhcpc_tv");
	EXPECT_THAT(fx.recorded(), Not(Contains(HasSubstr("udhcpc -i"))));
	EXPECT_THAT(fx.logged(), Contains(HasSubstr("no DHCP client on ixp1")));
}

TEST(Dhcpc, StopSignalsOnlyAUdhcpcProcess)
{
	Fixture fx;
	mkdir("/var/run", 0755);
	for (const std::string& pid :
	     std::vector<std::string>{"0", "-1", "1", "abc", "", std::to_string(getpid())}) {
		ASSERT_EQ(write_file_mode("/var/run/udhcpc.pid", pid + "\n", 0644), 0);
		stop_dhcpc();
		EXPECT_THAT(fx.recorded(), IsEmpty()) << pid;
	}
	// A process whose kernel name is udhcpc.
	std::string prog = fx.dir() + "/udhcpc";
	ASSERT_EQ(system(("cp /bin/sleep " + prog).c_str()), 0);
	pid_t child = fork();
	if (child == 0) {
		execl(prog.c_str(), "udhcpc", "30", nullptr);
		_exit(127);
	}
	for (int i = 0; i < 100 && Fixture::file("/proc/" + std::to_string(child) + "/comm") != "udhcpc\n";
	     i++)
		usleep(10000);
	ASSERT_EQ(write_file_mode("/var/run/udhcpc.pid", std::to_string(child) + "\n", 0644), 0);
	stop_dhcpc();
	std::string p = std::to_string(child);
	// SIGTERM alone: no release, the lease stays the carrier's and the ISP's.
	EXPECT_THAT(fx.recorded(), ElementsAre("kill -TERM " + p));
	EXPECT_THAT(fx.logged(), ElementsAre("udhcpc: udhcp client process successfully stopped"));
	kill(child, SIGKILL);
	waitpid(child, nullptr, 0);
	unlink("/var/run/udhcpc.pid");
}
