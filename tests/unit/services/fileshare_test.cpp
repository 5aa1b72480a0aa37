// SMB file sharing: smb.conf compared whole for a table of user and share lists
// (golden/samba/<case>.conf, which the validator hands to testparm), the accounts added to the
// system's passwd file, the passwords handed to smbpasswd on standard input only, the launches,
// the txworkq switch and the stop.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fixture.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"
#include "service_testing.h"
#include "services/services.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const Settings kBase = {{"samba3_enable", "1"},       {"router_name", "gw"},
                        {"samba3_srvstr", "Router"},  {"samba3_workgrp", "WORKGROUP"},
                        {"samba3_guest", "Bad User"}, {"samba3_min_proto", "SMB2"},
                        {"samba3_max_proto", "SMB3"}, {"http_passwd", "$1$abc$def"}};

const char* kUsers = R"([{"name":"alice","password":"Secret 1","smb":1,"ftp":0},
 {"name":"bob","password":"pw-bob","smb":0,"ftp":1},
 {"name":"carol","password":"pw-carol","smb":true},
 {"name":"","password":"nameless","smb":1}])";

struct ConfCase {
	const char* name;
	Settings settings;
};

const ConfCase kCases[] = {
        // A private share with SMB and FTP-only users, a public one on the mount point itself,
        // a private share whose only user has no SMB access, and one without a label.
        {"shares",
         {{"samba3_users", kUsers},
          {"samba3_shares",
           R"([{"mountpoint":"/mnt/sda1","subdir":"/data","label":"data","access":"rw","public":0,
                "users":["alice","bob","carol","nobody-known"]},
               {"mountpoint":"/mnt/sda1","subdir":"","label":"pub","access":"ro","public":1},
               {"mountpoint":"/mnt/sda2","subdir":"ftp","label":"ftponly","access":"rw","public":0,
                "users":["bob"]},
               {"mountpoint":"/mnt/sda2","subdir":"x","label":"","access":"ro","public":1}])"}}},
        // Values that would end a line are left out with their line; a label naming Samba's own
        // section and a user name holding a passwd separator are left out of the lists.
        {"hostile",
         {{"router_name", "gw\n[evil]\npath = /"},
          {"samba3_srvstr", "Router\rread only = no"},
          {"samba3_users", R"([{"name":"ev:il","password":"x","smb":1},
                              {"name":"root\n","password":"x","smb":1},
                              {"name":"dave","password":"two\nlines","smb":1},
                              {"name":"erin","password":"ok","smb":1}])"},
          {"samba3_shares",
           R"([{"mountpoint":"/mnt/sda1","subdir":"","label":"global","access":"rw","public":1},
                               {"mountpoint":"/mnt/sda1","subdir":"","label":"x]\n[y","access":"rw","public":1},
                               {"mountpoint":"/mnt/sda1","subdir":"a\"b","label":"q","access":"rw","public":1},
                               {"mountpoint":"/mnt/sda1","subdir":"","label":"home","access":"ro","public":0,
                                "users":["erin","ev:il"]}])"}}},
        // No lists at all: the global section alone.
        {"no_lists", {}},
};

// The lines start_samba3 adds after the system's own accounts.
std::vector<std::string> added_accounts()
{
	auto lines = split_lines(Fixture::file("/tmp/etc/passwd"));
	std::vector<std::string> added;
	for (const auto& l : lines)
		if (!l.starts_with("root:") && !l.starts_with("reboot:") &&
		    l != "nobody:x:99:99:Nobody:/:/bin/false")
			added.push_back(l);
	return added;
}

} // namespace

TEST(Samba, ConfigurationForATableOfLists)
{
	for (const auto& c : kCases) {
		Fixture fx;
		apply_settings(kBase);
		apply_settings(c.settings);
		start_samba3();
		expect_golden_file(std::string("samba/") + c.name + ".conf", Fixture::file("/tmp/smb.conf"));
	}
}

TEST(Samba, AccountsPasswordsAndLaunches)
{
	Fixture fx;
	apply_settings(kBase);
	apply_settings(kCases[0].settings);
	start_samba3();
	// One account per SMB user with a name, uids from 1000, after the guest account.
	EXPECT_THAT(added_accounts(), ElementsAre("nobody:*:65534:65534:nobody:/var:/bin/false",
	                                          "alice:*:1000:1000:alice:/var:/bin/false",
	                                          "carol:*:1001:1000:carol:/var:/bin/false"));
	EXPECT_EQ(Fixture::file_mode("/tmp/etc/passwd"), 0600);
	EXPECT_EQ(Fixture::file("/var/samba/smbpasswd"), "");
	EXPECT_EQ(Fixture::file_mode("/var/samba/smbpasswd"), 0600);
	EXPECT_EQ(Fixture::file_mode("/var/samba"), 0700);
	// Passwords go in on standard input: the command lines name the users only. Neither
	// daemon runs here, so each is started and, still not found, started once more.
	EXPECT_THAT(fx.recorded(), ElementsAre("smbpasswd -c /tmp/smb.conf -s -a nobody",
	                                       "smbpasswd -c /tmp/smb.conf -s -a alice",
	                                       "smbpasswd -c /tmp/smb.conf -s -a carol",
	                                       "smbd -D -s /tmp/smb.conf", "smbd -D -s /tmp/smb.conf",
	                                       "nmbd -D -s /tmp/smb.conf", "nmbd -D -s /tmp/smb.conf"));
	EXPECT_EQ(Fixture::file_mode("/jffs"), 0755);

	// A second start adds no account twice.
	start_samba3();
	EXPECT_EQ(added_accounts().size(), 3u);
}

TEST(Samba, HostileNamesMakeNoAccount)
{
	Fixture fx;
	apply_settings(kBase);
	apply_settings(kCases[1].settings);
	start_samba3();
	// "dave" has a password smbpasswd would read as two answers: left out with its account.
	EXPECT_THAT(added_accounts(), ElementsAre("nobody:*:65534:65534:nobody:/var:/bin/false",
	                                          "erin:*:1000:1000:erin:/var:/bin/false"));
	for (const auto& line : fx.recorded())
		EXPECT_THAT(line, Not(HasSubstr("ev"))) << line;
	EXPECT_THAT(fx.logged(),
	            Contains("service: samba3_users: entry 0 left out: the name is not a valid user name"));
}

TEST(Samba, AdvancedTextAndTheUsersOwnConfiguration)
{
	Fixture fx;
	apply_settings(kBase);
	nvram_set("samba3_users", kUsers);
	nvram_set("samba3_advanced", "1");
	nvram_set("samba3_conf", "[global]\nworkgroup = HOME\n");
	start_samba3();
	EXPECT_EQ(Fixture::file("/tmp/smb.conf"), "[global]\nworkgroup = HOME\n");
	// The user's own text has no accounts of the lists: only the guest is registered.
	EXPECT_THAT(added_accounts(), ElementsAre("nobody:*:65534:65534:nobody:/var:/bin/false"));

	// A configuration of the user's own on the flash file system is what the daemons read.
	fx.clear_records();
	mkdir("/jffs/etc", 0755);
	FILE* f = fopen("/jffs/etc/smb.conf", "w");
	fputs("[global]\n", f);
	fclose(f);
	start_samba3();
	EXPECT_THAT(fx.recorded(), Contains("smbd -D -s /jffs/etc/smb.conf"));
	EXPECT_THAT(fx.recorded(), Contains("smbpasswd -c /jffs/etc/smb.conf -s -a nobody"));
}

TEST(Samba, TheWorkQueueSwitchFollowsTheService)
{
	Fixture fx;
	apply_settings(kBase);
	start_samba3();
	EXPECT_EQ(nvram_safe_get("txworkq"), "1");
	fx.clear_records();
	nvram_set("samba3_enable", "0");
	start_samba3();
	EXPECT_FALSE(nvram_exists("txworkq"));
	EXPECT_THAT(fx.recorded(), Not(Contains(HasSubstr("smbd -D"))));
}

TEST(Samba, StopRemovesThePidFiles)
{
	Fixture fx;
	mkdir("/var/run", 0755);
	for (const char* p :
	     {"/var/run/smbd-smb.conf.pid", "/var/run/nmbd-smb.conf.pid", "/var/run/other.pid"})
		fclose(fopen(p, "w"));
	stop_samba3();
	EXPECT_FALSE(Fixture::exists("/var/run/smbd-smb.conf.pid"));
	EXPECT_FALSE(Fixture::exists("/var/run/nmbd-smb.conf.pid"));
	EXPECT_TRUE(Fixture::exists("/var/run/other.pid"));
}
