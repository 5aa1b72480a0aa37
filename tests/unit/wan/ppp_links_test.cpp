// PPP links in record mode: the L2TP files and dial, the heartbeat login and its hooks, the
// two-link PPPoE client, the stops, the forced dial and the redial daemon's start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fixture.h"
#include "platform/system/files.h"
#include "platform/store/nvram.h"
#include "wan/wan.h"
#include "wan_testing.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {} // namespace

TEST(L2tpLink, FilesSecretsAndDial)
{
	// The server's name and address are both set because they go to different places: the name
	// labels the section and the dial command, the address becomes the lns line.
	Fixture fx({{"wan_proto", "l2tp"},
	            {"wan_ifname", "ixp1"},
	            {"l2tp_use_dhcp", "1"},
	            {"l2tp_server_name", "lns.example.net"},
	            {"l2tp_server_ip", "198.51.100.7"},
	            {"l2tp_req_chap", "0"},
	            {"l2tp_ref_pap", "1"},
	            {"l2tp_req_auth", "0"},
	            {"ppp_username", "joe"},
	            {"ppp_passwd", "secret"},
	            {"mtu_enable", "1"},
	            {"wan_mtu", "1400"},
	            {"ppp_redialperiod", "30"}});
	ASSERT_EQ(start_l2tp_link(0), 0);
	// The 0 and 1 settings come out as "no" and "yes". The redial timeout of 15 is xl2tpd's own
	// value; the 30 from ppp_redialperiod goes to the redial daemon below.
	EXPECT_EQ(fx.file("/tmp/xl2tpd/xl2tpd.conf"),
	          "[global]\nport = 1701\ndebug avp = no\ndebug network = no\ndebug packet = no\n"
	          "debug state = no\ndebug tunnel = no\n[lac lns.example.net]\nlns = 198.51.100.7\n"
	          "require chap = no\nrefuse pap = yes\nredial = yes\nredial timeout = 15\n"
	          "require authentication = no\nname = joe\npppoptfile = /tmp/ppp/options.l2tp\n"
	          "length bit = yes\n");
	// The one setting wan_mtu fills both the mtu and the mru line.
	EXPECT_EQ(fx.file("/tmp/ppp/options.l2tp"),
	          "mtu 1400\nmru 1400\ndefaultroute\nusepeerdns\nuser 'joe'\ndefault-asyncmap\ncrtscts\n"
	          "nopcomp\nrefuse-eap\nnoaccomp\nmppe required,stateless\nrequire-mschap-v2\nnovj\n"
	          "nobsdcomp\nnodeflate\nlcp-echo-failure 12\nlcp-echo-interval 30\nlcp-echo-adaptive\n"
	          "lock\nnoauth\n");
	// The secrets files hold the password in plain text, so the mode must keep other users out.
	EXPECT_EQ(fx.file_mode("/tmp/ppp/chap-secrets"), 0600);
	EXPECT_EQ(fx.file("/tmp/ppp/pap-secrets"), "\"joe\" * \"secret\" *\n");
	// The dial has to be the last command, since xl2tpd must be started before anything can read
	// its control pipe.
	auto rec = fx.recorded();
	EXPECT_THAT(rec, Contains("/tmp/ppp/redial 30"));
	EXPECT_THAT(rec, Contains("xl2tpd"));
	// Not on demand: dialled at once through the control pipe.
	EXPECT_EQ(rec.back(), "echo 'c lns.example.net' > /var/run/xl2tpd/l2tp-control");
}

TEST(L2tpLink, ServerNameThatWouldOpenASectionIsRefused)
{
	// The name is written into a section header. A "]" would close the header early and a newline
	// would begin a line of its own, so "a]b" is refused even without a newline.
	for (const char* name : {"lns]\n[global", "lns\nname = root", "a]b"}) {
		Fixture fx({{"l2tp_use_dhcp", "1"},
		            {"l2tp_server_name", name},
		            {"l2tp_server_ip", "198.51.100.7"}});
		start_l2tp_link(0);
		// A refused name must stop all three steps: the configuration, the daemon and the dial. A
		// daemon started alone would run with an old file or none.
		EXPECT_FALSE(fx.exists("/tmp/xl2tpd/xl2tpd.conf")) << name;
		EXPECT_THAT(fx.recorded(), Not(Contains("xl2tpd"))) << name;
		EXPECT_THAT(fx.recorded(), Not(Contains(HasSubstr("l2tp-control")))) << name;
	}
}

TEST(Heartbeat, ServerChoiceAndConfiguration)
{
	const struct {
		const char* server_ip;
		const char* domain;
		const char* server_name;
		const char* server_lines;
	} cases[] = {
	        {"0.0.0.0", "elsewhere.example", "192.0.2.1", "authserver 192.0.2.1\n"},
	        {"", "east.hbnet.example", "hb-login.east.hbnet.example",
	         "authserver hb-login\nauthdomain east.hbnet.example\n"},
	        {"203.0.113.5", "east.hbnet.example", "203.0.113.5", "authserver 203.0.113.5\n"},
	};
	for (const auto& c : cases) {
		Fixture fx({{"wan_proto", "heartbeat"},
		            {"hb_server_ip", c.server_ip},
		            {"wan_get_domain", c.domain},
		            {"wan_gateway", "192.0.2.1"},
		            {"ppp_username", "joe"},
		            {"ppp_passwd", "secret"},
		            {"ppp_demand", "1"}});
		ASSERT_EQ(heartbeat_login(0), 0);
		EXPECT_EQ(nvram_safe_get("hb_server_name"), c.server_name);
		EXPECT_EQ(fx.file("/tmp/bpalogin.conf"),
		          std::string("username joe\npassword secret\n") + c.server_lines +
		                  "localport 5050\nlogging syslog\ndebuglevel 2\nminheartbeatinterval 60\n"
		                  "maxheartbeatinterval 420\nconnectedprog hb_connect\n"
		                  "disconnectedprog hb_disconnect\n");
		// The file contains the login password, so it must be readable by its owner alone.
		EXPECT_EQ(fx.file_mode("/tmp/bpalogin.conf"), 0600);
		// Exactly one command is expected, so the login itself starts no redial daemon.
		EXPECT_THAT(fx.recorded(), ElementsAre("bpalogin -c /tmp/bpalogin.conf"));
	}
	// The domains and the server label are settings.
	Fixture fx({{"wan_proto", "heartbeat"},
	            {"hb_domains", "a.example b.example"},
	            {"hb_server_label", "login"},
	            {"wan_get_domain", "b.example"}});
	// The match is on the second entry of hb_domains, so the whole list is searched. "login" and
	// "b.example" then join to login.b.example.
	heartbeat_login(1);
	EXPECT_EQ(nvram_safe_get("hb_server_name"), "login.b.example");
}

TEST(Heartbeat, PasswordWithNewlineStartsNoClient)
{
	// The configuration has one option per line, so this password would add a second connectedprog
	// line naming another program. The login must fail before the file is written.
	Fixture fx({{"wan_proto", "heartbeat"}, {"ppp_passwd", "x\nconnectedprog /tmp/evil"}});
	EXPECT_EQ(heartbeat_login(0), -1);
	EXPECT_FALSE(fx.exists("/tmp/bpalogin.conf"));
	EXPECT_THAT(fx.recorded(), IsEmpty());
}

TEST(Heartbeat, ConnectOpensThePortOnlyForARealSource)
{
	const struct {
		const char* port;
		const char* source;
		bool opened;
	} cases[] = {
	        {"5050", "203.0.113.5", true},
	        {"5050", "203.0.113.0/24", true},
	        {"5050", "", false},
	        {"5050", "0/0", false},
	        {"5050", "0.0.0.0/0", false},
	        {"5050", "0.0.0.0", false},
	        {"5050", "203.0.113.5;reboot", false},
	        {"0", "203.0.113.5", false},
	        {"70000", "203.0.113.5", false},
	        {"50 -j DROP", "203.0.113.5", false},
	};
	for (const auto& c : cases) {
		Fixture fx({{"wan_proto", "heartbeat"},
		            {"wan_ifname", "ixp1"},
		            {"wan_ipaddr", "192.0.2.10"},
		            {"wan_testmode", "1"}});
		// The link file is removed first so that the "hb" found below was written by this call and
		// not by the case before.
		unlink("/tmp/ppp/link");
		std::string port = c.port, text = "hb", source = c.source;
		// The hook reads the port from the first argument and the source address from the third;
		// the text between them does not appear in the rule.
		char* argv[] = {const_cast<char*>("hb_connect"), port.data(), text.data(), source.data(),
		                nullptr};
		// The result is 1 and the link file is written in the refused cases too: a bad port or
		// source costs the firewall rule, not the login.
		EXPECT_EQ(main_hb_connect(4, argv), 1);
		EXPECT_EQ(fx.file("/tmp/ppp/link"), "hb");
		auto rules = lines_with(fx.recorded(), "iptables");
		if (c.opened)
			EXPECT_THAT(rules, ElementsAre("iptables -I INPUT -i ixp1 -p udp -s " + source +
			                               " -d 192.0.2.10 --dport 5050 -j ACCEPT"))
			        << c.source;
		else
			EXPECT_THAT(rules, IsEmpty()) << c.port << " " << c.source;
	}
}

TEST(Heartbeat, DisconnectWithOneKeepsTheWan)
{
	Fixture fx({{"wanup", "1"}});
	ASSERT_EQ(ensure_dir("/tmp/ppp", 0755), 0);
	ASSERT_EQ(write_file_mode("/tmp/ppp/link", "hb", 0644), 0);
	char one[] = "1", name[] = "hb_disconnect";
	char* argv[] = {name, one, nullptr};
	// With the argument "1" the hook just drops the link file. wanup stays set and no command
	// runs, so the rest of the WAN is left standing.
	main_hb_disconnect(2, argv);
	EXPECT_FALSE(fx.exists("/tmp/ppp/link"));
	EXPECT_EQ(nvram_safe_get("wanup"), "1");
	EXPECT_THAT(fx.recorded(), IsEmpty());
}

TEST(Pppoecd, ArgumentVectorsPerLinkAndMaskedPassword)
{
	// Link 0 reads the plain setting names and link 1 those ending in _1. The service name is set
	// for the first link and the access concentrator for the second, so -s and -a each appear on
	// one line, which shows that the links do not borrow from each other.
	Fixture fx({{"wan_ifname", "ixp1"},
	            {"ppp_username", "joe"},
	            {"ppp_passwd", "secret"},
	            {"ppp_username_1", "ann"},
	            {"ppp_passwd_1", "other"},
	            {"ppp_service", "svc"},
	            {"ppp_ac_1", "ac1"},
	            {"wan_mtu", "1492"},
	            {"ppp_redialperiod", "30"},
	            {"ppp_idletime", "5"},
	            {"ppp_demand_1", "0"}});
	start_pppoecd(0);
	start_pppoecd(1);
	EXPECT_THAT(lines_with(fx.recorded(), "pppoecd"),
	            ElementsAre("pppoecd ixp1 -u joe -p secret -r 1492 -t 1492 -i 0 -I 10 -T 20 -P 0 -N 5 "
	                        "-C disconnected_pppoe -R -s svc -k",
	                        "pppoecd ixp1 -u ann -p other -r 1492 -t 1492 -i 0 -I 10 -T 20 -P 1 -N 5 "
	                        "-C disconnected_pppoe -a ac1 -k"));
	// The command itself needs the real password, but the log line must carry the mask in its
	// place.
	auto logged = lines_with(fx.logged(), "pppoecd");
	ASSERT_EQ(logged.size(), 2u);
	for (const auto& line : logged) {
		EXPECT_THAT(line, HasSubstr("-p '********' "));
		EXPECT_THAT(line, Not(HasSubstr("secret")));
		EXPECT_THAT(line, Not(HasSubstr("other")));
	}
}

TEST(Pppoecd, ResetSignalsOnlyARunningClient)
{
	// A stand-in program named pppoecd.
	Fixture fx;
	std::string prog = fx.dir() + "/pppoecd";
	// As the kernel names a process after its executed file, a copy of sleep called pppoecd passes
	// for the client.
	ASSERT_EQ(std::system(("cp /bin/sleep " + prog).c_str()), 0);
	// The shell puts the program in the background and prints its process id, which is read back
	// through the pipe. The process is the shell's child, not the test's.
	FILE* p = popen((prog + " 30 & echo $!").c_str(), "r");
	ASSERT_NE(p, nullptr);
	int real = 0;
	ASSERT_EQ(fscanf(p, "%d", &real), 1);
	pclose(p);
	// Gives the background process time to execute the copy; before that it still has the shell's
	// name.
	usleep(100 * 1000);
	// "12x" begins with a number but must be refused as a whole. The test's own id belongs to a
	// live process with another name, and just the last id belongs to a pppoecd.
	const std::string pids[] = {
	        "0", "1", "-1", "abc", "12x", std::to_string(getpid()), std::to_string(real)};
	for (const auto& pid : pids) {
		fx.clear_records();
		// The settings are written again in each round because the reset clears them.
		nvram_set("pppoe_pid1", pid);
		nvram_set("pppoe_ifname1", "ppp1");
		nvram_set("wan_get_dns_1", "192.0.2.53");
		reset_pppoe_link(1);
		auto kills = lines_with(fx.recorded(), "kill");
		if (pid == std::to_string(real))
			EXPECT_THAT(kills, ElementsAre("kill -TERM " + pid));
		else
			EXPECT_THAT(kills, IsEmpty()) << pid;
		// The link's settings are cleared for each of these ids, so a stale pid does not leave an
		// old interface or DNS list behind.
		EXPECT_FALSE(nvram_exists("pppoe_ifname1"));
		EXPECT_EQ(nvram_safe_get("wan_get_dns_1"), "");
	}
	// The kill lines are checked as recorded commands, so the real process is ended here. It is no
	// child of the test, hence no waitpid.
	kill(real, SIGKILL);
}

TEST(Pppoecd, DisconnectHookRedialsADemandLinkUnlessAnActionIsPending)
{
	char name[] = "disconnected_pppoe", one[] = "1";
	char* argv[] = {name, one, nullptr};
	{
		// A pending action is going to handle the links itself, so the hook stays quiet although
		// the link dials on demand.
		Fixture fx(
		        {{"ppp_demand_1", "1"}, {"action_service", "start_pppoe"}, {"wan_ifname", "ixp1"}});
		EXPECT_EQ(main_disconnected_pppoe(2, argv), 0);
		EXPECT_THAT(fx.recorded(), IsEmpty());
	}
	Fixture fx({{"ppp_demand_1", "0"}, {"wan_ifname", "ixp1"}, {"pppoe_ifname1", "ppp1"}});
	// Without dial on demand a lost link is not dialled again from here. The same fixture is then
	// switched to demand, so the commands seen later come from the second call.
	main_disconnected_pppoe(2, argv);
	EXPECT_THAT(fx.recorded(), IsEmpty());
	nvram_set("ppp_demand_1", "1");
	main_disconnected_pppoe(2, argv);
	// Reset, then a new client whose demand interface never came up (nothing names it).
	EXPECT_EQ(nvram_safe_get("pppoe_ifname1"), "");
	// The unset name and password appear as '' so that -u and -p keep their arguments and do not
	// swallow the next option.
	EXPECT_THAT(lines_with(fx.recorded(), "pppoecd"),
	            ElementsAre(HasSubstr("pppoecd ixp1 -u '' -p '' ")));
	EXPECT_THAT(fx.logged(), Contains("pppoecd: link 1: no demand interface came up"));
}

TEST(PppLinks, StopsRemoveTheLinkFile)
{
	// PPTP and L2TP hold a host route to their server outside the tunnel, which has to be removed
	// with the link. The other types have none, so their list of route commands must be empty.
	const struct {
		int (*stop)();
		std::vector<std::string> lines;
	} cases[] = {
	        {stop_pppoe, {}},
	        {stop_pppoe_dual, {}},
	        {stop_pptp, {"ip route del 198.51.100.7/32 dev ixp1"}},
	        {stop_l2tp, {"ip route del 203.0.113.9/32 dev ixp1"}},
	        {stop_heartbeat, {}},
	};
	for (const auto& c : cases) {
		Fixture fx({{"wan_ifname", "ixp1"},
		            {"pptp_server_ip", "198.51.100.7"},
		            {"l2tp_server_ip", "203.0.113.9"}});
		ASSERT_EQ(ensure_dir("/tmp/ppp", 0755), 0);
		// Each stop starts from a link file that exists, so its absence afterwards is the stop's
		// own doing.
		ASSERT_EQ(write_file_mode("/tmp/ppp/link", "ppp0", 0644), 0);
		c.stop();
		EXPECT_FALSE(fx.exists("/tmp/ppp/link"));
		EXPECT_EQ(lines_with(fx.recorded(), "route"), c.lines);
	}
	// The VDSL VLAN goes with the PPPoE link; a name that is no interface is left alone.
	for (const char* iface : {"eth0.0007", "-a"}) {
		// The interface name ends up on the command line, where "-a" would be read as an option,
		// so nothing may run for it. For eth0.0007 the interface is taken down before its VLAN is
		// removed.
		Fixture fx({{"wan_vdsl", "1"}, {"wan_iface", iface}});
		stop_pppoe();
		if (std::string(iface) == "-a")
			EXPECT_THAT(fx.recorded(), IsEmpty());
		else
			EXPECT_THAT(fx.recorded(),
			            ElementsAre("ifconfig eth0.0007 down", "vconfig rem eth0.0007"));
	}
}

TEST(PppLinks, ForcedDialByType)
{
	// PPPoE is dialled by a single ping to the gateway, L2TP by a command to the running daemon's
	// pipe, and heartbeat by starting its client and then the redial daemon. The test sets no
	// ppp_redialperiod, so the 30 is there without it.
	const struct {
		const char* proto;
		std::vector<std::string> lines;
	} cases[] = {
	        {"pppoe", {"ping -c 1 192.0.2.1"}},
	        {"l2tp", {"echo 'c lns' > /var/run/xl2tpd/l2tp-control"}},
	        {"heartbeat", {"bpalogin -c /tmp/bpalogin.conf", "/tmp/ppp/redial 30"}},
	};
	for (const auto& c : cases) {
		Fixture fx(
		        {{"wan_proto", c.proto}, {"wan_gateway", "192.0.2.1"}, {"l2tp_server_name", "lns"}});
		start_force_to_dial();
		EXPECT_EQ(fx.recorded(), c.lines) << c.proto;
	}
}

TEST(PppLinks, RedialDaemonReplacesAndLogsItsStart)
{
	Fixture fx({{"ppp_redialperiod", "45"}});
	// The daemon is started through a link to /sbin/rc, so the link must be in place before the
	// command runs.
	start_redial();
	EXPECT_THAT(fx.recorded(), ElementsAre("/tmp/ppp/redial 45"));
	// The zeroed buffer and the size reduced by one keep the target terminated, which readlink
	// does not do itself.
	char target[64] = {};
	ASSERT_GT(readlink("/tmp/ppp/redial", target, sizeof target - 1), 0);
	EXPECT_STREQ(target, "/sbin/rc");
	EXPECT_THAT(fx.logged(), Contains("ppp_redial: successfully started"));
	// A start that fails is logged as such.
	fx.clear_records();
	// The scripted result makes the redial command report failure, so the log text has to follow
	// the command's status.
	fx.script_results("/tmp/ppp/redial * 1\n");
	start_redial();
	EXPECT_THAT(fx.logged(), Contains("ppp_redial: failed to start"));
}

TEST(PppLinks, RelayOnTheWanPort)
{
	// The test names just the WAN port; br0 on the client side comes without a setting made here.
	Fixture fx({{"pppoerelay_enable", "1"}, {"wan_ifname", "ixp1"}});
	start_pppoerelay();
	EXPECT_THAT(fx.recorded(), ElementsAre("pppoe-relay -S ixp1 -C br0"));
}
