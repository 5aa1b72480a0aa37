// The JSON lists of file-server users and shares and of RADIUS clients and users on hostile
// input: a setting that is no array, entries of the wrong shape, and values that would end a
// line, a field or a quoted text in the files they reach. What is left out is told on stderr.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "fixture.h"
#include "platform/router/user_lists.h"
#include "platform/store/nvram.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Stores JSON text in the settings through a Fixture, loads it, and compares the entries kept with
// the messages about the others. The Fixture must exist before a loader is called, and stderr is
// captured around the calls whose messages are checked. Messages count entries from 0 by their
// place in the JSON array, while results are packed, so the two indexes part after the first
// refused entry.
std::vector<std::string> user_names()
{
	std::vector<std::string> names;
	for (const auto& u : getsamba3users())
		names.push_back(u.name);
	return names;
}

} // namespace

TEST(UserLists, SettingsThatAreNoArrayGiveNoList)
{
	// A parser that recursed without a limit would run out of stack on this; it has to be refused
	// like the other texts.
	const std::string deep(100000, '[');
	for (std::string text :
	     {std::string("{\"name\":\"a\"}"), std::string("[{\"name\":\"a\""), std::string("\"a\""),
	      std::string("[1,]"), deep, std::string("[\"\xff\"]")}) {
		Fixture fx({{"samba3_users", text}, {"radius_clients", text}});
		testing::internal::CaptureStderr();
		auto users = getsamba3users();
		auto clients = loadradiusclientdb();
		std::string err = testing::internal::GetCapturedStderr();
		EXPECT_THAT(users, IsEmpty()) << text.substr(0, 20);
		// The user list is merely empty on bad text, while the client result tests false, so its
		// caller can tell failure from an empty list.
		EXPECT_FALSE(clients) << text.substr(0, 20);
		EXPECT_THAT(err, HasSubstr("radius_clients is not a JSON array, the list is not read"));
	}
	// Unset or blank: an empty list that loads.
	Fixture fx({{"radius_users", " \n"}});
	ASSERT_TRUE(loadradiusdb());
	EXPECT_THAT(*loadradiusdb(), IsEmpty());
	ASSERT_TRUE(loadradiusclientdb());
}

TEST(UserLists, FileServerUsers)
{
	// The JSON parser turns \n into a real newline, so the name in entry 4 would add an account
	// line of its own. A switch may be 0, 1 or true, but not the text "1" or the number 2.
	Fixture fx({{"samba3_users", R"([
	 {"name":"alice","password":"pw","smb":1,"ftp":1},
	 {"name":"bob","password":"pw","smb":true},
	 {"name":"","password":"pw","smb":1},
	 {"name":"ev:il","password":"pw","smb":1},
	 {"name":"x\nroot::0:0::/:/bin/sh","password":"pw","ftp":1},
	 {"name":"-o","password":"pw","smb":1},
	 {"name":"a b","password":"pw","smb":1},
	 {"name":"abcdefghijklmnopqrstuvwxyz0123456","password":"pw","smb":1},
	 {"name":"carol","password":"two\nlines","smb":1},
	 {"name":"dave","password":"pw","smb":"1"},
	 {"name":"erin","password":"pw","smb":2},
	 {"name":7,"password":"pw"},
	 "frank",
	 {"name":"grace","password":null,"smb":0,"ftp":1}])"}});
	testing::internal::CaptureStderr();
	auto users = getsamba3users();
	std::string err = testing::internal::GetCapturedStderr();
	ASSERT_EQ(users.size(), 4u);
	// An empty name is kept as an entry. This second load runs after the capture ended, so its
	// messages are not in err.
	EXPECT_THAT(user_names(), ElementsAre("alice", "bob", "", "grace"));
	EXPECT_EQ(users[0].flags, kShareUserSmb | kShareUserFtp);
	EXPECT_EQ(users[1].flags, kShareUserSmb);
	// Entry 13 of the JSON: smb 0 sets no flag, and its null password reads as empty text.
	EXPECT_EQ(users[3].flags, kShareUserFtp);
	EXPECT_EQ(users[3].password, "");
	for (int i = 3; i <= 12; i++)
		EXPECT_THAT(err, HasSubstr("samba3_users: entry " + std::to_string(i) + " left out")) << i;
}

TEST(UserLists, Shares)
{
	// Global would name Samba's own settings section, whatever the case of its letters. In entry 8
	// one blank after rw is enough for refusal.
	Fixture fx({{"samba3_shares", R"([
	 {"mountpoint":"/mnt/a","subdir":"/d","label":"data","access":"rw","public":0,"users":["alice","b:ad","bob",5]},
	 {"mountpoint":"/mnt/a","label":"pub","access":"ro","public":1},
	 {"mountpoint":"mnt/a","label":"rel","access":"ro"},
	 {"mountpoint":"/mnt/a","label":"Global","access":"ro"},
	 {"mountpoint":"/mnt/a","label":"x]\n[y","access":"ro"},
	 {"mountpoint":"/mnt/a","label":"a/b","access":"ro"},
	 {"mountpoint":"/mnt/a\"","label":"q","access":"ro"},
	 {"mountpoint":"/mnt/a","subdir":"x\ny","label":"q","access":"ro"},
	 {"mountpoint":"/mnt/a","label":"w","access":"rw "},
	 {"mountpoint":"/mnt/a","label":"u","access":"ro","users":"alice"}])"}});
	testing::internal::CaptureStderr();
	auto shares = getsamba3shares();
	std::string err = testing::internal::GetCapturedStderr();
	ASSERT_EQ(shares.size(), 2u);
	EXPECT_EQ(share_path(shares[0]), "/mnt/a/d");
	EXPECT_THAT(shares[0].users, ElementsAre("alice", "bob"));
	EXPECT_EQ(share_path(shares[1]), "/mnt/a");
	EXPECT_TRUE(shares[1].is_public);
	// Here the message concerns two users, not the share: "b:ad" and 5 are dropped, and share 0
	// stays with alice and bob.
	EXPECT_THAT(
	        err,
	        HasSubstr("samba3_shares: entry 0 left out: a user of the share is not a valid user name"));
	for (int i = 2; i <= 9; i++)
		EXPECT_THAT(err, HasSubstr("samba3_shares: entry " + std::to_string(i) + " left out")) << i;
}

TEST(UserLists, RadiusClientsAndUsers)
{
	// An empty address is accepted, so clients 0 to 2 stay; prefix 33 exceeds the 32 bits of an
	// IPv4 address. A password may hold a percent sign, but no quote or backslash.
	Fixture fx({{"radius_clients", R"([
	 {"ip":"192.168.1.5","secret":"s","enabled":1},
	 {"ip":"10.0.0.0/8","secret":"s","enabled":0},
	 {"ip":"","secret":"s","enabled":1},
	 {"ip":"10.0.0.0/33","secret":"s","enabled":1},
	 {"ip":"host.example","secret":"s","enabled":1},
	 {"ip":"1.2.3.4","secret":"a b","enabled":1},
	 {"ip":"1.2.3.4","secret":"x}\n","enabled":1},
	 {"ip":"1.2.3.4","secret":"${confdir}","enabled":1},
	 {"ip":"1.2.3.4","secret":"","enabled":1}])"},
	            {"radius_users", R"([
	 {"name":"alice@example.org","password":"p%w","enabled":1,"expiration":19000,"downstream":4194303},
	 {"name":"bob","password":"pw","enabled":1,"downstream":4194304},
	 {"name":"DEFAULT","password":"pw","enabled":1},
	 {"name":"$INCLUDE","password":"pw","enabled":1},
	 {"name":"carol","password":"a\"b","enabled":1},
	 {"name":"dave","password":"a\\b","enabled":1},
	 {"name":"erin","password":"pw","enabled":1,"expiration":-5},
	 {"name":"frank","password":"pw","enabled":1,"upstream":1.5}])"}});
	testing::internal::CaptureStderr();
	auto clients = loadradiusclientdb();
	auto users = loadradiusdb();
	std::string err = testing::internal::GetCapturedStderr();
	ASSERT_TRUE(clients);
	ASSERT_EQ(clients->size(), 3u);
	EXPECT_EQ((*clients)[1].ip, "10.0.0.0/8");
	// A client that is switched off stays in the list with its flag false; it is not a refused
	// entry.
	EXPECT_FALSE((*clients)[1].enabled);
	ASSERT_TRUE(users);
	ASSERT_EQ(users->size(), 1u);
	EXPECT_EQ((*users)[0].name, "alice@example.org");
	EXPECT_EQ((*users)[0].expiration, 19000);
	// The upper bound from both sides: 4194303 is kept, and entry 1 with 4194304 is refused.
	EXPECT_EQ((*users)[0].downstream, 4194303);
	for (int i = 3; i <= 8; i++)
		EXPECT_THAT(err, HasSubstr("radius_clients: entry " + std::to_string(i) + " left out")) << i;
	for (int i = 1; i <= 7; i++)
		EXPECT_THAT(err, HasSubstr("radius_users: entry " + std::to_string(i) + " left out")) << i;
}
