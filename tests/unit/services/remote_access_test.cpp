// The login servers: when they start, the SSH server's command line and key files, the
// MAC-Telnet user file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build_config.h"
#include "core/dispatcher.h"
#include "fixture.h"
#include "platform/store/nvram.h"
#include "platform/system/files.h"
#include "services/services.h"

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The cases below spell this path out in full as the argument of -r, so a change here has to be
// made in their literal lines as well.
constexpr const char* kKey = "/tmp/root/.ssh/ssh_host_rsa_key";

// Returns the first recorded line that starts with the given text, or an empty string when none
// does. Callers pass "dropbear " with its trailing blank so that the dropbearkey and
// dropbearconvert lines are not taken for the server's launch.
std::string launch_of(const Fixture& fx, const std::string& program)
{
	for (const auto& line : fx.recorded())
		if (line.rfind(program, 0) == 0)
			return line;
	return "";
}

TEST(Sshd, CommandLineFollowsTheSettings)
{
	// A null pointer leaves the setting unset, so the first row fixes the defaults: they give the
	// same line as "0" and "0", with -s (no password logins) and without -a (forwarded ports open
	// to other hosts).
	struct Case {
		const char* passwd_auth;
		const char* forwarding;
		const char* line;
	} cases[] = {
	        {nullptr, nullptr,
	         "dropbear -b /tmp/loginprompt -r /tmp/root/.ssh/ssh_host_rsa_key -p 22 -s"},
	        {"1", "1", "dropbear -b /tmp/loginprompt -r /tmp/root/.ssh/ssh_host_rsa_key -p 22 -a"},
	        {"0", "0", "dropbear -b /tmp/loginprompt -r /tmp/root/.ssh/ssh_host_rsa_key -p 22 -s"},
	};
	for (const auto& c : cases) {
		// The password is one of the user's own because the server is held back while both
		// credentials are the factory ones.
		Fixture fx({{"sshd_port", "22"}, {"sshd_rsa_host_key", "KEY"}, {"http_passwd", "$1$own$"}});
		if (c.passwd_auth)
			nvram_set("sshd_passwd_auth", c.passwd_auth);
		if (c.forwarding)
			nvram_set("sshd_forwarding", c.forwarding);
		start_sshd();
		EXPECT_EQ(launch_of(fx, "dropbear "), c.line);
		// The stored key reaches the file with a line end added. The conversion in place, with the
		// same path as source and target, is checked further down as a recorded command.
		EXPECT_EQ(Fixture::file(kKey), "KEY\n");
		EXPECT_EQ(Fixture::file_mode(kKey), 0600);
		EXPECT_EQ(Fixture::file_mode("/tmp/root/.ssh"), 0700);
		EXPECT_THAT(fx.recorded(),
		            Contains(std::string("dropbearconvert openssh dropbear ") + kKey + " " + kKey));
	}
}

TEST(Sshd, HeldBackByFactoryCredentialsOrSwitchedOff)
{
	// Only the pair counts: with both hashes at factory value nothing starts, and changing either
	// one is enough. The last row has good credentials and is stopped by the switch alone.
	struct Case {
		const char* user;
		const char* pass;
		const char* enable;
		bool starts;
	} cases[] = {
	        {FACTORY_HTTP_USERNAME_HASH, FACTORY_HTTP_PASSWD_HASH, nullptr, false},
	        {FACTORY_HTTP_USERNAME_HASH, "$1$own$x", nullptr, true},
	        {"$1$own$u", FACTORY_HTTP_PASSWD_HASH, nullptr, true},
	        {"$1$own$u", "$1$own$x", "0", false},
	};
	for (const auto& c : cases) {
		Fixture fx({{"http_username", c.user},
		            {"http_passwd", c.pass},
		            {"sshd_port", "22"},
		            {"sshd_rsa_host_key", "KEY"}});
		// Rows with a null pointer leave both switches unset, so the second and third also show
		// that an unset switch does not hold the servers back.
		if (c.enable) {
			nvram_set("sshd_enable", c.enable);
			nvram_set("telnetd_enable", c.enable);
		}
		start_sshd();
		start_telnetd();
		EXPECT_EQ(!launch_of(fx, "dropbear ").empty(), c.starts) << c.user << " " << c.pass;
		// The whole line is compared, so this also fixes that telnetd gets no arguments.
		EXPECT_EQ(launch_of(fx, "telnetd") == "telnetd", c.starts);
	}
}

TEST(Sshd, ANewKeyIsGeneratedFromNothingStaleAndStored)
{
	// No RSA key is stored, which is what makes the start generate one. The DSS key is a leftover
	// that must be gone from the settings afterwards.
	Fixture fx({{"sshd_port", "2222"},
	            {"http_passwd", "$1$own$"},
	            {"sshd_dss_host_key", "old"},
	            {"sshd_authorized_keys", ""}});
	ASSERT_EQ(ensure_dir("/tmp/root", 0700), 0);
	ASSERT_EQ(ensure_dir("/tmp/root/.ssh", 0700), 0);
	ASSERT_EQ(write_file_mode(kKey, "stale", 0600), 0);
	ASSERT_EQ(write_file_mode("/tmp/root/.ssh/authorized_keys", "ssh-rsa AAA kept\n", 0600), 0);
	start_sshd();
	auto rec = fx.recorded();
	// Gives the position of a line, or rec.size() when it was not recorded. Because the launch is
	// asserted to lie below that size and the other three positions must increase up to it, the
	// chain of comparisons also proves that the three key commands were recorded.
	auto at = [&](const std::string& line) {
		return std::find(rec.begin(), rec.end(), line) - rec.begin();
	};
	auto gen = at(std::string("dropbearkey -t rsa -f ") + kKey);
	auto out =
	        at(std::string("dropbearconvert dropbear openssh ") + kKey + " /tmp/root/.ssh/tmp_host_key");
	auto in = at(std::string("dropbearconvert openssh dropbear ") + kKey + " " + kKey);
	auto launch = at("dropbear -b /tmp/loginprompt -r /tmp/root/.ssh/ssh_host_rsa_key -p 2222 -s");
	ASSERT_LT(launch, static_cast<long>(rec.size()));
	EXPECT_LT(gen, out);
	EXPECT_LT(out, in);
	EXPECT_LT(in, launch);
	// The generator found no stale key to refuse on; an empty key list left the file alone.
	EXPECT_FALSE(Fixture::exists(kKey));
	EXPECT_EQ(Fixture::file("/tmp/root/.ssh/authorized_keys"), "ssh-rsa AAA kept\n");
	EXPECT_FALSE(nvram_exists("sshd_dss_host_key"));
}

TEST(Sshd, APortThatIsNotOneStartsNothing)
{
	// The rejected forms are an empty value, an option word, a number above 65535, a port followed
	// by another word, and a value with a line break. Credentials and key are good, so the port is
	// the only reason not to start.
	for (const char* port : {"", "-o", "70000", "22 -a", "2\n2"}) {
		Fixture fx({{"sshd_port", port}, {"http_passwd", "$1$own$"}, {"sshd_rsa_host_key", "K"}});
		testing::internal::CaptureStderr();
		start_sshd();
		EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("sshd_port")) << port;
		EXPECT_EQ(launch_of(fx, "dropbear "), "") << port;
	}
}

TEST(Mactelnetd, UserFileAndStart)
{
	// A start needs the switch, a password, and a password of one line: "pw\nadmin:x" written
	// after "root:" would add a second user to the file.
	struct Case {
		const char* enable;
		const char* passwd;
		bool starts;
	} cases[] = {{"1", "", false}, {"0", "pw", false}, {"1", "pw", true}, {"1", "pw\nadmin:x", false}};
	for (const auto& c : cases) {
		Fixture fx({{"mactelnetd_enable", c.enable}, {"mactelnetd_passwd", c.passwd}});
		testing::internal::CaptureStderr();
		start_mactelnetd();
		// Ends the capture and drops the text; messages are not part of what is checked here.
		testing::internal::GetCapturedStderr();
		EXPECT_EQ(launch_of(fx, "mactelnetd") == "mactelnetd -n", c.starts) << c.passwd;
		if (c.starts) {
			EXPECT_EQ(Fixture::file("/tmp/mactelnetd.users"), "root:pw\n");
			EXPECT_EQ(Fixture::file_mode("/tmp/mactelnetd.users"), 0600);
		} else {
			EXPECT_THAT(Fixture::file("/tmp/mactelnetd.users"), Not(HasSubstr("admin")));
		}
	}
}

// Through the dispatcher: a stop forgets the recorded settings, so the next start runs again.
TEST(LoginServers, StopForgetsTheRecordedSettings)
{
	Fixture fx({{"telnetd_enable", "1"}, {"http_passwd", "$1$own$"}});
	std::vector<std::string> start{"service", "telnetd", "start"}, stop{"service", "telnetd", "stop"};
	// The words are taken by value because argv needs writable strings that live until dispatch
	// returns. The closing null pointer is not counted: three words give argc 3 and four pointers.
	auto run = [](std::vector<std::string> words) {
		std::vector<char*> argv;
		for (auto& w : words)
			argv.push_back(w.data());
		argv.push_back(nullptr);
		return dispatch(service_table, static_cast<int>(words.size()), argv.data());
	};
	run(start);
	// 0 means the named settings are unchanged since the start recorded them. The same names are
	// asked about after the stop, with no setting changed in between, so the different answer can
	// come only from the stop.
	EXPECT_EQ(nvram_states("telnetd_enable http_username http_passwd"), 0);
	run(stop);
	EXPECT_NE(nvram_states("telnetd_enable http_username http_passwd"), 0);
}

} // namespace
