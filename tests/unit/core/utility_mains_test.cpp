// Utility main routines: output and exit status of the address and mark calculators.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core.h"
#include "fixture.h"

namespace {

// Calls the utilities' main routines through run_main and compares exit status, standard output
// and standard error. The calculators run from tables of MainCase, in which err only has to occur
// somewhere in the error text. The gpio test reads the commands recorded by its Fixture instead,
// and the last test gives two routines too few arguments and expects their usage lines.
struct MainCase {
	std::vector<std::string> args;
	int status;
	const char* out;
	const char* err; // a part of standard error, "" for none expected
};

} // namespace

TEST(UtilityMains, Ipfmt)
{
	const MainCase cases[] = {
	        {{"ipfmt", "c", "192.168.1.7", "255.255.255.0"}, 0, "192.168.1.7/24\n", ""},
	        {{"ipfmt", "b", "192.168.1.7", "255.255.255.0"}, 0, "192.168.1.255\n", ""},
	        {{"ipfmt", "n", "192.168.1.7/24"}, 0, "192.168.1.0\n", ""},
	        {{"ipfmt", "N", "10.1.2.3/12"}, 0, "255.240.0.0\n", ""},
	        {{"ipfmt", "b", "10.1.2.3/12"}, 0, "10.15.255.255\n", ""},
	        {{"ipfmt", "x", "192.168.1.7/24"}, 1, "", "invalid option\nipfmt <print option>"},
	        {{"ipfmt", "c", "192.168.1.7/40"}, 1, "", "invalid cidr string\n"},
	        {{"ipfmt", "c", "192.168.1", "255.255.255.0"}, 1, "", "invalid address\n"},
	        {{"ipfmt", "c", "192.168.1.7", "mask"}, 1, "", "invalid netmask\n"},
	        {{"ipfmt", "c", "192.168.1.7", "255.0.255.0"}, 1, "", "invalid netmask\n"},
	        {{"ipfmt", "c"}, 0, "ipfmt <print option> <addr> <netmask>\n", ""},
	};
	for (const auto& c : cases) {
		auto r = run_main(main_ipfmt, c.args);
		std::string what = c.args.back();
		EXPECT_EQ(r.status, c.status) << what;
		// With only the option letter, ipfmt prints its usage on standard output and ends with 0;
		// just the start of that text is compared.
		if (c.status == 0 && c.args.size() == 2)
			EXPECT_THAT(r.out, testing::StartsWith(c.out)) << what;
		else
			EXPECT_EQ(r.out, c.out) << what;
		EXPECT_THAT(r.err, testing::HasSubstr(c.err)) << what;
	}
}

TEST(UtilityMains, GetmaskAndNfmark)
{
	const MainCase cases[] = {
	        {{"getmask", "255.255.255.0"}, 0, "24", ""},
	        {{"getmask", "255.255.128.0"}, 0, "17", ""},
	        {{"getmask"}, 1, "", "getmask <netmask>\n"},
	        {{"get_nfmark", "QOS", "10"}, 0, "0xa/0xfffff\n", ""},
	        {{"get_nfmark", "HOTSPOT", "2"}, 0, "0x200000/0xf00000\n", ""},
	        {{"get_nfmark", "FORWARD", "1"}, 0, "0x1000000/0xf000000\n", ""},
	        {{"get_nfmark", "FORWARD", "16"}, 0, "\n", ""},
	        {{"get_nfmark", "NOPE", "1"}, 0, "\n", ""},
	        {{"get_nfmark", "QOS"}, 1, "", "usage: get_nfmark <service> <mark>\n\n\tservices: FORWARD\n"},
	};
	for (const auto& c : cases) {
		auto r = run_main(c.args[0] == "getmask" ? main_getmask : main_get_nfmark, c.args);
		EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args.back();
		EXPECT_EQ(r.out, c.out) << c.args[0] << " " << c.args.back();
		EXPECT_THAT(r.err, testing::HasSubstr(c.err));
	}
}

TEST(UtilityMains, GpioDrivesThePinAndChecksArguments)
{
	Fixture fx;
	// The call without a pin comes first, while nothing has been recorded yet, so the empty list
	// proves that it ran no command.
	EXPECT_EQ(run_main(main_gpio, {"gpio", "enable"}).status, 1);
	EXPECT_TRUE(fx.recorded().empty());
	EXPECT_EQ(run_main(main_gpio, {"gpio", "enable", "3"}).status, 0);
	EXPECT_THAT(fx.recorded(), testing::Contains("echo 1 > /sys/class/gpio/gpio3/value"));
	EXPECT_EQ(run_main(main_gpio, {"gpio", "disable", "3"}).status, 0);
	EXPECT_THAT(fx.recorded(), testing::Contains("echo 0 > /sys/class/gpio/gpio3/value"));
}

// Each routine gets one argument fewer than its usage line names, and the whole error text has to
// match.
TEST(UtilityMains, AlignmentAidsCheckArguments)
{
	auto beep = run_main(main_beep, {"beep", "wlan0", "3"});
	EXPECT_EQ(beep.status, 1);
	EXPECT_EQ(beep.err, "beep <interface> <gpio> <polarity>\n");
	auto led = run_main(main_ledtracking, {"ledtracking", "wlan0", "3", "0"});
	EXPECT_EQ(led.status, 1);
	EXPECT_EQ(led.err, "ledtracking <interfacex> <gpio> <polarity> <snr-max>\n");
}
