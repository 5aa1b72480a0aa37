// The cron job files built from the settings, the checks on values that reach root's job
// lines, the user job directories, and what start_cron runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "boot/boot.h"
#include "fixture.h"
#include "platform/store/nvram.h"

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Runs start_cron against chosen settings and judges it by the files it leaves in /tmp/cron.d, its
// log and the commands it records. The tests clear the job directories, set up a Fixture, call
// start_cron and read the result through job and has_job. The directories are fixed paths shared
// by the tests, so without fresh_cron_dirs a file from an earlier test could pass for a new one.
// Some tests call start_cron again in the same Fixture to see what changed settings or user files
// do to the first result.
void fresh_cron_dirs()
{
	for (const char* d : {"/tmp/cron.d", "/tmp/mycron.d", "/jffs/mycron.d", "/var/spool"})
		std::filesystem::remove_all(d);
}

std::string job(const char* name) { return Fixture::file(std::string("/tmp/cron.d/") + name); }
bool has_job(const char* name) { return Fixture::exists(std::string("/tmp/cron.d/") + name); }

} // namespace

TEST(Cron, JobFilesFollowTheSettings)
{
	fresh_cron_dirs();
	Fixture fx({{"reconnect_enable", "1"},
	            {"reconnect_minutes", "30"},
	            {"reconnect_hours", "4"},
	            {"schedule_enable", "1"},
	            {"schedule_hour_time", "2"},
	            {"schedule_minutes", "15"},
	            {"schedule_hours", "3"},
	            {"schedule_weekdays", "1-5"},
	            {"enable_jffs2", "1"},
	            {"pppoeserver_enabled", "1"},
	            {"pptpd_enable", "1"},
	            {"cron_jobs", "0 1 * * * root /bin/true"}});
	start_cron();
	EXPECT_EQ(job("check_ps"), "*/2 * * * * root /sbin/check_ps\n");
	EXPECT_EQ(job("pppoe_reconnect"), "30 4 * * * root /sbin/service wan_redial start\n");
	// Minute 15, hour 3 and weekdays 1-5 land in fields one, two and five; the day and month
	// fields stay *.
	EXPECT_EQ(job("check_schedules"),
	          "15 3 * * 1-5 root /sbin/service run_rc_shutdown start; /sbin/reboot\n");
	// Both PPP servers share one job file, with a line for each that is switched on.
	EXPECT_EQ(job("ppp_peer_backup"),
	          "1 0,12 * * * root /bin/cp /tmp/pppoe_peer.db /jffs/etc/freeradius/\n"
	          "1 0,12 * * * root /bin/cp /tmp/pptp_peer.db /jffs/etc/freeradius/\n");
	EXPECT_EQ(job("cron_jobs"), "0 1 * * * root /bin/true\n");
	EXPECT_FALSE(has_job("hotss_checkalive"));
	EXPECT_EQ(Fixture::file_mode("/tmp/cron.d"), 0700u);
	EXPECT_EQ(Fixture::file_mode("/var/spool/cron"), 0700u);
	EXPECT_THAT(fx.recorded(), Contains("cron"));
	// The grep guard keeps repeated starts from appending the crontabs entry to /etc/passwd more
	// than once.
	EXPECT_THAT(fx.recorded(), Contains(HasSubstr("grep -q crontabs /etc/passwd || echo "
	                                              "\"crontabs:*:0:0:Contab User,,,:/var:/bin/false\" "
	                                              ">> /etc/passwd")));
}

TEST(Cron, SwitchedOffFeaturesLoseTheirFiles)
{
	fresh_cron_dirs();
	Fixture fx({{"reconnect_enable", "1"},
	            {"reconnect_minutes", "0"},
	            {"reconnect_hours", "5"},
	            {"cron_jobs", "x"},
	            {"enable_jffs2", "1"},
	            {"schedule_enable", "1"},
	            {"schedule_hour_time", "1"}});
	start_cron();
	// This has to hold first: if the file had never been made, its absence after the second start
	// would prove nothing.
	ASSERT_TRUE(has_job("pppoe_reconnect"));
	EXPECT_FALSE(has_job("check_schedules")); // only the mode 2 makes a line
	EXPECT_TRUE(has_job("ppp_peer_backup"));
	EXPECT_EQ(job("ppp_peer_backup"), ""); // neither PPP server on
	nvram_set("reconnect_enable", "0");
	nvram_set("cron_jobs", "");
	nvram_set("enable_jffs2", "0");
	start_cron();
	EXPECT_FALSE(has_job("pppoe_reconnect"));
	EXPECT_FALSE(has_job("cron_jobs"));
	EXPECT_FALSE(has_job("ppp_peer_backup"));
	EXPECT_TRUE(has_job("check_ps"));
}

TEST(Cron, DisabledTouchesNothing)
{
	fresh_cron_dirs();
	Fixture fx({{"cron_enable", "0"}, {"reconnect_enable", "1"}});
	start_cron();
	// Not even the directory appears, although reconnect_enable alone would call for a job.
	EXPECT_FALSE(Fixture::exists("/tmp/cron.d"));
	EXPECT_TRUE(fx.recorded().empty());
}

// Time fields and identifiers are checked before they reach a job line run by root.
TEST(Cron, JobsWithUnsafeValuesAreLeftOutAndLogged)
{
	struct Case {
		const char* key;
		const char* value;
		const char* job;
	};
	// The value is all digits, so it must be refused for its size and not for a foreign character.
	// It is declared outside the loop because the case keeps only a pointer into it.
	const std::string too_long(33, '1');
	// The first value would turn the job into "30 * * * * root /bin/evil #", with the real rest
	// behind the #. The second ends the line after the 4 and adds a whole line of its own. The
	// empty hour would leave "30 * * * root", which puts root in the weekday field.
	for (Case c : {Case{"reconnect_minutes", "30 * * * * root /bin/evil #", "pppoe_reconnect"},
	               Case{"reconnect_hours", "4\n* * * * * root /bin/evil", "pppoe_reconnect"},
	               Case{"reconnect_hours", "", "pppoe_reconnect"},
	               Case{"schedule_weekdays", "1;/bin/evil", "check_schedules"},
	               Case{"schedule_minutes", too_long.c_str(), "check_schedules"},
	               Case{"hotss_operatorid", "op`reboot`", "hotss_checkalive"},
	               Case{"hotss_locationid", "a b", "hotss_checkalive"},
	               Case{"hotss_checkin_host", "host/x;reboot", "hotss_checkalive"}}) {
		fresh_cron_dirs();
		Fixture fx({{"reconnect_enable", "1"},
		            {"reconnect_minutes", "30"},
		            {"reconnect_hours", "4"},
		            {"schedule_enable", "1"},
		            {"schedule_hour_time", "2"},
		            {"schedule_minutes", "0"},
		            {"schedule_hours", "3"},
		            {"schedule_weekdays", "*"},
		            {"hotss_enable", "1"},
		            {"hotss_operatorid", "op1"},
		            {"hotss_locationid", "loc-2"}});
		// The Fixture's settings are valid for all three jobs, so this one override is the only
		// reason a job can be missing.
		nvram_set(c.key, c.value);
		start_cron();
		EXPECT_FALSE(has_job(c.job)) << c.key << "=" << c.value;
		EXPECT_THAT(fx.logged(), Contains(std::string("cron: ") + c.job + " job left out: " + c.key +
		                                  " is not valid"));
		// One bad value costs only its own job; the other two must still be written.
		for (const char* other : {"pppoe_reconnect", "check_schedules", "hotss_checkalive"})
			if (std::string(other) != c.job) {
				EXPECT_TRUE(has_job(other)) << other;
			}
	}
}

TEST(Cron, HotspotCheckinRunsHourlyAFewMinutesAhead)
{
	fresh_cron_dirs();
	Fixture fx({{"hotss_enable", "1"}, {"hotss_operatorid", "op1"}, {"hotss_locationid", "loc-2"}});
	// The expected minute is three ahead and wraps at the hour: 58 gives 61 % 60 = 1.
	auto minute = [] {
		time_t now = time(nullptr);
		struct tm t;
		localtime_r(&now, &t);
		return (t.tm_min + 3) % 60;
	};
	// The minute is taken on both sides of the start, since the clock may tick over in between;
	// either value is accepted below.
	int before = minute();
	start_cron();
	int after = minute();
	// The backticks stay in the file as text and run with the job. Cron reads a bare % as a line
	// break and the shell reads a bare & as the end of a command, so both carry a backslash.
	std::string rest =
	        " * * * * root /usr/bin/wget http://checkin.hotspot.invalid/up.php?mac=`nvram get "
	        "wl0_hwaddr|sed s/:/-/g`\\&nasid=op1_loc-2\\&os_date=`nvram get os_date|sed s/\" \"/-/g`"
	        "\\&install=2\\&uptime=`uptime|sed s/\" \"/\\%20/g|sed s/:/\\%3A/g|sed s/,/\\%2C/g`  -O "
	        "/tmp/lastup.html\n";
	std::string line = job("hotss_checkalive");
	EXPECT_TRUE(line == std::to_string(before) + rest || line == std::to_string(after) + rest) << line;

	nvram_set("hotss_checkin_host", "portal.example.net");
	start_cron();
	EXPECT_THAT(job("hotss_checkalive"), HasSubstr("wget http://portal.example.net/up.php?"));
}

TEST(Cron, UserJobDirectoriesGiveOnlyTheirRegularFiles)
{
	fresh_cron_dirs();
	Fixture fx;
	start_cron();
	EXPECT_EQ(Fixture::file_mode("/tmp/mycron.d"), 0700u); // made root's before anyone else can

	std::ofstream("/tmp/mycron.d/mine") << "1 2 * * * root /bin/mine\n";
	std::ofstream("/tmp/mycron.d/.hidden") << "x\n";
	std::ofstream(fx.dir() + "/elsewhere") << "secret\n";
	// If the link were followed, text from outside the directory would end up among root's jobs.
	symlink((fx.dir() + "/elsewhere").c_str(), "/tmp/mycron.d/link");
	mkdir("/tmp/mycron.d/subdir", 0700);
	mkdir("/jffs/mycron.d", 0755);
	std::ofstream("/jffs/mycron.d/mine") << "3 4 * * * root /bin/jffs\n";
	std::ofstream("/jffs/mycron.d/other") << "5 6 * * * root /bin/other\n";
	// The wide mode is set explicitly so that the 0644 expected below shows the copy does not take
	// over its source's mode.
	chmod("/jffs/mycron.d/other", 0666);
	start_cron();
	EXPECT_EQ(job("mine"), "3 4 * * * root /bin/jffs\n"); // the flash copy comes later
	EXPECT_EQ(job("other"), "5 6 * * * root /bin/other\n");
	EXPECT_EQ(Fixture::file_mode("/tmp/cron.d/other"), 0644u);
	EXPECT_FALSE(has_job(".hidden"));
	EXPECT_FALSE(has_job("link"));
	EXPECT_FALSE(has_job("subdir"));
}

TEST(Cron, TmpUserDirectoryOfSomeoneElseIsIgnored)
{
	fresh_cron_dirs();
	Fixture fx;
	// Each pair breaks one condition alone: a private directory of another user, then root's own
	// directory open to everyone.
	for (auto [uid, mode] : {std::pair{1000u, 0700u}, std::pair{0u, 0777u}}) {
		std::filesystem::remove_all("/tmp/cron.d");
		std::filesystem::remove_all("/tmp/mycron.d");
		mkdir("/tmp/mycron.d", mode);
		// mkdir's mode is cut by the umask, under 022 from 0777 to 0755, so chmod sets the exact
		// one.
		chmod("/tmp/mycron.d", mode);
		std::ofstream("/tmp/mycron.d/planted") << "* * * * * root /bin/evil\n";
		// Giving the directory away needs root. If it failed unnoticed, the first case would run
		// on a directory that is root's and private.
		ASSERT_EQ(chown("/tmp/mycron.d", uid, 0), 0);
		start_cron();
		EXPECT_FALSE(has_job("planted")) << uid << " " << mode;
	}
	// Our own private copy in its place works.
	std::filesystem::remove_all("/tmp/mycron.d");
	// The same file name is now accepted, so the refusals above came from the directory and not
	// from the file.
	mkdir("/tmp/mycron.d", 0700);
	std::ofstream("/tmp/mycron.d/planted") << "* * * * * root /bin/true\n";
	start_cron();
	EXPECT_TRUE(has_job("planted"));
}

// A link in place of a user directory: followed on flash, which only root writes, but not in
// /tmp, where anyone could have put it.
TEST(Cron, LinkedUserDirectoryFollowedOnlyOnFlash)
{
	struct Case {
		const char* link;
		bool copied;
	};
	for (Case c : {Case{"/jffs/mycron.d", true}, Case{"/tmp/mycron.d", false}}) {
		// remove_all deletes a link itself and not its target, which clears the path for the
		// symlink below.
		fresh_cron_dirs();
		Fixture fx;
		std::string target = fx.dir() + "/jobs";
		// The target is private and holds a plain job file in both cases, so only the place of the
		// link can decide the outcome.
		mkdir(target.c_str(), 0700);
		std::ofstream(target + "/linked") << "7 8 * * * root /bin/linked\n";
		ASSERT_EQ(symlink(target.c_str(), c.link), 0);
		start_cron();
		EXPECT_EQ(has_job("linked"), c.copied) << c.link;
		if (c.copied) {
			EXPECT_EQ(job("linked"), "7 8 * * * root /bin/linked\n");
		}
	}
}
