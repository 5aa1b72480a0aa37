// Settings turned into files: contents, modes from the first byte, links never followed;
// set_if_changed with present and absent values; getenv_nospace.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "core/core.h"
#include "fixture.h"
#include "platform/store/nvram.h"

// Runs the writers that turn a setting into a file, and the small helpers beside them, on real
// paths and compares the bytes, mode bits and results left behind. Each table row builds its own
// Fixture, makes the call and reads the outcome back from disk, the store or the return value.
// Plain files live under the Fixture's directory, but scripts go to a fixed path in /tmp, which a
// test has to clear itself before planting a link there. Mounting a tmpfs and giving a file away
// need privileges, so those steps are ASSERTs.
TEST(WriteNvramFile, ValueAndOneFinalNewlineInAPrivateFile)
{
	struct Case {
		const char* value;
		const char* content;
	};
	// A newline is added only where the value lacks one, so "abc" and "abc\n" give the same four
	// bytes; newlines inside a longer value stay.
	for (Case c : {Case{"abc", "abc\n"}, Case{"abc\n", "abc\n"},
	               Case{"ssh-rsa AAA x\nssh-rsa BBB y", "ssh-rsa AAA x\nssh-rsa BBB y\n"}}) {
		Fixture fx({{"key", c.value}});
		std::string path = fx.dir() + "/key_file";
		// These 24 bytes would leave a tail behind a four-byte result if the file were not
		// truncated or replaced, and the 0644 below would show if the old mode were kept.
		std::ofstream(path) << "older and longer content";
		chmod(path.c_str(), 0644);
		EXPECT_EQ(write_nvram_file("key", path.c_str()), 0);
		EXPECT_EQ(Fixture::file(path), c.content) << c.value;
		EXPECT_EQ(Fixture::file_mode(path), 0600u);
	}
}

TEST(WriteNvramFile, EmptyValueLeavesFilesAloneAndLinksAreReplacedNotFollowed)
{
	Fixture fx({{"key", "secret"}});
	std::string old = fx.dir() + "/old", target = fx.dir() + "/target", link = fx.dir() + "/link";
	std::ofstream(old) << "kept";
	EXPECT_EQ(write_nvram_file("unset_key", old.c_str()), -1);
	EXPECT_EQ(Fixture::file(old), "kept");

	std::ofstream(target) << "victim";
	ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
	EXPECT_EQ(write_nvram_file("key", link.c_str()), 0); // the link is replaced, not followed
	EXPECT_EQ(Fixture::file(target), "victim");
	EXPECT_EQ(Fixture::file(link), "secret\n");
	EXPECT_EQ(write_nvram_file("key", (fx.dir() + "/no/such/dir").c_str()), -1);
}

// A write that fails is reported, and the file at the path stays as it was: a device that
// takes no more (/dev/full), a file system that is full.
TEST(WriteNvramFile, FailedWriteIsAFailure)
{
	// 16384 bytes cannot fit the 4k file system mounted below, while the short old key can.
	Fixture fx({{"key", std::string(16384, 'k')}});
	std::string full = fx.dir() + "/full";
	// Without the mount the write would succeed in the ordinary directory, so the test must end
	// here if it fails.
	ASSERT_EQ(std::system(("mkdir " + full + " && mount -t tmpfs -o size=4k none " + full).c_str()), 0);
	std::string old = full + "/authorized_keys";
	std::ofstream(old) << "old key";
	EXPECT_EQ(write_nvram_file("key", old.c_str()), -1);
	EXPECT_EQ(Fixture::file(old), "old key");
	EXPECT_EQ(std::system(("test \"$(ls " + full + ")\" = authorized_keys").c_str()), 0)
	        << "a temporary file was left";
	std::system(("umount " + full).c_str());

	EXPECT_EQ(write_nvram_file("key", "/dev/full"), -1);
}

TEST(WriteRcScript, InterpreterLineAndCarriageReturns)
{
	struct Case {
		const char* value;
		const char* script;
	};
	// Carriage returns go and no final newline is added, unlike write_nvram_file: "ls" ends
	// without one. A value that names its interpreter keeps it; a bare "#!" names none and gets
	// the /bin/sh line in front.
	for (Case c : {Case{"echo hi\r\n", "#!/bin/sh\necho hi\n"},
	               Case{"#!/bin/ash\r\necho a\r\necho b", "#!/bin/ash\necho a\necho b"},
	               Case{"#!", "#!/bin/sh\n#!"}, Case{"ls", "#!/bin/sh\nls"}}) {
		Fixture fx({{"rc_test", c.value}});
		write_rc_script("rc_test");
		EXPECT_EQ(Fixture::file("/tmp/.rc_test"), c.script) << c.value;
		EXPECT_EQ(Fixture::file_mode("/tmp/.rc_test"), 0700u);
	}
}

TEST(WriteRcScript, EmptyValueKeepsOnlyOurOldScriptAndLinksAreReplacedNotFollowed)
{
	Fixture fx({{"rc_test", "echo new"}});
	std::string target = fx.dir() + "/target";
	std::ofstream(target) << "victim";
	unlink("/tmp/.rc_test");
	ASSERT_EQ(symlink(target.c_str(), "/tmp/.rc_test"), 0);
	write_rc_script("rc_test");
	EXPECT_EQ(Fixture::file(target), "victim");
	EXPECT_EQ(Fixture::file("/tmp/.rc_test"), "#!/bin/sh\necho new");

	nvram_set("rc_test", "");
	write_rc_script("rc_test");
	EXPECT_EQ(Fixture::file("/tmp/.rc_test"), "#!/bin/sh\necho new");
	ASSERT_EQ(chown("/tmp/.rc_test", 65534, 65534), 0); // no longer ours: removed, not kept
	write_rc_script("rc_test");
	EXPECT_FALSE(Fixture::exists("/tmp/.rc_test"));
	write_rc_script("rc_never_set");
	EXPECT_FALSE(Fixture::exists("/tmp/.rc_never_set"));
	unlink("/tmp/.rc_test");
}

TEST(SetIfChanged, WritesOnlyOnChangeAndClearsOnlyExistingKeys)
{
	struct Case {
		const char* before; // null: unset
		const char* value;  // null: absent value
		int result;
		const char* after; // null: unset afterwards
	};
	// An unset key counts as equal to "", so storing "" returns 0 and creates nothing. An absent
	// value removes a key that exists, even an empty one: "" with null returns 1.
	for (Case c : {Case{nullptr, "", 0, nullptr}, Case{nullptr, "x", 1, "x"}, Case{"x", "x", 0, "x"},
	               Case{"x", "y", 1, "y"}, Case{"x", nullptr, 1, nullptr},
	               Case{nullptr, nullptr, 0, nullptr}, Case{"", nullptr, 1, nullptr}}) {
		Fixture fx;
		if (c.before)
			nvram_set("k", c.before);
		EXPECT_EQ(set_if_changed("k", c.value), c.result);
		EXPECT_EQ(nvram_exists("k"), c.after != nullptr);
		if (c.after) {
			EXPECT_EQ(nvram_safe_get("k"), c.after);
		}
	}
}

TEST(GetenvNospace, DropsBlanksOnlyAndStopsAt127)
{
	unsetenv("T_VAR");
	EXPECT_EQ(getenv_nospace("T_VAR"), std::nullopt);
	setenv("T_VAR", "", 1);
	EXPECT_EQ(getenv_nospace("T_VAR"), "");
	setenv("T_VAR", " 10.0.0.1 ", 1);
	EXPECT_EQ(getenv_nospace("T_VAR"), "10.0.0.1");
	setenv("T_VAR", "a\tb c", 1);
	EXPECT_EQ(getenv_nospace("T_VAR"), "a\tbc");
	setenv("T_VAR", (std::string(200, 'x') + " ").c_str(), 1);
	EXPECT_EQ(getenv_nospace("T_VAR"), std::string(127, 'x'));
	// The 126 x and the y make 127 kept characters, so z is cut. If the leading blank counted, y
	// would be lost too.
	setenv("T_VAR", (" " + std::string(126, 'x') + " yz").c_str(), 1); // blanks are not counted
	EXPECT_EQ(getenv_nospace("T_VAR"), std::string(126, 'x') + "y");
	unsetenv("T_VAR");
}
