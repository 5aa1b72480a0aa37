// The settings as KEY="VALUE" text: quoting, parsing, and a backup through the store and back.
#include <gtest/gtest.h>

#include <string>

#include "fixture.h"
#include "platform/store/nvram.h"
#include "platform/store/nvram_text.h"

// Checks the text form of the settings in both directions, first on strings alone and then through
// a backup file and the store. Quoting and parsing must be exact inverses: a byte such as 0x01 is
// written as \x01 and read back as one byte, while bytes from 0x80 up pass unchanged. Parsing is
// all or nothing, so a bad line yields a message with its line number and no records, and an
// import built on it leaves the store as it was.
TEST(NvramText, ValuesSurviveQuotingAndParsing)
{
	struct Case {
		std::string value;
		std::string quoted;
	} cases[] = {
	        {"", "\"\""},
	        {"192.168.1.1", "\"192.168.1.1\""},
	        {"a=b=c", "\"a=b=c\""},
	        {"#!/bin/sh\necho \"hi\"\n", "\"#!/bin/sh\\necho \\\"hi\\\"\\n\""},
	        {"back\\slash\tand\rcr", "\"back\\\\slash\\tand\\rcr\""},
	        {"caf\xc3\xa9 \xff\x80", "\"caf\xc3\xa9 \xff\x80\""}, // non-ASCII bytes stand as they are
	        {"\x01\x1f\x7f", "\"\\x01\\x1f\\x7f\""},
	        {"'single' $HOME `x`", "\"'single' $HOME `x`\""},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.quoted);
		EXPECT_EQ(nvram_text_quote(c.value), c.quoted);
		TextRecords back;
		std::string why;
		ASSERT_TRUE(nvram_text_parse("k=" + c.quoted + "\n", back, &why)) << why;
		ASSERT_EQ(back.size(), 1u);
		EXPECT_EQ(back[0].second, c.value);
	}
}

TEST(NvramText, DamagedTextIsRefusedWithItsLine)
{
	struct Case {
		std::string text;
		std::string why;
	} cases[] = {
	        {"a=\"1\"\nb=2\n", "line 2: the value must be in double quotes"},
	        {"a=\"1\nb=\"2\"\n", "line 1: the closing quote is missing"},
	        {"# backup\n\na=\"1\" x\n", "line 3: text after the closing quote"},
	        {"a=\"\\q\"\n", "line 1: unknown escape \\q"},
	        {"a=\"\\x4\"\n", "line 1: \\x needs two hex digits, not 00"},
	        {"a=\"\\x00\"\n", "line 1: \\x needs two hex digits, not 00"},
	        {std::string("a=\"x\0y\"\n", 8), "line 1: a NUL byte"},
	        {"=\"1\"\n", "line 1: refused key"},
	        {"a\x01=\"1\"\n", "line 1: refused key"},
	        {"just text\n", "line 1: not KEY=\"VALUE\""},
	        {"a=\"1\"\nb=\"2\"\na=\"3\"\n", "line 3: the key a appears twice"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.text);
		TextRecords out;
		std::string why;
		EXPECT_FALSE(nvram_text_parse(c.text, out, &why));
		// Only the start of the message is compared, so it may go on after the expected text.
		EXPECT_EQ(why.substr(0, c.why.size()), c.why);
		// Records read before the bad line are dropped too: in the first case a="1" was fine, yet
		// nothing is returned.
		EXPECT_TRUE(out.empty());
	}
}

TEST(NvramText, ExportAndImportRoundTripThroughTheStore)
{
	const std::string script = "#!/bin/sh\nnvram set a=\"b c\"\n";
	const std::string utf8 = "Wohnzimmer \xc3\xa4\xc3\xb6 \xe2\x9c\x93";
	Fixture fx({{"rc_startup", script}, {"wl_ssid", utf8}, {"eq", "x=y"}, {"empty", ""}});
	const std::string path = fx.dir() + "/backup.txt";
	std::string error;
	ASSERT_EQ(nvram_export_text(path.c_str(), &error), 0) << error;
	// The export is sorted by key, whatever order the fixture was given.
	EXPECT_EQ(Fixture::file(path), "empty=\"\"\n"
	                               "eq=\"x=y\"\n"
	                               "rc_startup=\"#!/bin/sh\\nnvram set a=\\\"b c\\\"\\n\"\n"
	                               "wl_ssid=\"" +
	                                       utf8 + "\"\n");
	EXPECT_EQ(Fixture::file_mode(path), 0600u);

	// Emptying the store first means the values read back below can only come from the file.
	nvram_clear();
	nvram_set("stray", "1");
	ASSERT_EQ(nvram_import_text(path.c_str(), &error), 0) << error;
	EXPECT_EQ(nvram_safe_get("rc_startup"), script);
	EXPECT_EQ(nvram_safe_get("wl_ssid"), utf8);
	EXPECT_EQ(nvram_safe_get("eq"), "x=y");
	EXPECT_TRUE(nvram_exists("empty"));
	EXPECT_FALSE(nvram_exists("stray")); // an import replaces the whole store, as a restore

	// A text that fails on its last line changes nothing at all.
	FILE* f = fopen(path.c_str(), "a");
	fputs("new=\"1\"\nbad\n", f);
	fclose(f);
	EXPECT_EQ(nvram_import_text(path.c_str(), &error), -1);
	EXPECT_NE(error.find("line 6: not KEY=\"VALUE\"; nothing was changed"), std::string::npos) << error;
	EXPECT_FALSE(nvram_exists("new"));
	EXPECT_EQ(nvram_safe_get("rc_startup"), script);

	EXPECT_EQ(nvram_import_text((fx.dir() + "/missing").c_str(), &error), -1);
	EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}
