// The nvram program: exit codes, output, refused keys, backup files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixture.h"
#include "nvram_testing.h"
#include "platform/store/nvram.h"

using namespace nvram_testing;

// The rows run in order against one store, each in a run of the program of its own, so a get sees
// what an earlier set left behind. Reordering them changes the expected results.
TEST(NvramCli, CommandsAndExitCodes)
{
	// A key ends at the first '=', so "v=a=b c" stores "a=b c" under v. An empty value prints a
	// bare newline with status 0, while a missing key prints nothing with status 1.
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
	        {{"show", "x", "y"}, 1, "", "usage:"},
	};
	Fixture fx;
	for (const auto& c : cases) {
		SCOPED_TRACE(c.args.empty() ? "(none)"
		                            : c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
		CliResult r = run_cli(fx, c.args);
		EXPECT_EQ(r.status, c.status);
		EXPECT_EQ(r.out, c.out);
		// An empty err is found in any text, so rows that leave it empty do not check stderr at
		// all.
		EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
	}
	// What the program wrote is what this process reads.
	EXPECT_EQ(nvram_safe_get("v"), "a=b c");
	// The refused set must not have stored its whole argument as a key either.
	EXPECT_FALSE(nvram_exists("=x"));
}

// A wrong call must fail on its arguments alone: the store directory, which appears once the store
// is opened, must still be missing afterwards.
TEST(NvramCli, UsageDoesNotOpenTheStore)
{
	Fixture fx;
	EXPECT_EQ(run_cli(fx, {}).status, 1);
	EXPECT_EQ(run_cli(fx, {"nonsense", "x"}).status, 1);
	EXPECT_FALSE(Fixture::exists(fx.dir() + "/store"));
}

TEST(NvramCli, ShowListsEverythingAndCounts)
{
	// The keys go in as b, a and come out sorted. The size counts "a=1" and "b=2" with a null byte
	// each, 4 + 4, plus the closing empty record of 1 byte: 9. It goes to stderr, so stdout holds
	// settings only.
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
	// The value must differ from the backup, or the import below would prove nothing.
	nvram_set("a", "2");
	EXPECT_EQ(run_cli(fx, {"import", backup}).status, 0);
	EXPECT_EQ(nvram_safe_get("a"), "1");

	std::string damaged = fx.dir() + "/damaged";
	// 14 bytes are the 12-byte header and the first two payload bytes, "a=", so the length in the
	// header no longer fits the file.
	write_bytes(damaged, Fixture::file(backup).substr(0, 14));
	nvram_set("a", "3");
	CliResult r = run_cli(fx, {"import", damaged});
	EXPECT_EQ(r.status, 1);
	EXPECT_NE(r.err.find("not a valid settings image"), std::string::npos) << r.err;
	EXPECT_EQ(nvram_safe_get("a"), "3");
	EXPECT_EQ(run_cli(fx, {"import", fx.dir() + "/missing"}).status, 1);

	// Import and commit in one step: the image holds the imported settings, and the image it
	// replaced is kept as the previous one, as by any commit.
	nvram_set("a", "4");
	ASSERT_EQ(run_cli(fx, {"commit"}).status, 0);
	std::string replaced = Fixture::file(fx.dir() + "/image");
	EXPECT_EQ(run_cli(fx, {"import", backup, "commit"}).status, 0);
	EXPECT_EQ(nvram_safe_get("a"), "1");
	// An image depends only on the settings it holds, so committing the imported ones gives the
	// backup byte for byte.
	EXPECT_EQ(Fixture::file(fx.dir() + "/image"), Fixture::file(backup));
	EXPECT_EQ(Fixture::file(fx.dir() + "/image.prev"), replaced);
	// When the import is refused, the commit that follows it in the same command must not happen.
	EXPECT_EQ(run_cli(fx, {"import", damaged, "commit"}).status, 1);
	EXPECT_EQ(Fixture::file(fx.dir() + "/image"), Fixture::file(backup));
	EXPECT_EQ(run_cli(fx, {"export", fx.dir() + "/no/such/dir/x"}).status, 0); // directories are made
}

// Several KEY=VALUE arguments are one change: all are stored, or, when one is refused, none.
TEST(NvramCli, SetOfSeveralValuesIsAllOrNothing)
{
	Fixture fx({{"a", "old"}});
	EXPECT_EQ(run_cli(fx, {"set", "a=1", "b=x=y", "c="}).status, 0);
	EXPECT_EQ(nvram_safe_get("a"), "1");
	EXPECT_EQ(nvram_safe_get("b"), "x=y");
	EXPECT_TRUE(nvram_exists("c"));

	// The bad argument stands last, after two good ones, so a program that stored them one by one
	// would already have changed a and written d.
	for (const auto& bad : {"=x", "noequals", "k\ney=1"}) {
		SCOPED_TRACE(bad);
		CliResult r = run_cli(fx, {"set", "a=2", "d=4", bad});
		EXPECT_EQ(r.status, 1);
		EXPECT_NE(r.err.find("(argument 3 of 3; nothing was stored)"), std::string::npos) << r.err;
		EXPECT_EQ(nvram_safe_get("a"), "1");
		EXPECT_FALSE(nvram_exists("d"));
	}
	EXPECT_NE(run_cli(fx, {"set"}).err.find("usage:"), std::string::npos);
}

// An import killed at any moment leaves either the whole old store or the whole imported one.
TEST(NvramCli, KilledImportLeavesOldOrNewStoreWhole)
{
	// Enough keys that writing them takes a while, which gives the kill a chance to land in the
	// middle.
	constexpr int kKeys = 3000;
	Fixture fx;
	std::string payload;
	// Each record ends with a null byte; the extra one added below is the empty record that closes
	// the payload.
	for (int i = 0; i < kKeys; i++)
		payload += "k" + std::to_string(i) + "=new" + std::string(40, 'n') + '\0';
	std::string image = fx.dir() + "/backup";
	write_bytes(image, image_with_payload(payload + '\0'));
	std::string cli = cli_path();
	// The delays spread the kill from about the start of the program to a time when the import may
	// be finished. Both outcomes are accepted, so the test does not depend on the speed of the
	// machine.
	for (int delay_us : {0, 300, 1000, 2000, 4000, 8000}) {
		SCOPED_TRACE(delay_us);
		// An earlier round may have left the imported settings, so every round starts by putting
		// the old ones back in a single batch.
		nvram_clear();
		NvramBatch old;
		for (int i = 0; i < kKeys; i++)
			old.set("k" + std::to_string(i), "old");
		// The image lacks this key and an import replaces the whole store, so its presence tells
		// which of the two states was found.
		old.set("only_old", "1");
		ASSERT_EQ(old.commit(), 0);
		pid_t pid = fork();
		if (pid == 0) {
			execl(cli.c_str(), "nvram", "import", image.c_str(), static_cast<char*>(nullptr));
			_exit(127);
		}
		usleep(delay_us);
		kill(pid, SIGKILL);
		// The store is read only once the killed process is really gone.
		waitpid(pid, nullptr, 0);
		bool ok = false;
		auto all = nvram_list(&ok);
		// Without ok, a store that cannot be read would look like an empty one.
		ASSERT_TRUE(ok);
		bool was_old = nvram_exists("only_old");
		// The old store has 3001 entries with the marker, the imported one 3000; any other number
		// is a mixture. The loop below then checks that all values come from the same side.
		ASSERT_EQ(all.size(), size_t(was_old ? kKeys + 1 : kKeys));
		for (const auto& [k, v] : all) {
			if (k != "only_old") {
				ASSERT_EQ(v.substr(0, 3), was_old ? "old" : "new") << k;
			}
		}
	}
}

TEST(NvramCli, UnusableStoreRefusesChangesInsteadOfLosingThem)
{
	Fixture fx;
	// The programs started below inherit this setting.
	setenv("NVRAM_DIR", kUnusableStoreDir, 1);
	std::string backup = fx.dir() + "/backup", good = fx.dir() + "/good";
	// The image itself is valid, so a refused import can only be due to the store. The explicit
	// length 5 keeps the null bytes in the string.
	write_bytes(good, image_with_payload(std::string("a=1\0\0", 5)));
	const std::vector<std::string> refused[] = {
	        {"set", "a=1"}, {"unset", "a"}, {"export", backup}, {"import", good}};
	for (const auto& args : refused) {
		SCOPED_TRACE(args[0]);
		CliResult r = run_cli(fx, args);
		EXPECT_EQ(r.status, 1);
		EXPECT_NE(r.err.find("settings store is unusable"), std::string::npos) << r.err;
	}
	// A failed export must not leave a file that could pass for a backup.
	EXPECT_FALSE(Fixture::exists(backup));
	EXPECT_EQ(run_cli(fx, {"commit"}).status, 1);
	// Nothing can be read either: that is not "unset".
	CliResult get = run_cli(fx, {"get", "a"});
	// Status 2 means the store could not be read, 1 that the key is not set; a script may fall
	// back to a default only on 1.
	EXPECT_EQ(get.status, 2);
	EXPECT_EQ(get.out, "");
}
