// The record file in record mode and in the sandbox: one line per action, written as the shell
// command with the same effect, and the text helpers those lines are built from.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "fixture.h"
#include "platform/router/board.h"
#include "platform/system/effects.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/net/net.h"
#include "platform/system/proc.h"
#include "platform/system/text.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// One row of the table: `act` makes the platform calls, and `lines` is the whole record expected
// from them in call order, so an empty list asserts that the call was refused without leaving a
// line.
struct RecordCase {
	const char* what;
	std::function<void()> act;
	std::vector<std::string> lines;
};

} // namespace

TEST(PlatformRecord, EachActionKindIsOneShellLine)
{
	const RecordCase cases[] = {
	        {"command", [] { eval_va("iptables-restore", "/tmp/.ipt"); }, {"iptables-restore /tmp/.ipt"}},
	        {"quoted argument", [] { eval_va("logger", "it's here"); }, {"logger 'it'\\''s here'"}},
	        {"shell line",
	         [] { sysprintf("echo %s >/proc/sys/kernel/hotplug", ""); },
	         {"sh -c 'echo  >/proc/sys/kernel/hotplug'"}},
	        {"proc write, network",
	         [] { writeprocsysnet("ipv4/ip_forward", "1"); },
	         {"echo 1 > /proc/sys/net/ipv4/ip_forward"}},
	        {"proc write, global",
	         [] { writeprocsys("kernel/panic", "3"); },
	         {"echo 3 > /proc/sys/kernel/panic"}},
	        {"proc write of a bare newline",
	         [] { writeprocsys("kernel/hotplug", "\n"); },
	         {"echo > /proc/sys/kernel/hotplug"}},
	        {"proc write, built path",
	         [] { writevaproc("2 1", "/proc/sys/net/%s/%s", "ipv4", "x y"); },
	         {"echo '2 1' > '/proc/sys/net/ipv4/x y'"}},
	        {"modules in order, bad word left out",
	         [] { insmod("ip_vs ../evil -r a=b nf_nat"); },
	         {"insmod ip_vs", "insmod nf_nat"}},
	        {"module removal", [] { rmmod("ip_vs"); }, {"rmmod ip_vs"}},
	        {"control file read",
	         [] { read_control_file("/proc/net/ip_conntrack_flush"); },
	         {"sh -c 'cat /proc/net/ip_conntrack_flush 2>&1'"}},
	        {"killall", [] { killall("syslogd", SIGTERM); }, {"killall -TERM syslogd"}},
	        {"kill", [] { kill_pid(1234, SIGHUP); }, {"kill -HUP 1234"}},
	        {"kill of pid 0 refused", [] { kill_pid(0, SIGTERM); }, {}},
	        {"interface up with address",
	         [] { ifconfig("br0", IFUP, "192.168.1.1", "255.255.255.0"); },
	         {"ip addr add 192.168.1.1/24 dev br0", "ip link set br0 up"}},
	        {"interface down, address cleared",
	         [] { ifconfig("ixp0", 0, "0.0.0.0", nullptr); },
	         {"ip addr flush dev ixp0", "ip link set ixp0 down"}},
	        {"all-multicast",
	         [] { ifconfig("br0", IFUP_ALLMULTI, nullptr, nullptr); },
	         {"ip link set br0 up allmulticast on"}},
	        {"bad interface name", [] { ifconfig("br0;x", IFUP, nullptr, nullptr); }, {}},
	        {"route",
	         [] { route_add("eth0", 1, "10.0.0.0", "1.2.3.4", "255.0.0.0"); },
	         {"ip route add 10.0.0.0/8 via 1.2.3.4 dev eth0 metric 1"}},
	        {"default route",
	         [] { route_del("ppp0", 0, "0.0.0.0", "0.0.0.0", "0.0.0.0"); },
	         {"ip route del default dev ppp0"}},
	        {"bridge and port",
	         [] {
		         // Six calls have to give six lines in the same order. The forward delay goes in
		         // as 15 and is recorded as 1500, because ip counts it in hundredths of a second.
		         br_add_bridge("br0");
		         br_add_interface("br0", "eth0");
		         br_set_stp_state("br0", 1);
		         br_set_bridge_forward_delay("br0", 15);
		         br_del_interface("br0", "eth0");
		         br_del_bridge("br0");
	         },
	         {"ip link add br0 type bridge", "ip link set eth0 master br0",
	          "ip link set br0 type bridge stp_state 1", "ip link set br0 type bridge forward_delay 1500",
	          "ip link set eth0 nomaster", "ip link del br0"}},
	        {"mac and mtu",
	         [] {
		         set_hwaddr("eth0", "00:11:22:33:44:55");
		         set_mtu("eth0", 1492);
	         },
	         {"ip link set eth0 address 00:11:22:33:44:55", "ip link set eth0 mtu 1492"}},
	        {"mount",
	         [] { mount_fs("proc", "/proc", "proc", 0, nullptr); },
	         {"mount -t proc proc /proc"}},
	        {"mount with options",
	         [] { mount_fs("/dev/mtdblock4", "/jffs", "jffs2", MS_NOATIME, nullptr); },
	         {"mount -t jffs2 -o noatime /dev/mtdblock4 /jffs"}},
	        {"umount", [] { umount_fs("/jffs", MNT_DETACH); }, {"umount -l /jffs"}},
	        {"device node",
	         [] { mknod_dev("/dev/null", S_IFCHR | 0644, 1, 3); },
	         {"mknod -m 644 /dev/null c 1 3"}},
	        {"clock and console",
	         [] {
		         // Time 0 is a valid clock value and has to be written as @0, not treated as
		         // "nothing to set".
		         set_system_clock(0);
		         set_console_loglevel(7);
	         },
	         {"date -s @0", "dmesg -n 7"}},
	        {"led",
	         [] { led_control(3, 0); },
	         {"echo 255 > /sys/devices/platform/leds-gpio/leds/generic_3/brightness"}},
	};
	// One fixture serves the whole table, so the record is cleared before an action runs;
	// otherwise a row would be compared with the lines of the rows before it as well.
	Fixture fx;
	for (const auto& c : cases) {
		fx.clear_records();
		c.act();
		// The vectors are compared whole: a missing line, an extra one or a changed order fails
		// the row.
		EXPECT_EQ(fx.recorded(), c.lines) << c.what;
	}
}

TEST(PlatformRecord, CommandsReturnSuccessWithoutRunning)
{
	Fixture fx;
	// A real touch would create this file, so its absence at the end shows that the command was
	// recorded but not run.
	std::string marker = fx.dir() + "/ran";
	EXPECT_EQ(eval_va("touch", marker), 0);
	// Run for real, this would return 3; the 0 is record mode's own answer.
	EXPECT_EQ(kr_system("exit 3"), 0);
	// Starts at 1 so that the 0 checked below must have been stored by the call, since no child
	// exists whose pid could be given.
	pid_t pid = 1;
	EXPECT_EQ(_evalpid({"sleep", "5"}, nullptr, 0, &pid), 0);
	EXPECT_EQ(pid, 0);
	EXPECT_FALSE(Fixture::exists(marker));
	EXPECT_THAT(fx.recorded(), ElementsAre("touch " + marker, "sh -c 'exit 3'", "sleep 5"));
}

TEST(PlatformSandbox, HostEffectsRecordedLocalOnesDone)
{
	Fixture fx;
	// The variable belongs to the process, not to the fixture object, which is why it is unset
	// again before the record is compared.
	setenv("SERVICE_SANDBOX", "1", 1);
	std::string marker = fx.dir() + "/ran";
	EXPECT_EQ(eval_va("touch", marker), 0);
	EXPECT_TRUE(Fixture::exists(marker));
	// The status comes from a real child here, where record mode would have answered 0.
	EXPECT_EQ(eval_va("sh", "-c", "exit 4"), 4);
	insmod("ip_vs");
	eval_va("mount", "/dev/mtdblock4", "/jffs");
	eval_va("tar", "-xf", "/dev/mtdblock3");
	// The harmless first command must not hide the redirection in the second: one host effect
	// anywhere sends the whole shell line to the record.
	kr_system("true; echo 0 > /proc/sys/kernel/printk");
	kr_system("echo 1 >/sys/class/leds/x/brightness");
	// The word that decides is reboot, so an assignment in front of the command has to be skipped
	// to find it.
	kr_system("X=1 reboot");
	writeprocsys("kernel/panic", "3");
	EXPECT_EQ(writeprocsysnet("ipv4/ip_forward", "1"), 0); // done for real in this namespace
	// Read back from the kernel, which adds the newline. This needs a network namespace in which
	// the test may write the setting.
	EXPECT_EQ(Fixture::file("/proc/sys/net/ipv4/ip_forward"), "1\n");
	unsetenv("SERVICE_SANDBOX");
	// The list is complete: touch, the `exit 4` shell and the ip_forward write are missing from it
	// because an action that is carried out leaves no line.
	EXPECT_THAT(fx.recorded(),
	            ElementsAre("insmod ip_vs", "mount /dev/mtdblock4 /jffs", "tar -xf /dev/mtdblock3",
	                        "sh -c 'true; echo 0 > /proc/sys/kernel/printk'",
	                        "sh -c 'echo 1 >/sys/class/leds/x/brightness'", "sh -c 'X=1 reboot'",
	                        "echo 3 > /proc/sys/kernel/panic"));
}

// Done for real, a control-file read prints the contents; a kernel without the file prints
// nothing (no stray complaint on every firewall start).
TEST(PlatformSandbox, ControlFileReadPrintsTheContentsOnly)
{
	Fixture fx;
	unsetenv("SERVICE_RECORD");
	const std::string file = fx.dir() + "/flush";
	ASSERT_EQ(buf_to_file(file.c_str(), "flushed\n"), 0);
	const std::string missing = fx.dir() + "/none";
	testing::internal::CaptureStdout();
	int read = read_control_file(file.c_str());
	int absent = read_control_file(missing.c_str());
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "flushed\n");
	EXPECT_EQ(read, 0);
	EXPECT_EQ(absent, 1);
	EXPECT_THAT(fx.recorded(), IsEmpty());
}

// One decision for commands, shell lines and control files, in every mode.
TEST(PlatformEffects, WhatReachesTheHost)
{
	// `path` is read when `argv` is empty and is null in the command rows.
	struct Case {
		std::vector<std::string> argv; // empty: a control-file write to `path`
		const char* path;
		Effect effect;
	};
	// Neighbouring rows differ in the detail that decides. A mount is Host for a flash device but
	// Local for a bind mount; dd goes by its output, so reading /dev/zero into /tmp is Local; date
	// is Host when it sets the clock. In a shell line the redirection targets count, with
	// /dev/null harmless and quotes around a path ignored. Below /proc/sys/net, ipv4/ip_forward is
	// Local while core/default_qdisc is Host.
	const Case cases[] = {
	        {{"insmod", "ip_vs"}, nullptr, Effect::Host},
	        {{"/sbin/mtd", "unlock", "velmar"}, nullptr, Effect::Host},
	        {{"iptables-restore", "/tmp/.ipt"}, nullptr, Effect::Local},
	        {{"mount", "/dev/mtdblock4", "/jffs"}, nullptr, Effect::Host},
	        {{"mount", "-o", "bind", "/tmp/x", "/www"}, nullptr, Effect::Local},
	        {{"dd", "if=/dev/zero", "of=/tmp/blank", "count=1"}, nullptr, Effect::Local},
	        {{"dd", "if=/tmp/blank", "of=/dev/mtdblock3"}, nullptr, Effect::Host},
	        {{"date", "-s", "@0"}, nullptr, Effect::Host},
	        {{"date", "+%s"}, nullptr, Effect::Local},
	        {{"sh", "-c", "cat /tmp/x > /dev/mtd4"}, nullptr, Effect::Host},
	        {{"sh", "-c", "echo 1 2>/dev/null >/tmp/y"}, nullptr, Effect::Local},
	        {{"sh", "-c", "true; X=1 reboot"}, nullptr, Effect::Host},
	        {{"sh", "-c", "echo 1 >'/proc/sys/net/ipv4/ip_forward'"}, nullptr, Effect::Local},
	        {{}, "/dev/mtd4", Effect::Host},
	        {{}, "/dev/gpio", Effect::Host},
	        {{}, "/dev/null", Effect::Local},
	        {{}, "/proc/sys/kernel/panic", Effect::Host},
	        {{}, "/proc/sys/net/ipv4/ip_forward", Effect::Local},
	        {{}, "/proc/sys/net/core/default_qdisc", Effect::Host},
	        {{}, "/sys/class/leds/x/brightness", Effect::Host},
	        {{}, "/sys/class/net/br0/bridge/stp_state", Effect::Local},
	        {{}, "/tmp/x", Effect::Local},
	};
	for (const auto& c : cases) {
		// Only the decision is asked for; nothing is run or recorded, so this test needs no
		// fixture.
		Effect got = c.argv.empty() ? path_effect(c.path) : command_effect(c.argv);
		EXPECT_EQ(got, c.effect) << (c.argv.empty() ? c.path : record_line(c.argv));
	}
}

// Only "1" selects the sandbox; whatever else the variable holds is record mode.
TEST(PlatformEffects, SandboxModeOnlyForOne)
{
	Fixture fx;
	// "10" shows that starting with 1 is not enough, and "" that a variable that is set but empty
	// does not select the sandbox.
	for (const char* v : {"1", "10", "yes", ""}) {
		// The last argument makes setenv replace the value; with 0 the first one would stay for
		// the whole loop.
		setenv("SERVICE_SANDBOX", v, 1);
		EXPECT_EQ(sandbox_mode(), std::string(v) == "1") << v;
		EXPECT_EQ(record_mode(), !sandbox_mode()) << v;
	}
	unsetenv("SERVICE_SANDBOX");
}

// SERVICE_RECORD_FAIL: the first rule that matches a record line gives its status, and the
// '>' lines after it the output; every other action succeeds.
TEST(PlatformRecord, ScriptedResults)
{
	Fixture fx;
	std::string out = fx.dir() + "/out";
	// The last word of a rule is its status and the text before it the pattern, in which * stands
	// for any text. Order matters: "mtd unlock velmar" fits both mtd rules and takes 1 from the
	// first, while "mtd erase velmar" falls through to the second and gets 0. The comment line
	// ends in a number and the last line has none; neither may act as a rule or disturb the
	// others.
	fx.script_results("# comment 5\n"
	                  "mount -t jffs2 * 32\n"
	                  "mtd unlock * 1\n"
	                  "mtd * 0\n"
	                  "convertnvram *   0\n"
	                  "> 12 settings\n"
	                  ">done\n"
	                  "sh -c 'exit 3' 3\n"
	                  "ip link add br0 type bridge 2\n"
	                  "echo 3 > /proc/sys/kernel/panic 1\n"
	                  "no status word\n");
	EXPECT_EQ(eval_va("mtd", "unlock", "velmar"), 1);
	EXPECT_EQ(eval_va("mtd", "erase", "velmar"), 0);
	EXPECT_EQ(kr_system("exit 3"), 3);
	EXPECT_EQ(eval_va("true"), 0);
	// Both '>' lines after the matching rule land in the output file, each ended by a newline. One
	// space after the '>' is dropped, so "> 12 settings" and ">done" are written alike.
	EXPECT_EQ(_evalpid({"convertnvram", "/dev/mtd1"}, out.c_str(), 0, nullptr), 0);
	EXPECT_EQ(Fixture::file(out), "12 settings\ndone\n");
	// The scripted 32 comes back as -1: mount_fs, br_add_bridge and writeprocsys report any
	// failure that way, while the command runners above hand on the status itself.
	EXPECT_EQ(mount_fs("/dev/mtdblock/4", "/jffs", "jffs2", 0, nullptr), -1);
	EXPECT_EQ(mount_fs("proc", "/proc", "proc", 0, nullptr), 0);
	EXPECT_EQ(br_add_bridge("br0"), -1);
	EXPECT_EQ(writeprocsys("kernel/panic", "3"), -1);
	// A pattern without * has to match the whole line, so the rule for the value 3 does not touch
	// the value 4.
	EXPECT_EQ(writeprocsys("kernel/panic", "4"), 0);
	// Actions scripted to fail are recorded like the others, in call order.
	EXPECT_THAT(fx.recorded(),
	            ElementsAre("mtd unlock velmar", "mtd erase velmar", "sh -c 'exit 3'", "true",
	                        "convertnvram /dev/mtd1", "mount -t jffs2 /dev/mtdblock/4 /jffs",
	                        "mount -t proc proc /proc", "ip link add br0 type bridge",
	                        "echo 3 > /proc/sys/kernel/panic", "echo 4 > /proc/sys/kernel/panic"));
}

TEST(PlatformText, ShellQuote)
{
	// The second row lists punctuation that stays bare. An empty argument must become '' or it
	// would vanish from the command, and inside single quotes the shell leaves $( ) and backticks
	// unexpanded.
	const std::pair<const char*, const char*> cases[] = {
	        {"br0", "br0"},
	        {"a_b.c,d:e/f@g%h+i=j-k", "a_b.c,d:e/f@g%h+i=j-k"},
	        {"", "''"},
	        {"two words", "'two words'"},
	        {"it's", "'it'\\''s'"},
	        {"a\nb", "'a\nb'"},
	        {"$(reboot)", "'$(reboot)'"},
	        {"`x`;y", "'`x`;y'"},
	};
	for (const auto& [in, out] : cases)
		EXPECT_EQ(shell_quote(in), out) << in;
}

TEST(PlatformText, GetEntryByIdx)
{
	// `n` counts from 0. nullopt means the word has no such field, which is different from a field
	// that is there but empty.
	struct Case {
		const char* word;
		int n;
		std::optional<std::string> field;
	};
	// Both '>' and ':' separate fields, even mixed in one word. "a>>c" has an empty field 1, and
	// an empty word still has one empty field 0.
	const Case cases[] = {
	        {"eth0>1>on", 0, "eth0"},
	        {"eth0>1>on", 2, "on"},
	        {"eth0>1>on", 3, std::nullopt},
	        {"a:b>c", 1, "b"},
	        {"a:b>c", 2, "c"},
	        {"a>>c", 1, ""},
	        {"", 0, ""},
	        {"abc", -1, std::nullopt},
	};
	for (const auto& c : cases)
		EXPECT_EQ(getentrybyidx(c.word, c.n), c.field) << c.word << " " << c.n;
	// The separators are a set of characters: with ",;" the fields are a, b and c. With "," alone
	// "a:b" is a single field, so index 1 does not exist.
	EXPECT_EQ(getentrybyidx_d("a,b;c", 2, ",;"), "c");
	EXPECT_EQ(getentrybyidx_d("a:b", 1, ","), std::nullopt);
}

TEST(PlatformText, WordsAndChecks)
{
	EXPECT_THAT(words("  a\tb\n\nc  "), ElementsAre("a", "b", "c"));
	EXPECT_THAT(words(" \t "), IsEmpty());
	std::string list;
	// Attaching to an empty list must not leave a leading space; the separator appears from the
	// second word on.
	strspcattach(list, "a");
	strspcattach(list, "b");
	EXPECT_EQ(list, "a b");
	// A path ending in a slash has an empty base name, unlike the basename command, which would
	// print "style".
	for (auto [path, base] : {std::pair{"/bin/sh", "sh"}, {"sh", "sh"}, {"/www/style/", ""}, {"", ""}})
		EXPECT_EQ(base_name(path), base) << path;
	EXPECT_TRUE(is_ifname("wlan0.1"));
	// A colon is allowed in an interface name, as in the alias br0:1, but not in a link name.
	EXPECT_TRUE(is_ifname("br0:1"));
	EXPECT_FALSE(is_link_name("br0:1"));
	// Linux allows 15 characters plus the terminator, so the 16-character name is one too long. A
	// leading dash is refused because a command would read "-i" as an option.
	for (const char* bad : {"", ".", "..", "a/b", "a b", "sixteen_chars_xx", "-i"})
		EXPECT_FALSE(is_ifname(bad)) << bad;
	EXPECT_FALSE(is_plain_name("../x"));
	// A carriage return counts as a line break here, not just a newline.
	EXPECT_FALSE(is_single_line("a\rb"));
}

TEST(PlatformText, ForeachWalksWordsIntoASizedBuffer)
{
	struct Case {
		const char* list;
		std::vector<std::string> words;
	} cases[] = {
	        {"br0 eth0  wlan0.1", {"br0", "eth0", "wlan0.1"}},
	        {"  \tlead\ntrail \n", {"lead", "trail"}},
	        {"", {}},
	        {nullptr, {}},
	        {"toolongword x", {"toolong", "x"}}, // cut to the buffer, the walk goes on
	};
	for (const auto& c : cases) {
		// Eight bytes hold seven characters and the terminator, so "toolongword" becomes
		// "toolong". The rest of it is skipped, not returned as a word of its own.
		char word[8];
		std::vector<std::string> got;
		// The loop ends on an empty buffer, so both calls must leave an empty string when no word
		// remains, and the first must do so for a null list as well.
		for (const char* next = foreach_first(c.list, word, sizeof word); *word;
		     next = foreach_last(next, word, sizeof word))
			got.emplace_back(word);
		EXPECT_EQ(got, c.words) << (c.list ? c.list : "(null)");
	}
}

TEST(PlatformText, SizedPrintfNeverOverruns)
{
	char buf[8];
	// Filled with X so that no zero byte is there by chance: the string comparisons below depend
	// on the terminator being written.
	memset(buf, 'X', sizeof buf);
	EXPECT_EQ(kr_snprintf(buf, sizeof buf, "%s%d", "ab", 12), 4);
	EXPECT_STREQ(buf, "ab12");
	// Cut text is reported as -1, where the standard snprintf would return the full length of 10.
	// The buffer still holds the first seven characters and a terminator.
	EXPECT_EQ(kr_snprintf(buf, sizeof buf, "%s", "0123456789"), -1);
	EXPECT_STREQ(buf, "0123456");
	EXPECT_EQ(kr_sprintf("%s_%d", "wlan", 0), "wlan_0");
}
