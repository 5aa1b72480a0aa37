// Kernel tunables: conntrack values to every file of every kernel generation, congestion
// control on new and old kernels, and the user's stored tunables written and cleaned up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "boot/boot.h"
#include "fixture.h"
#include "platform/store/nvram.h"

using ::testing::Contains;
using ::testing::IsSupersetOf;
using ::testing::Not;

// One setting fans out to several paths: the maximum goes to three files and each timeout to two.
// The superset match leaves room for other writes by the same step.
TEST(Tunables, ConntrackValuesGoToEveryGenerationsFile)
{
	Fixture fx({{"ip_conntrack_max", "4096"},
	            {"ip_conntrack_tcp_timeouts", "3600"},
	            {"ip_conntrack_udp_timeouts", "65"}});
	start_conntrack();
	EXPECT_THAT(fx.recorded(),
	            IsSupersetOf({
	                    "echo 4096 > /proc/sys/net/ipv4/ip_conntrack_max",
	                    "echo 4096 > /proc/sys/net/ipv4/netfilter/ip_conntrack_max",
	                    "echo 4096 > /proc/sys/net/nf_conntrack_max",
	                    "echo 3600 > /proc/sys/net/ipv4/netfilter/ip_conntrack_tcp_timeout_established",
	                    "echo 3600 > /proc/sys/net/netfilter/nf_conntrack_tcp_timeout_established",
	                    "echo 65 > /proc/sys/net/ipv4/netfilter/ip_conntrack_udp_timeout",
	                    "echo 65 > /proc/sys/net/netfilter/nf_conntrack_udp_timeout",
	            }));
}

TEST(Tunables, CongestionControlOnNewAndOldKernels)
{
	// Only alpha is set. Beta is left out on purpose, so the 3 expected for it further down is the
	// default.
	Fixture fx({{"tcp_congestion_control", "cubic"}, {"net.ipv4.vegas_alpha", "2"}});
	FakeBoard board(fx);
	// The presence of this file is what marks a new kernel, where the algorithm is written by name
	// and the old switches are left alone.
	board.file("/proc/sys/net/ipv4/tcp_available_congestion_control", "reno cubic\n");
	apply_kernel_tunables();
	EXPECT_THAT(fx.recorded(), Contains("/etc/preinit"));
	EXPECT_THAT(fx.recorded(), Contains("echo cubic > /proc/sys/net/ipv4/tcp_congestion_control"));
	EXPECT_THAT(fx.recorded(), Not(Contains("echo 1 > /proc/sys/net/ipv4/tcp_vegas_cong_avoid")));

	fx.clear_records();
	board.remove("/proc/sys/net/ipv4/tcp_available_congestion_control");
	apply_kernel_tunables();
	// The old kernel has no switch for cubic. Westwood and bic are turned off and vegas is turned
	// on as the fallback, with the stored alpha 2 and the default beta 3.
	EXPECT_THAT(fx.recorded(), IsSupersetOf({"echo 0 > /proc/sys/net/ipv4/tcp_westwood",
	                                         "echo 0 > /proc/sys/net/ipv4/tcp_bic",
	                                         "echo 1 > /proc/sys/net/ipv4/tcp_vegas_cong_avoid",
	                                         "echo 2 > /proc/sys/net/ipv4/tcp_vegas_alpha",
	                                         "echo 3 > /proc/sys/net/ipv4/tcp_vegas_beta"}));
	EXPECT_THAT(fx.recorded(), Not(Contains("echo cubic > /proc/sys/net/ipv4/tcp_congestion_control")));

	fx.clear_records();
	// bic does have a switch of its own, so exactly that one becomes 1 and the vegas fallback goes
	// back to 0.
	nvram_set("tcp_congestion_control", "bic");
	apply_kernel_tunables();
	EXPECT_THAT(fx.recorded(), IsSupersetOf({"echo 0 > /proc/sys/net/ipv4/tcp_westwood",
	                                         "echo 1 > /proc/sys/net/ipv4/tcp_bic",
	                                         "echo 0 > /proc/sys/net/ipv4/tcp_vegas_cong_avoid"}));
}

// Unset congestion keys are seeded into the store and the seed is what the kernel gets; a
// value that is set, even to "", is used as it stands.
TEST(Tunables, CongestionKeysSeededWhenUnset)
{
	struct Case {
		const char* algorithm; // null: unset
		const char* on;        // the old kernel's switch set to 1
	};
	// An unset key is seeded with westwood, which has a switch. The empty value is kept and names
	// no switch, so it ends in the vegas fallback.
	for (Case c : {Case{nullptr, "tcp_westwood"}, Case{"", "tcp_vegas_cong_avoid"}}) {
		Fixture fx;
		// Setting the key only for a non-null pointer keeps unset and empty apart, which is the
		// difference under test.
		if (c.algorithm)
			nvram_set("tcp_congestion_control", c.algorithm);
		FakeBoard board(fx);
		apply_kernel_tunables();
		EXPECT_THAT(fx.recorded(),
		            IsSupersetOf({"echo 1 > /proc/sys/net/ipv4/" + std::string(c.on),
		                          std::string("echo 3 > /proc/sys/net/ipv4/tcp_vegas_alpha"),
		                          std::string("echo 3 > /proc/sys/net/ipv4/tcp_vegas_beta")}))
		        << c.on;
		EXPECT_EQ(nvram_get("tcp_congestion_control"), c.algorithm ? c.algorithm : "westwood");
		EXPECT_EQ(nvram_get("net.ipv4.vegas_alpha"), "3");
		EXPECT_EQ(nvram_get("net.ipv4.vegas_beta"), "3");

		// From here the same store meets a new kernel. The seed is written although the file lists
		// only reno, so the list's presence counts here and not its contents.
		board.file("/proc/sys/net/ipv4/tcp_available_congestion_control", "reno\n");
		// The first half left a value behind, so the key must be removed for seeding to happen
		// again.
		nvram_unset("tcp_congestion_control");
		fx.clear_records();
		apply_kernel_tunables();
		EXPECT_THAT(fx.recorded(),
		            Contains("echo westwood > /proc/sys/net/ipv4/tcp_congestion_control"));
		EXPECT_EQ(nvram_get("tcp_congestion_control"), "westwood");
	}
}

TEST(Tunables, StoredValuesWrittenThenCleanedUp)
{
	// Two tunables have values and one is present but empty. The empty one must not be written to
	// the kernel, yet cleanup has to remove its key as well.
	Fixture fx({{"net.ipv4.tcp_syncookies", "1"}, {"vm.swappiness", "10"}, {"net.ipv4.tcp_sack", ""}});
	start_sysctl_config();
	EXPECT_THAT(fx.recorded(), IsSupersetOf({"echo 1 > /proc/sys/net/ipv4/tcp_syncookies",
	                                         "echo 10 > /proc/sys/vm/swappiness"}));
	// The superset match above would accept extra writes; the exact count rules them out.
	EXPECT_EQ(fx.recorded().size(), 2u); // the empty and the unset ones write nothing

	start_sysctl_cleanup();
	EXPECT_FALSE(nvram_exists("net.ipv4.tcp_syncookies"));
	EXPECT_FALSE(nvram_exists("vm.swappiness"));
	EXPECT_FALSE(nvram_exists("net.ipv4.tcp_sack"));
	fx.clear_records();
	// Running the writer again shows that cleanup left no tunable with a value behind.
	start_sysctl_config();
	EXPECT_TRUE(fx.recorded().empty());
}

TEST(Tunables, EveryKeyIsItsSysctlName)
{
	// The key is the path below /proc/sys with dots, so stored tunables never take another
	// setting's key (and cleanup never removes one).
	sysctl_apply(0, [](const char* dir, const char* key, const char* file, int) {
		// For the directory /proc/sys/net/ipv4 and the file tcp_syncookies this gives
		// net/ipv4/tcp_syncookies, and replacing the slashes gives the key
		// net.ipv4.tcp_syncookies. The directory has to start with /proc/sys/, since that many
		// characters are cut off unchecked.
		std::string name = std::string(dir).substr(strlen("/proc/sys/")) + "/" + file;
		std::replace(name.begin(), name.end(), '/', '.');
		EXPECT_EQ(name, key);
	});
	Fixture fx({{"x", "1"}});
	sysctl_file_callback(nullptr, "x", "f", 1);
	EXPECT_TRUE(nvram_exists("x")); // no directory: nothing
}
