// The FTP server: proftpd.conf compared whole for local accounts, RADIUS and anonymous access
// (golden/proftpd/<case>.conf, which the validator hands to proftpd -t), the account file with
// its hashes, the shares bound into the homes (and unbound before they are bound again), the
// launch, the refusal of unusable RADIUS settings and the stop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fixture.h"
#include "platform/store/nvram.h"
#include "platform/system/crypt.h"
#include "platform/system/text.h"
#include "service_testing.h"
#include "services/services.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// Four outcomes in one list: alice and bob have ftp set to 1 and get accounts, carol has ftp 0,
// and "ev:il" holds the separator of the passwd file. With anonymous access on, the account file
// therefore has exactly three lines, not five.
constexpr const char* kUsers = R"([{"name":"alice","password":"Secret 1","smb":1,"ftp":1},
 {"name":"bob","password":"pw-bob","ftp":1},
 {"name":"carol","password":"pw-carol","smb":1,"ftp":0},
 {"name":"ev:il","password":"x","ftp":1}])";
// "data" names carol too, but no bind is expected for her, and "smbonly", whose one user is carol,
// leads to no mount at all. A subdir is joined to the mount point (/mnt/sda1 and /data give
// /mnt/sda1/data); an empty one binds the mount point itself.
constexpr const char* kShares = R"([
 {"mountpoint":"/mnt/sda1","subdir":"/data","label":"data","access":"rw","users":["alice","bob","carol"]},
 {"mountpoint":"/mnt/sda1","subdir":"","label":"media","access":"ro","users":["bob"]},
 {"mountpoint":"/mnt/sda2","subdir":"","label":"smbonly","access":"rw","users":["carol"]}])";

const Settings kBase = {{"proftpd_enable", "1"},
                        {"proftpd_port", "2121"},
                        {"lan_ipaddr", "192.168.1.1"},
                        {"samba3_users", kUsers},
                        {"samba3_shares", kShares}};

// A complete, usable set. UnusableSettingsStartNothing replaces one value of it at a time, so each
// refusal can be traced to that value.
const Settings kRadius = {{"proftpd_rad", "1"},
                          {"proftpd_authserverip", "192.168.1.5"},
                          {"proftpd_authserverport", "1812"},
                          {"proftpd_acctserverport", "1813"},
                          {"proftpd_sharedkey", "k3y"}};

struct ConfCase {
	const char* name;
	Settings settings;
};

// The name selects the golden file and the settings are laid over kBase, so "local" is kBase
// alone.
const ConfCase kCases[] = {
        {"local", {}},
        {"radius", kRadius},
        {"anonymous", {{"proftpd_anon", "1"}, {"proftpd_anon_dir", "/mnt/sda1/pub"}}},
};

} // namespace

TEST(Ftp, ConfigurationForLocalRadiusAndAnonymousLogins)
{
	for (const auto& c : kCases) {
		// One fixture per case: the anonymous case does not set proftpd_rad back, so it counts on
		// not inheriting the RADIUS settings of the case before it.
		Fixture fx;
		apply_settings(kBase);
		apply_settings(c.settings);
		EXPECT_EQ(start_ftpsrv(), 0) << c.name;
		expect_golden_file(std::string("proftpd/") + c.name + ".conf",
		                   Fixture::file("/tmp/proftpd/etc/proftpd.conf"));
		// In the RADIUS case this file holds the shared key, so no other user may read it.
		EXPECT_EQ(Fixture::file_mode("/tmp/proftpd/etc/proftpd.conf"), 0600) << c.name;
	}
}

TEST(Ftp, AccountFileHomesAndBindings)
{
	Fixture fx;
	apply_settings(kBase);
	apply_settings({{"proftpd_anon", "1"}, {"proftpd_anon_dir", "/mnt/sda1/pub"}});
	start_ftpsrv();
	auto lines = split_lines(Fixture::file("/tmp/proftpd/etc/passwd"));
	ASSERT_EQ(lines.size(), 3u);
	struct Account {
		const char* name;
		const char* password;
	} accounts[] = {{"alice", "Secret 1"}, {"bob", "pw-bob"}};
	for (size_t i = 0; i < 2; i++) {
		const auto& a = accounts[i];
		auto prefix = std::string(a.name) + ":";
		ASSERT_TRUE(lines[i].starts_with(prefix)) << lines[i];
		// The second field, between the first and the second colon. For alice the prefix "alice:"
		// has 6 characters, so the copy starts at index 6 and its length is the position of the
		// next colon less 6.
		std::string hash =
		        lines[i].substr(prefix.size(), lines[i].find(':', prefix.size()) - prefix.size());
		// "$1$<salt>$<digest>": the password hashed again with the same salt gives the same.
		EXPECT_EQ(zencrypt(a.password, hash.substr(3, hash.find('$', 3) - 3)), hash) << a.name;
		// The home named here is the directory the shares are bound under, so this path and the
		// mount targets below must change together.
		EXPECT_TRUE(lines[i].ends_with(
		        strprintf(":0:0:Ftp User,,,:/tmp/proftpd/users/%s:/bin/sh", a.name)));
		EXPECT_TRUE(Fixture::exists(std::string("/tmp/proftpd/users/") + a.name));
	}
	// The anonymous account comes after the users and has "x" where they have a hash.
	EXPECT_EQ(lines[2], "ftp:x:0:0:Ftp Anon,,,:/tmp/root:/bin/sh");
	EXPECT_EQ(Fixture::file_mode("/tmp/proftpd/etc/passwd"), 0660);
	EXPECT_EQ(Fixture::file_mode("/tmp/proftpd"), 0700);
	// ElementsAre fixes the order as well as the content: the binds are in place before the server
	// is launched, and the USB script runs last.
	EXPECT_THAT(fx.recorded(), ElementsAre("mount -o bind /mnt/sda1/data /tmp/proftpd/users/alice/data",
	                                       "mount -o bind /mnt/sda1/data /tmp/proftpd/users/bob/data",
	                                       "mount -o bind /mnt/sda1 /tmp/proftpd/users/bob/media",
	                                       "proftpd", "/sbin/service run_rc_usb start"));
	EXPECT_EQ(nvram_safe_get("usb_reason"), "proftp_start");
	EXPECT_THAT(fx.logged(), Contains("proftpd: server successfully started"));
}

// A RADIUS setting that cannot be written as one value must not start a server that, without
// its authentication lines, would take the system's own accounts.
TEST(Ftp, UnusableSettingsStartNothing)
{
	// Each row spoils one setting: a line break, a space that would split the value in two, an
	// empty key, a port with a letter, and 70000, which is above the highest port, 65535.
	const Settings cases[] = {
	        {{"proftpd_sharedkey", "k3y\nAuthUserFile /etc/passwd"}},
	        {{"proftpd_sharedkey", "two words"}},
	        {{"proftpd_sharedkey", ""}},
	        {{"proftpd_authserverip", "1.2.3.4 5"}},
	        {{"proftpd_authserverport", "18x"}},
	        {{"proftpd_acctserverport", "70000"}},
	};
	for (const auto& c : cases) {
		Fixture fx;
		apply_settings(kBase);
		apply_settings(kRadius);
		apply_settings(c);
		// Capturing starts before the call whose message is wanted and must be ended by
		// GetCapturedStderr in every round, since googletest allows one capture of stderr at a
		// time.
		testing::internal::CaptureStderr();
		EXPECT_EQ(start_ftpsrv(), -1) << c[0].second;
		EXPECT_THAT(testing::internal::GetCapturedStderr(),
		            HasSubstr("the FTP server is not started"));
		// The refusal comes before any work: no configuration is written and not even a bind mount
		// is recorded.
		EXPECT_FALSE(Fixture::exists("/tmp/proftpd/etc/proftpd.conf")) << c[0].second;
		EXPECT_THAT(fx.recorded(), IsEmpty()) << c[0].second;
	}
	// The LAN address is checked with local accounts too, without any RADIUS setting. The captured
	// text is dropped; the call just ends the capture.
	Fixture fx;
	apply_settings(kBase);
	nvram_set("lan_ipaddr", "192.168.1.1\nPort 23");
	testing::internal::CaptureStderr();
	EXPECT_EQ(start_ftpsrv(), -1);
	testing::internal::GetCapturedStderr();
}

TEST(Ftp, SharesAreUnboundBeforeTheyAreBoundAgainAndAtStop)
{
	Fixture fx;
	FakeBoard board(fx);
	// Only mount points below a user's home count as bound shares: the disk's own entry and the
	// tmpfs on the home itself stay mounted. "\040" is how the mount table writes a space, and a
	// path listed twice is unmounted twice, once per layer.
	board.file("/proc/mounts", "/dev/sda1 /mnt/sda1 ext4 rw 0 0\n"
	                           "/dev/sda1 /tmp/proftpd/users/alice/data ext4 rw 0 0\n"
	                           "/dev/sda1 /tmp/proftpd/users/alice/my\\040files ext4 rw 0 0\n"
	                           "tmpfs /tmp/proftpd/users/alice tmpfs rw 0 0\n"
	                           "/dev/sda1 /tmp/proftpd/users/alice/data ext4 rw 0 0\n");
	apply_settings(kBase);
	nvram_set("samba3_shares",
	          R"([{"mountpoint":"/mnt/sda1","label":"data","access":"ro","users":["alice"]}])");
	start_ftpsrv();
	// All old binds go before the new one is made, or binds would pile up on the same directory.
	// The start detaches them with -l, the stop below uses a plain umount.
	EXPECT_THAT(fx.recorded(), ElementsAre("umount -l /tmp/proftpd/users/alice/data",
	                                       "umount -l '/tmp/proftpd/users/alice/my files'",
	                                       "umount -l /tmp/proftpd/users/alice/data",
	                                       "mount -o bind /mnt/sda1 /tmp/proftpd/users/alice/data",
	                                       "proftpd", "/sbin/service run_rc_usb start"));
	fx.clear_records();
	// Records the current settings, so that the nonzero result at the end can be put down to
	// stop_ftpsrv; without this call it would prove nothing.
	nvram_states(ftpsrv_deps());
	stop_ftpsrv();
	EXPECT_THAT(fx.recorded(), ElementsAre("umount /tmp/proftpd/users/alice/data",
	                                       "umount '/tmp/proftpd/users/alice/my files'",
	                                       "umount /tmp/proftpd/users/alice/data"));
	for (const char* f : {"/tmp/proftpd/etc/passwd", "/tmp/proftpd/etc/proftpd.conf"})
		EXPECT_FALSE(Fixture::exists(f)) << f;
	// The recorded settings are forgotten: the next start counts as a change.
	EXPECT_NE(nvram_states(ftpsrv_deps()), 0);
}

TEST(Ftp, DisabledStopsAndWritesNothing)
{
	Fixture fx;
	apply_settings(kBase);
	nvram_set("proftpd_enable", "0");
	// Disabled is not a failure: the result is 0, where refused settings give -1.
	EXPECT_EQ(start_ftpsrv(), 0);
	EXPECT_FALSE(Fixture::exists("/tmp/proftpd/etc/proftpd.conf"));
	EXPECT_THAT(fx.recorded(), Not(Contains("proftpd")));
}
