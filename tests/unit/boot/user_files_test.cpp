// The user database and the web login change: only crypt texts reach /tmp/etc/passwd, and the
// stored credentials are always hashes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <crypt.h>
#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <string>
#include <vector>

#include "boot/boot.h"
#include "build_config.h"
#include "fixture.h"
#include "platform/store/nvram.h"

namespace {

// Taking the arguments by value gives the called routine writable strings that live until it
// returns. The null pointer ends argv as it does for a real main and is not counted in argc.
int call(int (*fn)(int, char**), std::vector<std::string> args)
{
	std::vector<char*> argv;
	for (auto& a : args)
		argv.push_back(a.data());
	argv.push_back(nullptr);
	return fn(static_cast<int>(args.size()), argv.data());
}

std::string passwd_line(const std::string& hash)
{
	return "root:" + hash + ":0:0:Root User,,,:/tmp/root:/bin/sh\n";
}

} // namespace

TEST(UserFiles, MkfilesWritesTheStoredHash)
{
	Fixture fx({{"http_passwd", FACTORY_HTTP_PASSWD_HASH}});
	start_mkfiles();
	auto passwd = Fixture::file("/tmp/etc/passwd");
	// The whole file is compared: root and reboot share the stored hash and differ in their shell,
	// while nobody has none.
	EXPECT_EQ(passwd,
	          passwd_line(FACTORY_HTTP_PASSWD_HASH) +
	                  "reboot:" FACTORY_HTTP_PASSWD_HASH
	                  ":0:0:Root User,,,:/tmp/root:/sbin/reboot\nnobody:x:99:99:Nobody:/:/bin/false\n");
	EXPECT_EQ(Fixture::file_mode("/tmp/etc/passwd"), 0600);
	EXPECT_EQ(Fixture::file("/tmp/etc/group"), "root:x:0:\nnobody:x:99:\n");
	EXPECT_EQ(Fixture::file_mode("/tmp/root/.ssh"), 0700);
	EXPECT_EQ(Fixture::file_mode("/tmp"), 01777);
	EXPECT_TRUE(Fixture::exists("/var/spool/cron/crontabs/root"));
	EXPECT_TRUE(Fixture::exists("/var/log/messages"));
	EXPECT_EQ(Fixture::file_mode("/var/lock"), 0755) << "as device init and the service lock make it";
}

TEST(UserFiles, ValueThatIsNotACryptTextDisablesLogin)
{
	// The first value would add an account line of its own, the second contains a space, and the
	// third would leave the password field empty. Each must become "*", which no password hashes
	// to.
	for (const char* bad : {"x:0:0::/:/bin/sh\nevil", "a b", ""}) {
		Fixture fx({{"http_passwd", bad}});
		start_mkfiles();
		auto passwd = Fixture::file("/tmp/etc/passwd");
		EXPECT_THAT(passwd, testing::StartsWith(passwd_line("*"))) << bad;
		// Three newlines stand for root, reboot and nobody, so no value added a line.
		EXPECT_EQ(std::count(passwd.begin(), passwd.end(), '\n'), 3) << bad;
	}
}

TEST(UserFiles, SetuserpasswdStoresHashesOnly)
{
	Fixture fx({{"http_passwd", FACTORY_HTTP_PASSWD_HASH}});
	// 22 is EINVAL: without a password argument the call is refused and the stored hash stays as
	// it was.
	EXPECT_EQ(call(main_setuserpasswd, {"setuserpasswd", "alice"}), 22);
	EXPECT_EQ(nvram_safe_get("http_passwd"), FACTORY_HTTP_PASSWD_HASH);

	EXPECT_EQ(call(main_setuserpasswd, {"setuserpasswd", "alice", "s3cret"}), 0);
	auto user = nvram_safe_get("http_username");
	auto pass = nvram_safe_get("http_passwd");
	EXPECT_THAT(user, testing::StartsWith("$1$"));
	EXPECT_THAT(pass, testing::StartsWith("$1$"));
	// An MD5 crypt text with a full salt has 34 characters: 3 for "$1$", 8 of salt, 1 for "$" and
	// 22 of hash.
	EXPECT_EQ(pass.size(), 34u);
	EXPECT_NE(pass, FACTORY_HTTP_PASSWD_HASH);
	// The first change away from the factory password opens the shell logins, once.
	EXPECT_FALSE(nvram_exists("unblock"));
	EXPECT_THAT(fx.recorded(), testing::Contains("telnetd"));
	EXPECT_THAT(Fixture::file("/tmp/etc/passwd"), testing::StartsWith(passwd_line(pass)));
	for (const auto& line : fx.logged())
		EXPECT_THAT(line, testing::Not(testing::HasSubstr("s3cret")));
}

TEST(UserFiles, SetuserpasswdReadsThePasswordFromStandardInput)
{
	Fixture fx({{"http_passwd", "$1$abc$def"}});
	int fds[2];
	ASSERT_EQ(pipe(fds), 0);
	// Eleven bytes fit into the pipe's buffer, so the write does not block although nobody is
	// reading yet. Closing this end afterwards lets the reader see end of file.
	ASSERT_EQ(write(fds[1], "from-stdin\n", 11), 11);
	close(fds[1]);
	// Standard input is shared by all tests in the process, so the original is kept and put back
	// after the call.
	int saved = dup(0);
	dup2(fds[0], 0);
	close(fds[0]);
	// stdin remembers an earlier end of file, which could make the read from the pipe fail; the
	// second clearerr does the same for whatever runs next.
	clearerr(stdin);
	int status = call(main_setuserpasswd, {"setuserpasswd", "bob", "-"});
	dup2(saved, 0);
	close(saved);
	clearerr(stdin);
	EXPECT_EQ(status, 0);
	auto pass = nvram_safe_get("http_passwd");
	EXPECT_THAT(pass, testing::StartsWith("$1$"));
	// The hash is of the line read, not of "-".
	EXPECT_FALSE(nvram_exists("unblock"));
	// The salt runs up to and including the last "$", so "$1$abc$def" would give "$1$abc$".
	// Hashing the line again with it must give the stored text, which also shows that the newline
	// was not hashed.
	std::string salt = pass.substr(0, pass.rfind('$') + 1);
	EXPECT_EQ(pass, crypt("from-stdin", salt.c_str()));
}
