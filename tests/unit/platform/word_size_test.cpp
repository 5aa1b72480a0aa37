// What must read the same on the 32-bit board and on a 64-bit or big-endian machine: these
// tests run on every target of tools/cross-test.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <climits>
#include <ctime>
#include <string>

#include "fixture.h"
#include "platform/store/nvram.h"

TEST(WordSize, TimeAndFileOffsetsAre64Bit)
{
	// A 32-bit time_t ends in January 2038, within a router's life.
	EXPECT_EQ(sizeof(time_t), 8u);
	EXPECT_EQ(sizeof(off_t), 8u);
}

TEST(WordSize, NumbersFromSettingsClampAlike)
{
	struct Case {
		const char* text;
		int value;
	} cases[] = {
	        {"2147483647", INT_MAX},  {"2147483648", INT_MAX},
	        {"4294967297", INT_MAX},  {"-2147483649", INT_MIN},
	        {"-4294967297", INT_MIN}, {"99999999999999999999", INT_MAX},
	        {"4294967296", INT_MAX},  {"17", 17},
	};
	Fixture fx;
	for (const auto& c : cases) {
		SCOPED_TRACE(c.text);
		nvram_set("n", c.text);
		EXPECT_EQ(nvram_geti("n"), c.value);
	}
}
