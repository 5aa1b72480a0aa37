// Word lists, prefixes and time windows.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/core.h"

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

	char* list = nullptr;
	add_word_unique(&list, "a");
	EXPECT_STREQ(list, "a");
	add_word_unique(&list, "bb");
	add_word_unique(&list, "a");
	add_word_unique(&list, "b");
	EXPECT_STREQ(list, "a bb b");
	free(list);
}

TEST(StartsWith, PrefixesAndTheEmptyPrefix)
{
	EXPECT_EQ(starts_with("wlan0.1", "wlan"), 1);
	EXPECT_EQ(starts_with("wl", "wlan"), 0);
	EXPECT_EQ(starts_with("anything", ""), 1);
	EXPECT_EQ(starts_with("", ""), 1);
}
