// ensure_dir's rules: what it accepts as it is, what it moves aside, and how parents and links
// are judged.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "as_nobody.h"
#include "fixture.h"
#include "platform/system/files.h"

namespace {

void clean()
{
	for (const auto& e : std::filesystem::directory_iterator("/tmp"))
		if (e.path().filename().string().starts_with("ed"))
			std::filesystem::remove_all(e.path());
}

struct Case {
	const char* name;
	const char* as_root;   // shell line run as root first
	const char* as_nobody; // then as nobody
	const char* path;
	mode_t mode;
	const char* aside; // where the old thing must be now, or null when nothing was moved
	const char* kept;  // a path that must still exist afterwards, or null
	const char* never; // a path that must not exist afterwards, or null
};

} // namespace

TEST(EnsureDir, AcceptsOnlyItsOwnClosedDirectory)
{
	const std::vector<Case> cases = {
	        {"missing, with a missing parent", "true", "true", "/tmp/ed/a/b", 0700, nullptr, "/tmp/ed/a",
	         nullptr},
	        {"ours with another mode: kept, mode set", "mkdir -m 755 /tmp/ed && touch /tmp/ed/f", "true",
	         "/tmp/ed", 0700, nullptr, "/tmp/ed/f", "/tmp/ed.untrusted.1"},
	        {"ours but open to all", "mkdir -m 777 /tmp/ed", "true", "/tmp/ed", 0755,
	         "/tmp/ed.untrusted.1", nullptr, nullptr},
	        {"ours, sticky and open as asked", "mkdir -m 1777 /tmp/ed && touch /tmp/ed/f", "true",
	         "/tmp/ed", 01777, nullptr, "/tmp/ed/f", nullptr},
	        {"nobody's", "true", "mkdir -m 755 /tmp/ed", "/tmp/ed", 0755, "/tmp/ed.untrusted.1", nullptr,
	         nullptr},
	        {"a link, even root's", "mkdir /tmp/edr && ln -s /tmp/edr /tmp/ed", "true", "/tmp/ed", 0755,
	         "/tmp/ed.untrusted.1", "/tmp/edr", nullptr},
	        {"a file", "true", "touch /tmp/ed", "/tmp/ed", 0700, "/tmp/ed.untrusted.1", nullptr, nullptr},
	        {"a parent that is nobody's link", "true", "mkdir /tmp/ednb && ln -s /tmp/ednb /tmp/ed",
	         "/tmp/ed/x", 0700, "/tmp/ed.untrusted.1", nullptr, "/tmp/ednb/x"},
	        {"a parent that is root's link to root's directory",
	         "mkdir /tmp/edr && ln -s /tmp/edr /tmp/ed", "true", "/tmp/ed/x", 0700, nullptr, "/tmp/edr/x",
	         "/tmp/ed.untrusted.1"},
	        {"an earlier one already moved aside", "true", "mkdir /tmp/ed /tmp/ed.untrusted.1", "/tmp/ed",
	         0700, "/tmp/ed.untrusted.2", "/tmp/ed.untrusted.1", nullptr},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		clean();
		Fixture fx;
		ASSERT_EQ(system(c.as_root), 0);
		ASSERT_EQ(as_nobody(c.as_nobody), 0);
		EXPECT_EQ(ensure_dir(c.path, c.mode), 0);
		EXPECT_TRUE(root_dir(c.path, c.mode));
		if (c.aside) {
			EXPECT_TRUE(Fixture::exists(c.aside));
			EXPECT_FALSE(fx.logged().empty());
		} else {
			EXPECT_TRUE(fx.logged().empty());
		}
		if (c.kept) {
			EXPECT_TRUE(Fixture::exists(c.kept));
		}
		if (c.never) {
			EXPECT_FALSE(Fixture::exists(c.never));
		}
	}
	clean();
}

// mkdir_p gives the directories it makes their mode whatever the umask, and leaves an existing
// one as it is.
TEST(MkdirP, ExactModeForWhatItMakesOnly)
{
	Fixture fx;
	mode_t old = umask(077);
	EXPECT_EQ(mkdir_p("/mnt/mk/a/b", 0755), 0);
	umask(old);
	struct stat st {};
	ASSERT_EQ(stat("/mnt/mk/a", &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0755u);
	ASSERT_EQ(chmod("/mnt/mk/a", 0700), 0);
	EXPECT_EQ(mkdir_p("/mnt/mk/a/b", 0755), 0);
	ASSERT_EQ(stat("/mnt/mk/a", &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0700u);
	std::filesystem::remove_all("/mnt/mk");
}
