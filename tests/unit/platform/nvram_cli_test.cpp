// The nvram program: exit codes, output, refused keys, backup files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixture.h"
#include "nvram_testing.h"
#include "platform/store/nvram.h"

using namespace nvram_testing;

TEST(NvramCli, CommandsAndExitCodes)
{
	struct Case {
		std::vector<std::string> args;
		int status;
		std::string out;
		std::string err; // a part of stderr
	} cases[] = {
	        {{"set", "wan_proto=dhcp"}, 0, "", ""},
	        {{"get", "wan_proto"}, 0, "dhcp\n", ""},
	        {{"set", "v=a=b c"}, 0, "", ""},
	        {{"get", "v"}, 0, "a=b c\n", ""},
	        {{"set", "multi=l1\nl2"}, 0, "", ""},
	        {{"get", "multi"}, 0, "l1\nl2\n", ""},
	        {{"set", "empty="}, 0, "", ""},
	        {{"get", "empty"}, 0, "\n", ""},
	        {{"get", "nokey"}, 1, "", ""},
	        {{"set", "=x"}, 1, "", "refused key"},
	        {{"set", "a\x01"
	                 "b=x"},
	         1,
	         "",
	         "refused key"},
	        {{"set", "a\nb=x"}, 1, "", "refused key"},
	        {{"set", "noequals"}, 1, "", "KEY=VALUE"},
	        {{"unset", "wan_proto"}, 0, "", ""},
	        {{"get", "wan_proto"}, 1, "", ""},
	        {{}, 1, "", "usage:"},
	        {{"bogus"}, 1, "", "usage:"},
	        {{"get"}, 1, "", "usage:"},
	        {{"get", "a", "b"}, 1, "", "usage:"},
	        {{"show", "x"}, 1, "", "usage:"},
	};
	Fixture fx;
	for (const auto& c : cases) {
		SCOPED_TRACE(c.args.empty() ? "(none)"
		                            : c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
		CliResult r = run_cli(fx, c.args);
		EXPECT_EQ(r.status, c.status);
		EXPECT_EQ(r.out, c.out);
		EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
	}
	// What the program wrote is what this process reads.
	EXPECT_EQ(nvram_safe_get("v"), "a=b c");
	EXPECT_FALSE(nvram_exists("=x"));
}

TEST(NvramCli, UsageDoesNotOpenTheStore)
{
	Fixture fx;
	EXPECT_EQ(run_cli(fx, {}).status, 1);
	EXPECT_EQ(run_cli(fx, {"nonsense", "x"}).status, 1);
	EXPECT_FALSE(Fixture::exists(fx.dir() + "/store"));
}

TEST(NvramCli, ShowListsEverythingAndCounts)
{
	Fixture fx({{"b", "2"}, {"a", "1"}});
	CliResult r = run_cli(fx, {"show"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, "a=1\nb=2\n");
	EXPECT_EQ(r.err, "size: 9 bytes (2 entries)\n");
}

TEST(NvramCli, CommitExportImport)
{
	Fixture fx({{"a", "1"}});
	EXPECT_EQ(run_cli(fx, {"commit"}).status, 0);
	EXPECT_TRUE(Fixture::exists(fx.dir() + "/image"));

	std::string backup = fx.dir() + "/backup";
	EXPECT_EQ(run_cli(fx, {"export", backup}).status, 0);
	nvram_set("a", "2");
	EXPECT_EQ(run_cli(fx, {"import", backup}).status, 0);
	EXPECT_EQ(nvram_safe_get("a"), "1");

	std::string damaged = fx.dir() + "/damaged";
	write_bytes(damaged, Fixture::file(backup).substr(0, 14));
	nvram_set("a", "3");
	CliResult r = run_cli(fx, {"import", damaged});
	EXPECT_EQ(r.status, 1);
	EXPECT_NE(r.err.find("not a valid settings image"), std::string::npos) << r.err;
	EXPECT_EQ(nvram_safe_get("a"), "3");
	EXPECT_EQ(run_cli(fx, {"import", fx.dir() + "/missing"}).status, 1);
	EXPECT_EQ(run_cli(fx, {"export", fx.dir() + "/no/such/dir/x"}).status, 0); // directories are made
}

TEST(NvramCli, UnusableStoreRefusesChangesInsteadOfLosingThem)
{
	Fixture fx;
	setenv("NVRAM_DIR", kUnusableStoreDir, 1);
	std::string backup = fx.dir() + "/backup", good = fx.dir() + "/good";
	write_bytes(good, image_with_payload(std::string("a=1\0\0", 5)));
	const std::vector<std::string> refused[] = {
	        {"set", "a=1"}, {"unset", "a"}, {"export", backup}, {"import", good}};
	for (const auto& args : refused) {
		SCOPED_TRACE(args[0]);
		CliResult r = run_cli(fx, args);
		EXPECT_EQ(r.status, 1);
		EXPECT_NE(r.err.find("settings store is unusable"), std::string::npos) << r.err;
	}
	EXPECT_FALSE(Fixture::exists(backup));
	EXPECT_EQ(run_cli(fx, {"commit"}).status, 1);
	// Nothing can be read either: that is not "unset".
	CliResult get = run_cli(fx, {"get", "a"});
	EXPECT_EQ(get.status, 2);
	EXPECT_EQ(get.out, "");
}
