// Outside text that reaches the log, the record file, the debug switch, the host name, the
// WAN interface query and the login banner: each case plants the hostile value or file first,
// then shows that it forges no line, switches nothing on and reaches no command.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "boot/boot.h"
#include "core/core.h"
#include "fixture.h"
#include "platform/system/airbag.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/net/net.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

// Written unescaped, its second line would begin with "forged", which is what
// expect_no_forged_line looks for.
constexpr const char* kForged = "1.2.3.4\nforged: line";

// No line of the file was made by the value: none starts where the value's second line does.
void expect_no_forged_line(const std::vector<std::string>& lines)
{
	// Only the start of a line is tested, because an escaped value may well contain the word
	// further in.
	for (const auto& l : lines)
		EXPECT_THAT(l, ::testing::Not(StartsWith("forged"))) << l;
}

// What a main routine prints on standard output, and its status.
std::pair<int, std::string> stdout_of(const std::function<int()>& fn, const std::string& dir)
{
	std::string path = dir + "/stdout";
	// Text already buffered must go out before the descriptor is replaced, or it would end up in
	// the captured file.
	fflush(stdout);
	int saved = dup(STDOUT_FILENO);
	FILE* f = fopen(path.c_str(), "w");
	dup2(fileno(f), STDOUT_FILENO);
	int status = fn();
	// Flushed again before the real output is put back; otherwise what fn printed would miss the
	// file.
	fflush(stdout);
	dup2(saved, STDOUT_FILENO);
	close(saved);
	fclose(f);
	return {status, Fixture::file(path)};
}

// Gives main_get_wanface the shape stdout_of expects; it is called without any arguments.
int get_wanface() { return main_get_wanface(0, nullptr); }

struct Case {
	const char* what;
	std::function<void(Fixture&)> run;
};

// Settings, records and log belong to the Fixture each case is handed, but files in /tmp outlive
// it, so the cases that use the debug marker unlink it themselves.
const Case kCases[] = {
        {"a newline in syslogd_rem_ip forges no record or log line",
         [](Fixture& fx) {
	         nvram_set("syslogd_rem_ip", kForged);
	         start_syslog();
	         expect_no_forged_line(fx.recorded());
	         expect_no_forged_line(fx.logged());
	         // The newline appears as $'\n' between two quoted pieces, so the whole value is still
	         // one argument on one record line.
	         EXPECT_THAT(fx.recorded(), Contains("syslogd -Z -L -R 1.2.3.4$'\\n''forged: line'"));
         }},
        {"record lines write every control character in the $'...' form",
         [](Fixture&) {
	         // Each control character becomes its own $'...' piece, and the plain text between
	         // them stays bare.
	         EXPECT_EQ(record_quote("a\r\nb\tc\x1b"), "a$'\\r'$'\\n'b$'\\t'c$'\\x1b'");
	         // A single quote closes the quoting, is written as \' and opens it again; the newline
	         // follows as a separate piece.
	         EXPECT_EQ(record_quote("it's\n"), "'it'\\''s'$'\\n'");
	         EXPECT_EQ(record_quote("plain-word"), "plain-word");
	         // Lines run by /bin/sh keep the newline inside single quotes, which every sh reads.
	         EXPECT_EQ(shell_quote("a\nb"), "'a\nb'");
         }},
        {"CR, LF and other controls in a log message are escaped",
         [](Fixture& fx) {
	         // Only the newline of the format ends the line. The \r and \n inside the argument are
	         // logged as backslash and letter, and the byte 7 as \x07.
	         kr_loginfo("t", "peer %s\n", "a\r\nforged: line\x07");
	         kr_logerror("error %s", kForged);
	         EXPECT_EQ(fx.logged(), (std::vector<std::string>{"t: peer a\\r\\nforged: line\\x07",
	                                                          "service: error 1.2.3.4\\nforged: line"}));
         }},
        {"a newline in the service name forges no line of a crash report",
         [](Fixture& fx) {
	         // The crash happens in a child so that the test survives it. The name passed to
	         // airbag_setpostinfo goes into the report, which must stay a single line.
	         pid_t pid = fork();
	         if (pid == 0) {
		         airbag_init();
		         airbag_setpostinfo(kForged);
		         raise(SIGSEGV);
		         _exit(0);
	         }
	         waitpid(pid, nullptr, 0);
	         EXPECT_EQ(fx.logged(),
	                   std::vector<std::string>{"service: 1.2.3.4\\nforged: line crashed with SIGSEGV"});
         }},
        {"/tmp/.service_debug made by nobody switches no trace on",
         [](Fixture& fx) {
	         // With the variable gone, only the marker file can switch the trace on.
	         unsetenv("SERVICE_DEBUG");
	         unlink("/tmp/.service_debug");
	         ASSERT_EQ(Fixture::as_nobody("touch /tmp/.service_debug"), 0);
	         // The marker is looked at once and the answer kept, so it has to be read again after
	         // the file changes.
	         kr_debug_reread_marker();
	         EXPECT_FALSE(kr_debug_enabled());
	         kr_debug(2, "traced\n");
	         EXPECT_THAT(fx.logged(), IsEmpty());
	         unlink("/tmp/.service_debug");
         }},
        {"a link to a file of root's at /tmp/.service_debug switches no trace on",
         [](Fixture& fx) {
	         unsetenv("SERVICE_DEBUG");
	         unlink("/tmp/.service_debug");
	         std::string target = fx.dir() + "/roots_file";
	         ASSERT_EQ(write_file_mode(target.c_str(), "", 0644), 0);
	         // Lets nobody reach the target through the directory, so the link does resolve to
	         // root's file and is turned down for being a link.
	         chmod(fx.dir().c_str(), 0755);
	         ASSERT_EQ(Fixture::as_nobody("ln -s " + target + " /tmp/.service_debug"), 0);
	         kr_debug_reread_marker();
	         EXPECT_FALSE(kr_debug_enabled());
	         unlink("/tmp/.service_debug");
	         // The counterpart: the same path as root's own regular file does switch the trace on,
	         // which shows that the refusals above are not due to a marker that never works.
	         ASSERT_EQ(write_file_mode("/tmp/.service_debug", "", 0644), 0);
	         kr_debug_reread_marker();
	         EXPECT_TRUE(kr_debug_enabled()) << "root's own file";
	         unlink("/tmp/.service_debug");
	         EXPECT_TRUE(kr_debug_enabled()) << "looked at once, not at every debug line";
         }},
        {"set_hostname refuses '/' and a leading '-'",
         [](Fixture& fx) {
	         for (const char* bad : {"-n", "--file=/etc/passwd", "../../etc/x", "a/b", "a b", ""})
		         EXPECT_EQ(set_hostname(bad), -1) << bad;
	         // None of the six refused names may have reached the hostname command; this is
	         // checked before the good name adds its own record.
	         for (const auto& l : fx.recorded())
		         EXPECT_THAT(l, ::testing::Not(StartsWith("hostname"))) << l;
	         // A dash or a dot inside the name is allowed; only a leading dash is refused.
	         EXPECT_EQ(set_hostname("gw-attic.lan"), 0);
	         EXPECT_THAT(fx.recorded(), Contains("hostname gw-attic.lan"));
         }},
        {"get_wanface prints only an interface name",
         [](Fixture& fx) {
	         nvram_set("wan_proto", "dhcp");
	         // The last name has 26 characters, while a Linux interface name holds at most 15.
	         for (const char* bad :
	              {"ixp1 -j ACCEPT", "ixp1;reboot", "-j", "$(reboot)", "an_interface_name_too_long"}) {
		         nvram_set("wan_ifname", bad);
		         // A refused name gives status 1 and prints nothing, not even a part of the value.
		         EXPECT_EQ(stdout_of(get_wanface, fx.dir()), std::make_pair(1, std::string())) << bad;
	         }
	         nvram_set("wan_ifname", "ixp1");
	         EXPECT_EQ(stdout_of(get_wanface, fx.dir()), std::make_pair(0, std::string("ixp1")));
	         nvram_set("wan_proto", "disabled"); // the WAN face of a disabled WAN is the LAN bridge
	         EXPECT_EQ(stdout_of(get_wanface, fx.dir()), std::make_pair(0, std::string("br0")));
         }},
        {"control characters never reach /tmp/loginprompt",
         [](Fixture&) {
	         nvram_set("sv_restore_defaults", "0"); // a later boot: the settings stay
	         nvram_set("nvram_ver", "9");
	         nvram_set("router_name", "attic");
	         // The newline, the escape byte and the carriage return are removed, not replaced:
	         // "Board" and "root" run together, and of the escape sequence only the printable
	         // "[2J" remains.
	         nvram_set("alternate_name", "Board\nroot@router:~# \x1b[2J\r");
	         start_post_sysinit();
	         std::string prompt = Fixture::file("/tmp/loginprompt");
	         EXPECT_THAT(prompt, HasSubstr("\nBoard: Boardroot@router:~# [2J\n"));
	         // A newline kept from the name would make this four.
	         EXPECT_EQ(std::count(prompt.begin(), prompt.end(), '\n'), 3);
         }},
};

TEST(LogsAndRecords, HostileTextStaysData)
{
	for (const auto& c : kCases) {
		SCOPED_TRACE(c.what);
		Fixture fx;
		// A failed ASSERT inside a case returns from that lambda only, so the remaining cases
		// still run.
		c.run(fx);
	}
}

} // namespace
