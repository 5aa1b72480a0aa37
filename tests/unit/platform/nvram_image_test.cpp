// The flash image: its bytes, reload after boot, damaged images, backup and restore, and an
// unusable runtime store.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fixture.h"
#include "nvram_testing.h"
#include "platform/store/nvram.h"

using namespace nvram_testing;

namespace {

std::string image_of(const Fixture& fx) { return fx.dir() + "/image"; }
std::string store_of(const Fixture& fx) { return fx.dir() + "/store"; }

// What the next boot sees: no runtime store, only the image.
void reboot(const Fixture& fx)
{
	// Closed before the files go: a handle left open would keep using the deleted store, and the
	// image would not be loaded again.
	nvram_close();
	std::filesystem::remove_all(store_of(fx));
}

} // namespace

// The 17 bytes are a 4-byte magic, the payload length (5), the checksum, both with the high byte
// first, and the payload: "a=1" with its null byte and the empty closing record.
TEST(NvramImage, CommitWritesBigEndianChecksummedImage)
{
	Fixture fx({{"a", "1"}});
	ASSERT_EQ(nvram_commit(), 0);
	// CRC-32 of "a=1\0\0" is 0x4598063b.
	EXPECT_EQ(Fixture::file(image_of(fx)), std::string("STO1\0\0\0\x05\x45\x98\x06\x3b"
	                                                   "a=1\0\0",
	                                                   17));
	EXPECT_EQ(Fixture::file_mode(image_of(fx)), 0600u);
	// The temporary file of the commit must be gone once it succeeded.
	EXPECT_FALSE(Fixture::exists(image_of(fx) + ".tmp"));
}

TEST(NvramImage, ReloadedWhenRuntimeStoreIsNew)
{
	// A newline and an '=' inside a value, and an empty value, must come through the image
	// unchanged.
	Fixture fx({{"wan_proto", "pppoe"}, {"script", "#!/bin/sh\necho a=b\n"}, {"empty", ""}});
	ASSERT_EQ(nvram_commit(), 0);
	// Set after the commit, so it lives in the runtime store only and goes with it.
	nvram_set("after_commit", "lost at reboot");
	reboot(fx);
	EXPECT_EQ(nvram_safe_get("wan_proto"), "pppoe");
	EXPECT_EQ(nvram_safe_get("script"), "#!/bin/sh\necho a=b\n");
	EXPECT_TRUE(nvram_exists("empty"));
	EXPECT_FALSE(nvram_exists("after_commit"));

	// An existing runtime store is not reloaded from the image.
	nvram_set("wan_proto", "dhcp");
	// Only the handle is closed and the store directory stays. The image still says pppoe, so
	// reading dhcp shows that the store was opened as it was.
	nvram_close();
	EXPECT_EQ(nvram_safe_get("wan_proto"), "dhcp");
}

TEST(NvramImage, AsyncCommitWritesTheImageInTheBackground)
{
	Fixture fx({{"a", "1"}});
	ASSERT_EQ(nvram_async_commit(), 0);
	// Waits up to 200 times 10 ms, about 2 seconds, and stops as soon as the image is there. The
	// comparison follows at once, so the file must be complete when it first appears under its
	// name.
	for (int i = 0; i < 200 && !Fixture::exists(image_of(fx)); i++)
		usleep(10000);
	EXPECT_EQ(Fixture::file(image_of(fx)), image_with_payload(std::string("a=1\0\0", 5)));
}

TEST(NvramImage, MissingImageGivesEmptyStoreQuietly)
{
	Fixture fx;
	EXPECT_TRUE(nvram_list().empty());
	// No image is the normal state of a device that has never committed, so it is not worth a log
	// line.
	EXPECT_TRUE(fx.logged().empty());
}

// Each row spoils the image in one way, and every one must end alike: an empty store, the bytes
// kept under .corrupt, and a single log line.
TEST(NvramImage, DamagedImageGivesEmptyStoreAndIsKeptAside)
{
	// The payload is 4 + 15 + 1 = 20 bytes after a 12-byte header: magic at 0, length at 4,
	// checksum at 8, records from 12 on.
	const std::string good = image_with_payload(std::string("a=1\0wan_proto=dhcp\0\0", 20));
	auto flip = [](std::string s, size_t pos, int bit) {
		s[pos] = char(s[pos] ^ (1 << bit));
		return s;
	};
	// The flip at byte 14 turns the value 1 into 9, still a well-formed record, so only the
	// checksum can notice it. The flip at byte 7 makes the length 21, one more than there is. The
	// rows built with image_with_payload have a header that fits, so there the records themselves
	// must be refused.
	struct Case {
		const char* name;
		std::string bytes;
	} cases[] = {
	        {"empty file", ""},
	        {"short header", good.substr(0, 7)},
	        {"truncated payload", good.substr(0, good.size() - 3)},
	        {"header only", good.substr(0, 12)},
	        {"bit flip in payload", flip(good, 14, 3)},
	        {"bit flip in length", flip(good, 7, 0)},
	        {"bit flip in checksum", flip(good, 9, 6)},
	        {"bad magic", flip(good, 0, 1)},
	        {"trailing garbage", good + "x"},
	        {"no closing record", image_with_payload(std::string("a=1\0", 4))},
	        {"record without '='", image_with_payload(std::string("a=1\0junk\0\0", 10))},
	        {"data after closing record", image_with_payload(std::string("a=1\0\0b=2\0", 9))},
	        {"empty key", image_with_payload(std::string("=x\0\0", 4))},
	        {"control character in key", image_with_payload(std::string("a\nb=x\0\0", 7))},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		// A new fixture for each row gives it an empty directory and an empty log.
		Fixture fx;
		write_bytes(image_of(fx), c.bytes);
		// The listing is the first use of the store, and this is what loads the image.
		EXPECT_TRUE(nvram_list().empty());
		// The damaged file is moved, not copied, so the next boot does not stumble over it again.
		EXPECT_FALSE(Fixture::exists(image_of(fx)));
		EXPECT_EQ(Fixture::file(image_of(fx) + ".corrupt"), c.bytes);
		EXPECT_EQ(count_containing(fx.logged(), "damaged"), 1);
		EXPECT_EQ(fx.logged().size(), 1u);
	}
}

TEST(NvramImage, EarlierDamagedImageIsNotOverwritten)
{
	Fixture fx;
	write_bytes(image_of(fx), "first bad");
	// Opens the store, which moves the first bad image aside; the second is found only after the
	// reboot below, as an existing store does not look at the image.
	nvram_list();
	write_bytes(image_of(fx), "second bad");
	reboot(fx);
	nvram_list();
	EXPECT_EQ(Fixture::file(image_of(fx) + ".corrupt"), "first bad");
	EXPECT_EQ(Fixture::file(image_of(fx) + ".corrupt.1"), "second bad");
	nvram_set("a", "1");
	ASSERT_EQ(nvram_commit(), 0);
	// A good commit does not clear away the damaged files either.
	EXPECT_EQ(Fixture::file(image_of(fx) + ".corrupt"), "first bad");
}

// Each commit keeps the image it replaces as <image>.prev. A damaged current image then costs
// only the last commit: the previous one is loaded and says so, and the damaged files stay.
TEST(NvramImage, DamagedImageLoadsThePreviousOne)
{
	const auto older = std::vector<std::pair<std::string, std::string>>{{"http_passwd", "secret"},
	                                                                    {"lan_ipaddr", "10.1.1.1"}};
	struct Case {
		const char* name;
		bool damage_prev;
		void (*damage)(std::string& bytes);
	} cases[] = {
	        {"bit flip", false, [](std::string& b) { b[b.size() - 4] ^= 0x10; }},
	        {"truncated", false, [](std::string& b) { b.resize(b.size() / 2); }},
	        {"empty", false, [](std::string& b) { b.clear(); }},
	        {"both damaged", true, [](std::string& b) { b[13] ^= 0x01; }},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		Fixture fx({{"http_passwd", "secret"}, {"lan_ipaddr", "10.1.1.1"}});
		ASSERT_EQ(nvram_commit(), 0);
		nvram_set("lan_ipaddr", "10.2.2.2");
		// The second commit is what creates .prev, from the image of the first.
		ASSERT_EQ(nvram_commit(), 0);
		const std::string prev = image_of(fx) + ".prev";
		ASSERT_EQ(Fixture::file_mode(prev), 0600u);
		std::string current = Fixture::file(image_of(fx)), previous = Fixture::file(prev);
		c.damage(current);
		write_bytes(image_of(fx), current);
		if (c.damage_prev) {
			c.damage(previous);
			write_bytes(prev, previous);
		}
		reboot(fx);
		// Drops what was recorded so far, so the count of log lines below covers the load alone.
		fx.clear_records();
		if (c.damage_prev) {
			// With neither image usable the store starts empty, and both files are set aside.
			EXPECT_TRUE(nvram_list().empty());
			EXPECT_EQ(Fixture::file(prev + ".corrupt"), previous);
			EXPECT_EQ(count_containing(fx.logged(), "damaged too"), 1);
		} else {
			EXPECT_EQ(nvram_list(), older);
			EXPECT_EQ(count_containing(fx.logged(), "loaded the previous image " + prev), 1);
		}
		EXPECT_EQ(Fixture::file(image_of(fx) + ".corrupt"), current);
		// One line tells the whole story; the damage and the fallback are not logged separately.
		EXPECT_EQ(fx.logged().size(), 1u);
	}
}

// A damaged image never becomes the previous one: the commit after it keeps the good one.
TEST(NvramImage, CommitOverADamagedImageKeepsTheGoodPrevious)
{
	// After the first two commits the image holds a=2 and .prev holds a=1. The commit of a=3 finds
	// junk and leaves .prev at a=1; the commit of a=4 finds a good image again and moves a=3 to
	// .prev.
	Fixture fx({{"a", "1"}});
	ASSERT_EQ(nvram_commit(), 0);
	nvram_set("a", "2");
	ASSERT_EQ(nvram_commit(), 0);
	const std::string good_prev = Fixture::file(image_of(fx) + ".prev");
	write_bytes(image_of(fx), "junk");
	nvram_set("a", "3");
	ASSERT_EQ(nvram_commit(), 0);
	EXPECT_EQ(Fixture::file(image_of(fx) + ".prev"), good_prev);
	nvram_set("a", "4");
	ASSERT_EQ(nvram_commit(), 0);
	reboot(fx);
	// With the current image emptied, the load falls back to .prev, hence 3.
	write_bytes(image_of(fx), "");
	EXPECT_EQ(nvram_safe_get("a"), "3");
}

TEST(NvramImage, ExportAndImportRoundTrip)
{
	Fixture fx({{"a", "1"}, {"multi", "x\ny"}});
	std::string backup = fx.dir() + "/backup.img";
	std::string error;
	ASSERT_EQ(nvram_export(backup.c_str(), &error), 0) << error;
	nvram_set("a", "changed");
	// An import replaces the store instead of merging into it, so this key must be gone
	// afterwards.
	nvram_set("added", "1");
	ASSERT_EQ(nvram_import(backup.c_str(), &error), 0) << error;
	auto want = std::vector<std::pair<std::string, std::string>>{{"a", "1"}, {"multi", "x\ny"}};
	EXPECT_EQ(nvram_list(), want);
	EXPECT_FALSE(Fixture::exists(image_of(fx))); // import alone does not commit
}

TEST(NvramImage, DamagedImportChangesNothing)
{
	Fixture fx({{"a", "1"}});
	std::string bad = fx.dir() + "/bad.img";
	std::string good = image_with_payload(std::string("b=2\0\0", 5));
	// One image lacks only its closing byte, the other is no image at all; both must be refused
	// before the store is touched.
	for (const std::string& bytes : {good.substr(0, good.size() - 1), std::string("junk")}) {
		write_bytes(bad, bytes);
		std::string error;
		EXPECT_EQ(nvram_import(bad.c_str(), &error), -1);
		EXPECT_NE(error.find("not a valid settings image"), std::string::npos) << error;
		EXPECT_EQ(nvram_list(), (std::vector<std::pair<std::string, std::string>>{{"a", "1"}}));
		EXPECT_EQ(Fixture::file(bad), bytes); // an import file is never moved
	}
	std::string error;
	EXPECT_EQ(nvram_import((fx.dir() + "/missing").c_str(), &error), -1);
	// A file that cannot be read must come with a message too, not just with -1.
	EXPECT_FALSE(error.empty());
}

TEST(NvramImage, UnusableStoreDirGivesWorkingEmptyStoreAndOneError)
{
	Fixture fx;
	// A valid image is in place, so finding "saved" unset below is due to the store and not to the
	// image.
	write_bytes(image_of(fx), image_with_payload(std::string("saved=1\0\0", 9)));
	const std::string saved = Fixture::file(image_of(fx));
	setenv("NVRAM_DIR", kUnusableStoreDir, 1);
	// The next call must open the store anew to see the changed NVRAM_DIR.
	nvram_close();

	EXPECT_FALSE(nvram_exists("saved"));
	EXPECT_EQ(nvram_set("k", "v"), 0);
	EXPECT_EQ(nvram_safe_get("k"), "v");
	// Asking for the state also clears it: the set is reported once, then 0.
	EXPECT_NE(nvram_states("k"), 0);
	EXPECT_EQ(nvram_states("k"), 0);
	// "k=v" with its null byte is 4, the closing record 1.
	EXPECT_EQ(nvram_size(), 5u);
	// All the calls above share one error line.
	EXPECT_EQ(count_containing(fx.logged(), "unusable"), 1);
	EXPECT_EQ(fx.logged().size(), 1u);
	// Committing the stand-in would wipe the saved settings.
	EXPECT_EQ(nvram_commit(), -1);
	EXPECT_EQ(Fixture::file(image_of(fx)), saved);
}
