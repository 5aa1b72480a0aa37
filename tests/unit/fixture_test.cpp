// The test support itself: each test starts with empty output directories, and the fake board
// is gone with its test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "fixture.h"
#include "platform/router/board.h"

namespace {

bool isolated()
{
	const char* v = getenv("ISOLATED");
	return v && std::string(v) == "1";
}

} // namespace

// The two run in this order: what the first leaves is not there for the second.
TEST(TestSupport, OutputDirectoriesLeftFull)
{
	if (!isolated())
		GTEST_SKIP() << "only under tests/isolate";
	for (const char* d : {"/tmp", "/var", "/jffs", "/mnt"})
		std::ofstream(std::string(d) + "/left_by_an_earlier_test") << "x";
	Fixture fx;
	FakeBoard board(fx, "10511");
	board.file("/proc/mtd", "dev:    size   erasesize  name\nmtd3: 00400000 00020000 \"linux\"\n");
	EXPECT_EQ(getRouterBrand(), 10511);
	EXPECT_EQ(getMTD("linux"), 3);
}

TEST(TestSupport, EachTestStartsWithEmptyOutputDirectories)
{
	if (!isolated())
		GTEST_SKIP() << "only under tests/isolate";
	for (const char* d : {"/tmp", "/var", "/jffs", "/mnt"})
		EXPECT_FALSE(Fixture::exists(std::string(d) + "/left_by_an_earlier_test")) << d;
	Fixture fx;
	EXPECT_EQ(getenv("SERVICE_HWROOT"), nullptr);
	EXPECT_EQ(getenv("SERVICE_BOARD"), nullptr);
	EXPECT_EQ(getMTD("linux"), -1);
}
