// Settings store operations: reads of unset keys, defaults, key rules, listing, files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>

#include "fixture.h"
#include "platform/store/nvram.h"

// Runs the settings store's calls against a Fixture created afresh in each test, seeded with key
// and value pairs where a test needs them, and checks each effect through other calls. The
// recurring distinction is between an unset key and one holding an empty value: both can read as
// "", but nvram_exists, nvram_match and the change records tell them apart. Order matters inside a
// test, since later expectations rest on what earlier calls stored. This holds above all for the
// NvramStates tests, where a check that reports a change also renews the record, so repeating it
// returns 0.
TEST(NvramOps, UnsetKeyReadsEmptyAndZero)
{
	Fixture fx;
	EXPECT_EQ(nvram_safe_get("nothing"), "");
	EXPECT_EQ(nvram_get("nothing"), std::nullopt);
	EXPECT_EQ(nvram_geti("nothing"), 0);
	EXPECT_FALSE(nvram_exists("nothing"));
	EXPECT_TRUE(nvram_empty("nothing"));
	EXPECT_FALSE(nvram_match("nothing", ""));
	EXPECT_TRUE(nvram_invmatch("nothing", ""));
	EXPECT_EQ(nvram_ngeti("wl%d_x", 0), 0);
}

TEST(NvramOps, ReadsAndMatches)
{
	Fixture fx({{"wan_proto", "dhcp"},
	            {"wl0_mode", "ap"},
	            {"mtu", "1492"},
	            {"neg", "-7"},
	            {"ifs", "br0  eth1\tvlan2"}});
	EXPECT_EQ(nvram_nget("wl%d_mode", 0), "ap");
	EXPECT_EQ(nvram_prefix_get("mode", "wl0"), "ap");
	EXPECT_EQ(nvram_geti("mtu"), 1492);
	EXPECT_EQ(nvram_geti("neg"), -7);
	EXPECT_EQ(nvram_ngeti("%s", "mtu"), 1492);
	EXPECT_TRUE(nvram_matchi("mtu", 1492));
	EXPECT_TRUE(nvram_invmatchi("mtu", 1500));
	EXPECT_TRUE(nvram_nmatch("ap", "wl%d_mode", 0));
	EXPECT_FALSE(nvram_nmatch("sta", "wl%d_mode", 0));
	// The last argument is the default: here the stored dhcp wins over it, while on the next line
	// the key is unset and the default itself is compared.
	EXPECT_TRUE(nvram_default_match("wan_proto", "dhcp", "static"));
	EXPECT_TRUE(nvram_default_match("unset_key", "static", "static"));
	EXPECT_FALSE(nvram_exists("unset_key")); // matching against a default stores nothing
	EXPECT_TRUE(nvram_default_matchi("unset_num", 3, 3));
	// The list mixes two spaces and a tab as separators, and a match needs a whole word: "eth" is
	// only the start of eth1, so it is not found.
	EXPECT_TRUE(nvhas("ifs", "eth1"));
	EXPECT_TRUE(nvhas("ifs", "vlan2"));
	EXPECT_FALSE(nvhas("ifs", "eth"));
	EXPECT_FALSE(nvhas("ifs", ""));
}

TEST(NvramOps, DefaultGetStoresOnlyWhenUnset)
{
	Fixture fx({{"set_empty", ""}});
	EXPECT_EQ(nvram_default_get("lan_ipaddr", "192.168.1.1"), "192.168.1.1");
	EXPECT_EQ(nvram_safe_get("lan_ipaddr"), "192.168.1.1");
	// The first call stored its default, so a different default now has no effect.
	EXPECT_EQ(nvram_default_get("lan_ipaddr", "10.0.0.1"), "192.168.1.1");
	// A key set to "" counts as set: its empty value is returned and "x" is not used.
	EXPECT_EQ(nvram_default_get("set_empty", "x"), "");
	EXPECT_EQ(nvram_default_geti("wait", 5), 5);
	EXPECT_EQ(nvram_safe_get("wait"), "5");
}

TEST(NvramOps, WritesAndNullValueClears)
{
	Fixture fx;
	EXPECT_EQ(nvram_seti("n", 42), 0);
	EXPECT_EQ(nvram_safe_get("n"), "42");
	EXPECT_EQ(nvram_nset("v", "wl%d_ssid", 1), 0);
	EXPECT_EQ(nvram_safe_get("wl1_ssid"), "v");
	EXPECT_EQ(nvram_nseti(7, "port%d", 2), 0);
	EXPECT_EQ(nvram_geti("port2"), 7);
	// A null value removes the key. The check uses nvram_exists because nvram_safe_get would give
	// "" for a key stored empty as well.
	EXPECT_EQ(nvram_set("n", static_cast<const char*>(nullptr)), 0);
	EXPECT_FALSE(nvram_exists("n"));
	EXPECT_EQ(nvram_nset(nullptr, "wl%d_ssid", 1), 0);
	EXPECT_FALSE(nvram_exists("wl1_ssid"));
	EXPECT_EQ(nvram_unset("port2"), 0);
	// Removing a key that is already gone still succeeds, so callers need not check first.
	EXPECT_EQ(nvram_unset("port2"), 0);
	EXPECT_EQ(nvram_safe_unset("never"), 0);
	nvram_set("a", "1");
	EXPECT_EQ(nvram_clear(), 0);
	EXPECT_TRUE(nvram_list().empty());
}

TEST(NvramOps, KeyRule)
{
	// The cases mark the edges of the rule: 255 characters pass and 256 fail, and a space is
	// allowed while a tab, a newline, other control bytes and '=' are refused.
	struct Case {
		std::string key;
		bool valid;
	} cases[] = {
	        {"wan_proto", true},
	        {"wlan0.1_ssid", true},
	        {"a b", true},
	        {std::string(255, 'k'), true},
	        {"", false},
	        {"a=b", false},
	        {"a\nb", false},
	        {"a\x01", false},
	        {"tab\there", false},
	        {"del\x7f", false},
	        {std::string(256, 'k'), false},
	};
	Fixture fx;
	for (const auto& c : cases) {
		SCOPED_TRACE(c.key);
		EXPECT_EQ(nvram_valid_key(c.key), c.valid);
		EXPECT_EQ(nvram_set(c.key, "v"), c.valid ? 0 : -1);
		// A refused key must leave nothing behind, besides making nvram_set return -1.
		EXPECT_EQ(nvram_exists(c.key), c.valid);
	}
}

TEST(NvramOps, ValuesAreBinarySafeButNul)
{
	Fixture fx;
	const std::string values[] = {"line1\nline2\n", "a=b=c", "\r\t\x01\x7f\xff\xfe",
	                              std::string(100000, 'x'), ""};
	for (const auto& v : values) {
		ASSERT_EQ(nvram_set("script", v), 0);
		EXPECT_EQ(nvram_safe_get("script"), v);
	}
	// The explicit length keeps the NUL inside the string; built from the bare literal it would
	// end at "a" and be a valid value.
	EXPECT_EQ(nvram_set("script", std::string("a\0b", 3)), -1);
	EXPECT_EQ(nvram_safe_get("script"), "");
}

TEST(NvramOps, GetallListsRecordsEndedByEmptyOne)
{
	Fixture fx({{"b", "2"}, {"a", "1"}, {"c", "x=y"}});
	// Each record ends in a NUL and one more NUL closes the list: 4 + 4 + 6 + 1 = 15 bytes. The
	// length is passed because the string would otherwise stop at the first NUL.
	const std::string want("a=1\0b=2\0c=x=y\0\0", 15);
	ASSERT_EQ(nvram_size(), want.size());
	std::string buf(want.size(), '#');
	ASSERT_EQ(nvram_getall(buf.data(), buf.size()), 0);
	EXPECT_EQ(buf, want);
	// One byte too few is an error, not a shortened list.
	EXPECT_EQ(nvram_getall(buf.data(), want.size() - 1), -1);
	auto list = nvram_list();
	ASSERT_EQ(list.size(), 3u);
	// Records come in key order, not in the order the fixture was given them, so c is last.
	EXPECT_EQ(list[2], (std::pair<std::string, std::string>{"c", "x=y"}));
}

TEST(NvramOps, GetallOfEmptyStore)
{
	Fixture fx;
	char buf[4] = {'#', '#', '#', '#'};
	// With no records only the closing NUL remains, so the size is 1 and a buffer of 0 bytes is
	// too small.
	EXPECT_EQ(nvram_size(), 1u);
	EXPECT_EQ(nvram_getall(buf, sizeof buf), 0);
	EXPECT_EQ(buf[0], '\0');
	EXPECT_EQ(nvram_getall(buf, 0), -1);
}

TEST(NvramOps, ValueToStreamAndFiles)
{
	Fixture fx({{"key_file", "-----KEY-----\nabc\n"}});
	std::string p1 = fx.dir() + "/w1", p2 = fx.dir() + "/w2", p3 = fx.dir() + "/w3";
	EXPECT_EQ(writenvram("key_file", p1.c_str()), 0);
	EXPECT_EQ(write_nvram(p2.c_str(), "key_file"), 0);
	EXPECT_EQ(nvram2file("key_file", p3.c_str()), 0);
	for (const auto& p : {p1, p2, p3}) {
		EXPECT_EQ(Fixture::file(p), "-----KEY-----\nabc\n");
		EXPECT_EQ(Fixture::file_mode(p), 0600u);
	}
	char buf[64] = {};
	FILE* f = fmemopen(buf, sizeof buf, "w");
	EXPECT_EQ(fwritenvram("key_file", f), 0);
	// The stream is buffered, so buf is only sure to hold the text once the stream is closed.
	fclose(f);
	EXPECT_STREQ(buf, "-----KEY-----\nabc\n");
	EXPECT_EQ(fwritenvram("key_file", nullptr), -1);
	std::string link = fx.dir() + "/link";
	std::string victim = fx.dir() + "/victim";
	std::ofstream(victim) << "kept";
	ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
	EXPECT_EQ(writenvram("key_file", link.c_str()), 0); // the link is replaced, not followed
	EXPECT_EQ(Fixture::file(victim), "kept");
	EXPECT_EQ(Fixture::file(link), "-----KEY-----\nabc\n");
}

TEST(NvramStates, ListsSharingAKeyKeepSeparateRecords)
{
	Fixture fx({{"http_passwd", "h1"}, {"sshd_port", "22"}});
	const char* sshd = "sshd_port http_passwd";
	const char* telnetd = "http_passwd telnetd_enable";
	EXPECT_NE(nvram_states(sshd), 0); // no record yet
	EXPECT_NE(nvram_states(telnetd), 0);
	EXPECT_EQ(nvram_states(sshd), 0);
	EXPECT_EQ(nvram_states(telnetd), 0);

	nvram_set("http_passwd", "h2");
	EXPECT_NE(nvram_states(sshd), 0);
	EXPECT_NE(nvram_states(telnetd), 0); // the sshd check did not consume telnetd's change
	EXPECT_EQ(nvram_states(sshd), 0);

	// Dropping one list's record makes its next check report a change again, as on first use; the
	// other list's record stays.
	EXPECT_EQ(nvram_delstates(sshd), 0);
	EXPECT_NE(nvram_states(sshd), 0);
	EXPECT_EQ(nvram_states(telnetd), 0);
	// The records kept for change checks do not show up among the settings.
	EXPECT_EQ(nvram_list().size(), 2u);
}

TEST(NvramStates, UnsetEmptyAndSingleKeyRecords)
{
	Fixture fx;
	// The first look reports a change even for an unset key, because there is no record to compare
	// with.
	EXPECT_NE(nvram_state_change("wan_ipaddr"), 0);
	EXPECT_EQ(nvram_state_change("wan_ipaddr"), 0); // unset, and still unset
	nvram_set("wan_ipaddr", "");
	EXPECT_NE(nvram_state_change("wan_ipaddr"), 0); // "" differs from unset
	EXPECT_EQ(nvram_states("wan_ipaddr"), 0);       // the same record as the one-key list
	nvram_unset("wan_ipaddr");
	EXPECT_NE(nvram_state_change("wan_ipaddr"), 0);
}

TEST(NvramStates, LongListTextsAreHashedApart)
{
	Fixture fx({{"shared", "1"}});
	// Both texts begin with the same 600 characters and differ only after them, so records told
	// apart by a shortened text would collide.
	std::string a(600, 'a'), b(600, 'a');
	a += " shared";
	b += "b shared";
	EXPECT_NE(nvram_states(a), 0);
	EXPECT_NE(nvram_states(b), 0);
	EXPECT_EQ(nvram_states(a), 0);
	nvram_set("shared", "2");
	EXPECT_NE(nvram_states(a), 0);
	EXPECT_NE(nvram_states(b), 0);
	// Had the two lists shared a record, this would also make the check of b below report a
	// change.
	EXPECT_EQ(nvram_delstates(a), 0);
	EXPECT_NE(nvram_states(a), 0);
	EXPECT_EQ(nvram_states(b), 0);
}
