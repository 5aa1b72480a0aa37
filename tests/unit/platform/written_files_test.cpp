// What root writes is never written through a link or into a file someone else planted or
// holds, and the time zone setting is TZ text, not a path. Each case plants as nobody first.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "as_nobody.h"
#include "fixture.h"
#include "platform/router/board.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/store/nvram.h"

using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

// Puts a link, a foreign file or a device node in /tmp, calls the code that writes there, then
// looks at what stands at the path and whether a link's target is untouched. The table test takes
// each case through plant, act and check, and compares the settings image before and after. /tmp
// outlives a Fixture, so the tests unlink their paths themselves. The last test follows a
// descriptor through its holders instead.
std::string image_path(const Fixture& fx) { return fx.dir() + "/image"; }

// Temporary files of the writer left in a directory.
int leftovers(const std::string& dir, const std::string& name)
{
	int n = 0;
	// Each match adds 1: for TZ, names that start with ".TZ." count, the file TZ itself does not.
	for (const auto& e : std::filesystem::directory_iterator(dir))
		n += e.path().filename().string().starts_with("." + name + ".");
	return n;
}

struct Case {
	const char* name;
	const char* time_zone;
	std::function<std::string(const Fixture&)> plant; // shell line run as nobody
	std::function<void(const Fixture&)> act;
	std::function<void(const Fixture&)> check;
};

} // namespace

TEST(FilesWrittenThroughLinks, PlantedLinksFilesAndPaths)
{
	const std::vector<Case> cases = {
	        {"/tmp/TZ a link to the settings image", "CET-1CEST,M3.5.0,M10.5.0/3",
	         [](const Fixture& fx) { return "ln -s " + image_path(fx) + " /tmp/TZ"; },
	         [](const Fixture&) { update_timezone(); },
	         [](const Fixture&) {
		         EXPECT_TRUE(root_file("/tmp/TZ", 0644));
		         EXPECT_EQ(Fixture::file("/tmp/TZ"), "CET-1CEST,M3.5.0,M10.5.0/3\n");
		         EXPECT_EQ(leftovers("/tmp", "TZ"), 0);
	         }},
	        {"/tmp/TZ a file nobody made, open to its maker", "EST5EDT",
	         [](const Fixture&) { return "printf 'UTC\\n' > /tmp/TZ; chmod 666 /tmp/TZ"; },
	         [](const Fixture&) { update_timezone(); },
	         [](const Fixture&) {
		         EXPECT_TRUE(root_file("/tmp/TZ", 0644));
		         // Had the file been rewritten in place, nobody would still own it and could put a
		         // path there later. Stderr is redirected first so that the shell's refusal stays
		         // silent.
		         EXPECT_NE(as_nobody("echo ':/etc/shadow' 2>/dev/null > /tmp/TZ"), 0);
		         EXPECT_EQ(Fixture::file("/tmp/TZ"), "EST5EDT\n");
	         }},
	        {"a program's output file a link", "",
	         [](const Fixture&) { return "ln -s /tmp/victim /tmp/out"; },
	         [](const Fixture& fx) {
		         unsetenv("SERVICE_RECORD");
		         // The output goes to /tmp/out; if the link were followed, /tmp/victim would no
		         // longer read "kept".
		         _evalpid({"echo", "overwritten"}, "/tmp/out", 0, nullptr);
		         setenv("SERVICE_RECORD", (fx.dir() + "/record").c_str(), 1);
	         },
	         [](const Fixture&) { EXPECT_EQ(Fixture::file("/tmp/victim"), "kept"); }},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		// A /tmp/TZ left by root in the case before would make nobody's chmod fail, and with it
		// the planting.
		for (const char* p : {"/tmp/TZ", "/tmp/out", "/tmp/victim"})
			unlink(p);
		Fixture fx({{"time_zone", c.time_zone}});
		// The commit gives the image file its content, both as the link's target and for the
		// comparison at the end, so planting comes after it.
		ASSERT_EQ(nvram_commit(), 0);
		ASSERT_EQ(write_file_mode("/tmp/victim", "kept", 0644), 0);
		std::string image = Fixture::file(image_path(fx));
		ASSERT_FALSE(image.empty());
		ASSERT_EQ(as_nobody(c.plant(fx)), 0);
		c.act(fx);
		c.check(fx);
		EXPECT_EQ(Fixture::file(image_path(fx)), image) << "settings image changed";
	}
	for (const char* p : {"/tmp/TZ", "/tmp/out", "/tmp/victim"})
		unlink(p);
}

TEST(FilesWrittenThroughLinks, TimeZoneIsTzTextNotAPath)
{
	struct Tz {
		const char* value;
		bool used;
	};
	// A slash alone does not decide: the /3 after M10.5.0 is a time of day and passes, while texts
	// with a path or a newline are refused and leave no file.
	for (Tz t : {Tz{"CET-1CEST,M3.5.0,M10.5.0/3", true}, Tz{"<+03>-3", true}, Tz{"EST5EDT", true},
	             Tz{"/etc/shadow", false}, Tz{":/etc/shadow", false}, Tz{"../../etc/shadow", false},
	             Tz{"CET-1CEST,M3.5.0/../../x", false}, Tz{"UTC\nexport X=1", false},
	             Tz{"Europe/Vienna_x", false}}) {
		SCOPED_TRACE(t.value);
		unlink("/tmp/TZ");
		Fixture fx({{"time_zone", t.value}});
		update_timezone();
		EXPECT_EQ(Fixture::exists("/tmp/TZ"), t.used);
		if (!t.used) {
			EXPECT_THAT(fx.logged(), Contains(HasSubstr("time_zone is not a TZ text")));
		}
	}
	unlink("/tmp/TZ");
}

TEST(FilesWrittenThroughLinks, DeviceNodesAreWrittenInPlace)
{
	const char* dev = "/tmp/null_device";
	unlink(dev);
	// Device 1,3 is the null device on Linux. A writer that renamed a temporary file over it would
	// leave a regular file, which the lstat below would show.
	ASSERT_EQ(mknod(dev, S_IFCHR | 0666, makedev(1, 3)), 0);
	EXPECT_EQ(write_file_mode(dev, "discarded", 0644), 0);
	EXPECT_EQ(close_file(open_private(dev, 0644)), 0);
	struct stat st;
	ASSERT_EQ(lstat(dev, &st), 0);
	EXPECT_TRUE(S_ISCHR(st.st_mode));
	EXPECT_EQ(leftovers("/tmp", "null_device"), 0);
	unlink(dev);
}

// A held descriptor is closed when its holder goes, handed on by a move or release(), and
// close() reports a descriptor that was not open.
TEST(UniqueFd, ClosedWhenItsHolderGoes)
{
	auto is_open = [](int fd) { return fcntl(fd, F_GETFD) != -1; };
	int raw;
	{
		unique_fd fd(open("/dev/null", O_RDONLY | O_CLOEXEC));
		ASSERT_TRUE(fd);
		raw = fd.get();
		unique_fd moved(std::move(fd));
		EXPECT_FALSE(fd);
		EXPECT_EQ(moved.get(), raw);
		EXPECT_TRUE(is_open(raw));
	}
	EXPECT_FALSE(is_open(raw));

	unique_fd fd(open("/dev/null", O_RDONLY | O_CLOEXEC));
	// release() hands out the number without closing it; reset() below takes it back, so that
	// close() ends it.
	raw = fd.release();
	EXPECT_FALSE(fd);
	EXPECT_TRUE(is_open(raw));
	fd.reset(raw);
	EXPECT_EQ(fd.close(), 0);
	// Nothing may open a file from here on: the kernel hands out the lowest free number, and raw
	// could then name another open file.
	EXPECT_FALSE(is_open(raw));
	EXPECT_EQ(fd.close(), -1);
	EXPECT_EQ(unique_fd(raw).close(), -1); // no longer open: EBADF
}
