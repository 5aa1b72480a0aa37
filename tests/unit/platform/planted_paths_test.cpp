// What nobody plants at a path root writes, or at a file a daemon of root's opens by its name:
// the thing is moved aside (kept, logged) and root's own file takes the path; nothing is written
// through it and nothing stops the write.
#include <gmock/gmock.h>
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

using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

constexpr const char* kPath = "/tmp/pp";
constexpr const char* kAside = "/tmp/pp.untrusted.1";
constexpr const char* kVictim = "/tmp/pp_victim";

void clean()
{
	for (const auto& e : std::filesystem::directory_iterator("/tmp"))
		if (e.path().filename().string().starts_with("pp") ||
		    e.path().filename().string().starts_with(".pp."))
			std::filesystem::remove_all(e.path());
}

mode_t kind_of(const char* path)
{
	struct stat st;
	return lstat(path, &st) == 0 ? st.st_mode & S_IFMT : 0;
}

struct Plant {
	const char* name;
	const char* as_root; // run first, as root
	const char* as_nobody;
	mode_t kind; // what is found aside afterwards; 0: nothing was moved aside
};

// Root's victim file exists in every case; the links point at it.
const std::vector<Plant> kPlants = {
        {"nobody's directory, with a file in it", "true", "mkdir /tmp/pp && touch /tmp/pp/f", S_IFDIR},
        {"nobody's FIFO", "true", "mkfifo /tmp/pp", S_IFIFO},
        {"nobody's link to root's file", "true", "ln -s /tmp/pp_victim /tmp/pp", S_IFLNK},
        {"nobody's file", "true", "echo forged > /tmp/pp", S_IFREG},
        {"root's directory", "mkdir /tmp/pp", "true", S_IFDIR},
        {"root's link: replaced, not followed", "ln -s /tmp/pp_victim /tmp/pp", "true", 0},
        {"root's file: replaced", "echo old > /tmp/pp", "true", 0},
};

void plant(const Plant& p)
{
	clean();
	ASSERT_EQ(write_file_mode(kVictim, "kept", 0600), 0);
	ASSERT_EQ(system(p.as_root), 0);
	ASSERT_EQ(as_nobody(p.as_nobody), 0);
}

void expect_moved_aside(const Fixture& fx, const Plant& p)
{
	EXPECT_EQ(kind_of(kAside), p.kind);
	if (p.kind) {
		EXPECT_THAT(fx.logged(), Contains(HasSubstr("/tmp/pp was not a file of ours, moved aside to "
		                                            "/tmp/pp.untrusted.1")));
	} else {
		EXPECT_TRUE(fx.logged().empty());
	}
	EXPECT_EQ(Fixture::file(kVictim), "kept");
}

} // namespace

TEST(PlantedPaths, TheWriterMovesAsideWhatIsNotOursAndWrites)
{
	for (const auto& p : kPlants) {
		SCOPED_TRACE(p.name);
		for (int via_stream = 0; via_stream < 2; via_stream++) {
			plant(p);
			Fixture fx;
			if (via_stream) {
				auto f = open_private(kPath, 0644);
				ASSERT_TRUE(f);
				fputs("new", f.get());
				EXPECT_EQ(close_file(std::move(f)), 0);
			} else {
				EXPECT_EQ(write_file_mode(kPath, "new", 0644), 0);
			}
			EXPECT_TRUE(root_file(kPath, 0644));
			EXPECT_EQ(Fixture::file(kPath), "new");
			expect_moved_aside(fx, p);
		}
	}
	clean();
}

// Someone who took the numbered names beforehand does not stop the move.
TEST(PlantedPaths, TakenAsideNamesDoNotStopTheWrite)
{
	clean();
	Fixture fx;
	ASSERT_EQ(as_nobody("mkdir /tmp/pp && for n in $(seq 100); do : > /tmp/pp.untrusted.$n; done"), 0);
	EXPECT_EQ(write_file_mode(kPath, "new", 0644), 0);
	EXPECT_EQ(Fixture::file(kPath), "new");
	int dirs = 0;
	for (const auto& e : std::filesystem::directory_iterator("/tmp"))
		dirs += e.path().filename().string().starts_with("pp.untrusted.") && e.is_directory();
	EXPECT_EQ(dirs, 1);
	clean();
}

// A file a daemon opens by name: made root's own and empty, or kept as it is when it already is
// (a lease file keeps its leases).
TEST(PlantedPaths, FilesDaemonsOpenByNameAreOurs)
{
	for (const auto& p : kPlants) {
		SCOPED_TRACE(p.name);
		plant(p);
		Fixture fx;
		EXPECT_EQ(ensure_own_file(kPath, 0644), 0);
		if (std::string(p.name).starts_with("root's file")) {
			EXPECT_EQ(Fixture::file(kPath), "old\n");
			EXPECT_TRUE(fx.logged().empty());
			continue;
		}
		EXPECT_TRUE(root_file(kPath, 0644));
		EXPECT_EQ(Fixture::file(kPath), "");
		// A link of root's own is not a file of ours either: the daemon would follow it.
		Plant moved = p;
		if (!p.kind)
			moved.kind = S_IFLNK;
		expect_moved_aside(fx, moved);
	}
	const struct {
		const char* name;
		const char* as_root;
	} others[] = {
	        {"missing", "true"},
	        {"root's file open to all", "echo x > /tmp/pp && chmod 666 /tmp/pp"},
	        {"root's file with a second link", "echo x > /tmp/pp && ln /tmp/pp /tmp/pp_second"},
	};
	for (const auto& o : others) {
		SCOPED_TRACE(o.name);
		clean();
		Fixture fx;
		ASSERT_EQ(system(o.as_root), 0);
		EXPECT_EQ(ensure_own_file(kPath, 0644), 0);
		EXPECT_TRUE(root_file(kPath, 0644));
		EXPECT_EQ(Fixture::file(kPath), "");
	}
	clean();
}
