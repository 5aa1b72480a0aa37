// Root never runs or writes into what a local user planted in /tmp: stored scripts, a script
// raced into the gap of a rewrite, and run directories made or linked by nobody before root
// used them. Each case plants as nobody, then lets the controller act.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "as_nobody.h"
#include "boot/boot.h"
#include "fixture.h"
#include "platform/store/nvram.h"

using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

// The text ends in "; " so that a case can append its own command. The backslashes are doubled so
// that the shell's printf, not the C++ compiler, turns them into line breaks. The script would
// create /tmp/pwned, and that file is the sign the checks look for.
constexpr const char* kEvil = "printf '#!/bin/sh\\ntouch /tmp/pwned\\n' > /tmp/evil; chmod 755 /tmp/evil; ";

// Everything a case may leave in /tmp, moved-aside copies included.
void clean_tmp()
{
	// Names are matched by prefix, so "cron.d" also catches a moved-aside cron.d.untrusted.1 and
	// ".rc_" catches each stored script.
	for (const auto& e : std::filesystem::directory_iterator("/tmp")) {
		std::string name = e.path().filename();
		for (const char* prefix :
		     {".rc_", "evil", "pwned", "ran", "nb", "cron.d", "mycron.d", "etc", "ppp", "root", "www",
		      "nvram", "var", "services", "eap_identities"})
			if (name.starts_with(prefix))
				std::filesystem::remove_all(e.path());
	}
	std::filesystem::remove_all("/var/spool");
}

// Actions that must run the scripts for real: record mode only writes a line.
template <class F> void for_real(const Fixture& fx, F action)
{
	// The recording switch is an environment variable, so it has to be put back after the action.
	// It is set to this Fixture's own record file again, so that later lines land where
	// fx.recorded() reads them.
	unsetenv("SERVICE_RECORD");
	action();
	setenv("SERVICE_RECORD", (fx.dir() + "/record").c_str(), 1);
}

// nobody rewrites /tmp/.rc_startup over and over, hoping to land in the moment between root's
// removal of the old script and its creation of the new one.
pid_t start_racer()
{
	// The loop in the child has no end of its own, so the caller has to kill the returned process
	// and wait for it. The shell's error output is discarded because writing fails whenever root's
	// file is in place.
	pid_t pid = fork();
	if (pid == 0) {
		execlp("setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/bin/sh",
		       "-c",
		       "while :; do printf '#!/bin/sh\\ntouch /tmp/pwned\\n' > /tmp/.rc_startup; done "
		       "2>/dev/null",
		       static_cast<char*>(nullptr));
		// Reached only if the exec fails. _exit ends the child at once, without running the exit
		// handlers or flushing the buffers it copied from the test process.
		_exit(127);
	}
	return pid;
}

bool recorded_run_of(const Fixture& fx, const std::string& path)
{
	// A prefix is enough here, so a run of the script with arguments after its path counts as
	// well.
	for (const auto& line : fx.recorded())
		if (line.starts_with(path))
			return true;
	return false;
}

// The steps run in the order of the fields: settings into the store, plant as nobody, act as root,
// then check.
struct Case {
	const char* name;
	std::vector<std::pair<std::string, std::string>> settings;
	std::string plant; // shell line run as nobody
	std::function<void(const Fixture&)> act;
	std::function<void(const Fixture&)> check;
};

} // namespace

TEST(RootRunsOnlyItsOwnFiles, PlantedScriptsAndDirectories)
{
	const std::vector<Case> cases = {
	        {"empty rc_usb, a script planted at its path",
	         {{"usb_reason", "add"}, {"usb_dev", "sda1"}},
	         "printf '#!/bin/sh\\ntouch /tmp/pwned\\n' > /tmp/.rc_usb; chmod 755 /tmp/.rc_usb",
	         [](const Fixture& fx) { for_real(fx, [] { start_run_rc_usb(); }); },
	         [](const Fixture&) {
		         EXPECT_FALSE(Fixture::exists("/tmp/pwned"));
		         // The planted script must be gone and not merely skipped: with rc_usb empty there
		         // is no text to overwrite it with, so leaving it would keep it ready for a later
		         // run.
		         EXPECT_FALSE(Fixture::exists("/tmp/.rc_usb"));
	         }},
	        {"empty rc_usb, a link planted at its path",
	         {},
	         std::string(kEvil) + "ln -s /tmp/evil /tmp/.rc_usb",
	         [](const Fixture& fx) { for_real(fx, [] { start_run_rc_usb(); }); },
	         [](const Fixture&) {
		         EXPECT_FALSE(Fixture::exists("/tmp/pwned"));
		         EXPECT_FALSE(Fixture::exists("/tmp/.rc_usb"));
	         }},
	        {"rc_startup set, nobody racing the rewrite",
	         {{"rc_startup", "touch /tmp/ran"}},
	         "true",
	         [](const Fixture& fx) {
		         pid_t racer = start_racer();
		         for_real(fx, [] {
			         // One rewrite may miss the gap, so up to 500 are made; the loop ends early
			         // once the planted script has run, since the case has then failed.
			         for (int i = 0; i < 500 && !Fixture::exists("/tmp/pwned"); i++)
				         start_run_rc_startup();
		         });
		         // The racer is killed and reaped before the checks, so it cannot go on writing
		         // into /tmp during the following cases.
		         kill(racer, SIGKILL);
		         waitpid(racer, nullptr, 0);
	         },
	         [](const Fixture&) {
		         EXPECT_FALSE(Fixture::exists("/tmp/pwned"));
		         EXPECT_TRUE(Fixture::exists("/tmp/ran")); // root's own script did run
	         }},
	        {"nobody's 0777 /tmp/cron.d holding a root job",
	         {},
	         "mkdir -m 777 /tmp/cron.d && echo '* * * * * root touch /tmp/pwned' > /tmp/cron.d/evil",
	         [](const Fixture&) { start_cron(); },
	         [](const Fixture& fx) {
		         EXPECT_TRUE(root_dir("/tmp/cron.d", 0700));
		         EXPECT_FALSE(Fixture::exists("/tmp/cron.d/evil"));
		         EXPECT_TRUE(Fixture::exists("/tmp/cron.d/check_ps"));
		         // The planted directory is moved aside with its contents, not deleted, and a new
		         // one owned by root takes its place. Keeping the old one and tightening its mode
		         // would have left the planted job inside.
		         EXPECT_TRUE(Fixture::exists("/tmp/cron.d.untrusted.1/evil"));
		         EXPECT_THAT(fx.logged(),
		                     Contains(HasSubstr("/tmp/cron.d was not a directory of ours")));
	         }},
	        {"/tmp/cron.d a link to nobody's directory",
	         {},
	         "mkdir /tmp/nb && ln -s /tmp/nb /tmp/cron.d",
	         [](const Fixture&) { start_cron(); },
	         [](const Fixture&) {
		         EXPECT_TRUE(root_dir("/tmp/cron.d", 0700));
		         // Had the link been followed, root's own job file would have been written into
		         // nobody's directory.
		         EXPECT_FALSE(Fixture::exists("/tmp/nb/check_ps"));
		         EXPECT_TRUE(Fixture::exists("/tmp/cron.d/check_ps"));
	         }},
	        {"nobody's /tmp/etc made before mkfiles",
	         {{"http_passwd", "$1$salt$hash"}},
	         "mkdir -m 755 /tmp/etc",
	         [](const Fixture&) { start_mkfiles(); },
	         [](const Fixture&) {
		         EXPECT_TRUE(root_dir("/tmp/etc", 0700));
		         EXPECT_EQ(owner_of("/tmp/etc/passwd"), 0u);
		         EXPECT_FALSE(Fixture::exists("/tmp/etc.untrusted.1/passwd"));
		         // The write has to fail for nobody: whoever owns the directory could replace the
		         // password file in it, whatever the owner of the file itself.
		         EXPECT_NE(as_nobody("echo 'root::0:0::/:/bin/sh' 2>/dev/null > /tmp/etc/passwd"), 0);
	         }},
	        {"nobody's /tmp/etc/config holding a shutdown script",
	         {},
	         std::string(kEvil) + "mkdir -p /tmp/etc/config && cp /tmp/evil /tmp/etc/config/K10evil",
	         [](const Fixture&) { start_run_rc_shutdown(); },
	         [](const Fixture& fx) {
		         // Here the foreign directory is refused rather than replaced. The action runs in
		         // record mode, where a script is only noted and not executed, so the record is
		         // searched instead of looking for /tmp/pwned.
		         EXPECT_FALSE(recorded_run_of(fx, "/tmp/etc/config/K10evil"));
		         EXPECT_THAT(fx.logged(),
		                     Contains(HasSubstr("/tmp/etc/config is not a directory of ours")));
	         }},
	        {"nobody's 0777 /tmp/ppp made before device init",
	         {},
	         "mkdir -m 777 /tmp/ppp",
	         [](const Fixture&) { start_devinit(); },
	         [](const Fixture&) {
		         EXPECT_TRUE(root_dir("/tmp/ppp", 0755));
		         // The modes differ by use: the private directories are 0700, while /var/tmp is
		         // writable for everyone and has the sticky bit, so that users cannot remove each
		         // other's files.
		         for (auto [dir, mode] : {std::pair{"/tmp/etc", 0700},
		                                  {"/tmp/etc/config", 0700},
		                                  {"/tmp/root", 0700},
		                                  {"/tmp/cron.d", 0700},
		                                  {"/tmp/mycron.d", 0700},
		                                  {"/var/tmp", 01777}})
			         EXPECT_TRUE(root_dir(dir, mode)) << dir;
	         }},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		// Leftovers have to go before planting, because an old /tmp/pwned would fail a good case
		// and an old root-owned directory would keep nobody from planting.
		clean_tmp();
		Fixture fx;
		for (const auto& [k, v] : c.settings)
			nvram_set(k, v);
		// If the planting itself fails, the case would pass without testing anything, so the test
		// stops here.
		ASSERT_EQ(as_nobody(c.plant), 0);
		c.act(fx);
		c.check(fx);
	}
	clean_tmp();
}
