// Word lists, prefixes and time windows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/core.h"
#include "fixture.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"

TEST(TimeWindow, BoundsIncludedAndWindowsAcrossMidnight)
{
	struct Case {
		int now, sh, sm, eh, em, in;
	};
	for (Case c : {Case{2330, 22, 0, 6, 0, 1}, Case{559, 22, 0, 6, 0, 1}, Case{1200, 22, 0, 6, 0, 0},
	               Case{601, 22, 0, 6, 0, 0}, Case{2200, 22, 0, 6, 0, 1}, Case{0, 8, 0, 8, 0, 1},
	               Case{1234, 8, 0, 8, 0, 1}, Case{800, 8, 0, 17, 0, 1}, Case{1700, 8, 0, 17, 0, 1},
	               Case{759, 8, 0, 17, 0, 0}, Case{1701, 8, 0, 17, 0, 0}, Case{1230, 8, 30, 12, 45, 1}})
		EXPECT_EQ(in_time_window_at(c.now, c.sh, c.sm, c.eh, c.em), c.in)
		        << c.now << " in " << c.sh << ":" << c.sm << "-" << c.eh << ":" << c.em;
	EXPECT_EQ(in_time_window(0, 0, 0, 0), 1);
}

TEST(WordLists, ExactWordsAndUniqueAppend)
{
	EXPECT_EQ(word_in_list("eth0 eth1 br0", "eth1"), 1);
	EXPECT_EQ(word_in_list("eth0 eth10", "eth1"), 0);
	EXPECT_EQ(word_in_list("", "eth1"), 0);
	EXPECT_EQ(word_in_list("  eth1  ", "eth1"), 1);

	std::string list;
	add_word_unique(list, "a");
	EXPECT_EQ(list, "a");
	add_word_unique(list, "bb");
	add_word_unique(list, "a");
	add_word_unique(list, "b");
	EXPECT_EQ(list, "a bb b");
}

// Every walk over a list splits at blanks, tabs, carriage returns and newlines alike: a list a
// user typed on another system (CR LF) or a table pasted with tabs means the same words.
TEST(WordLists, EveryWalkSplitsAtTheSameSeparators)
{
	for (const char* list : {"k1 k2 k3", "k1\tk2\rk3", " k1\r\nk2\n\tk3\t", "k1  \t k2\n\nk3"}) {
		Fixture fx({{"k1", "1"}, {"k2", "2"}, {"k3", "3"}, {"list", list}});
		EXPECT_THAT(words(list), testing::ElementsAre("k1", "k2", "k3")) << list;
		char word[8];
		std::vector<std::string> walked;
		for (const char* next = foreach_first(list, word, sizeof word); *word;
		     next = foreach_last(next, word, sizeof word))
			walked.emplace_back(word);
		EXPECT_EQ(walked, words(list)) << list;
		for (const char* w : {"k1", "k2", "k3"}) {
			EXPECT_EQ(word_in_list(list, w), 1) << list << " " << w;
			EXPECT_TRUE(nvhas("list", w)) << list << " " << w;
		}
		EXPECT_EQ(word_in_list(list, "k"), 0) << list;
		EXPECT_FALSE(nvhas("list", "k1\tk2")) << list;

		// The dependency records of a start see each setting of the list.
		EXPECT_NE(nvram_states(list), 0) << list;
		EXPECT_EQ(nvram_states(list), 0) << list;
		nvram_set("k3", "changed");
		EXPECT_NE(nvram_states(list), 0) << list;
	}
}

TEST(StartsWith, PrefixesAndTheEmptyPrefix)
{
	EXPECT_EQ(starts_with("wlan0.1", "wlan"), 1);
	EXPECT_EQ(starts_with("wl", "wlan"), 0);
	EXPECT_EQ(starts_with("anything", ""), 1);
	EXPECT_EQ(starts_with("", ""), 1);
}
