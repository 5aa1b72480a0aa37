// The PPTP server and the PPPoE server: their files compared whole for local users and for
// RADIUS, the launch lines, what a hostile setting or peer name cannot do, the link scripts run
// on a statistics file, and the PPPoE server's list routines, also from processes at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixture.h"
#include "platform/store/nvram.h"
#include "platform/system/files.h"
#include "services/services.h"

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The fixed part of the options file is kept in two pieces because the mppe line, which depends on
// a setting, stands between them. With RADIUS the plugin lines come before this piece. The refuse
// lines leave MS-CHAP v2 as the only login method.
const char* const kPptpOptionsHead =
        "lock\nname *\nnobsdcomp\nnodeflate\nauth\nrefuse-pap\nrefuse-eap\nrefuse-chap\n"
        "refuse-mschap\nrequire-mschap-v2\n";
// Follows the mppe line. What depends on further settings, such as mru, ms-wins and ms-dns, is
// appended after it.
const char* const kPptpOptionsMiddle =
        "mppc\ndebug\nlogfd 2\nms-ignore-domain\nchap-secrets /tmp/pptpd/chap-secrets\n"
        "ip-up-script /tmp/pptpd/ip-up\nip-down-script /tmp/pptpd/ip-down\nproxyarp\n"
        "ipcp-accept-local\nipcp-accept-remote\nlcp-echo-failure 15\nlcp-echo-interval 4\n"
        "lcp-echo-adaptive\n";

// Appended to the ip-up script of both servers when RADIUS is used. The radattr plugin leaves the
// peer's attributes in a file named after the link, which is $1. The upstream limit is policed on
// ingress, the downstream one shaped on the link's root. An empty value or 0 sets no limit, and
// the -n test comes first because -gt fails on an empty string.
const char* const kSpeedLimits =
        "IN=$(grep -i RP-Upstream-Speed-Limit \"/var/run/radattr.$1\" | awk '{print $2}')\n"
        "OUT=$(grep -i RP-Downstream-Speed-Limit \"/var/run/radattr.$1\" | awk '{print $2}')\n"
        "if [ -n \"$IN\" ] && [ \"$IN\" -gt 0 ]\n"
        "then tc qdisc del dev \"$1\" ingress\n"
        "\t tc qdisc add dev \"$1\" handle ffff: ingress\n"
        "\t tc filter add dev \"$1\" parent ffff: protocol ip prio 50 u32 match ip src 0.0.0.0/0 "
        "police rate \"$IN\"kbit burst \"$IN\"kbit drop flowid :1\n"
        "fi\n"
        "if [ -n \"$OUT\" ] && [ \"$OUT\" -gt 0 ]\n"
        "then\ttc qdisc del root dev \"$1\"\n"
        "\t tc qdisc add dev \"$1\" root tbf rate \"$OUT\"kbit latency 50ms burst \"$OUT\"kbit\n"
        "fi\n";

// The session's line is removed by its process id at the line start with a blank behind it, so 77
// does not match 770. pv looks up the peer's old totals and prints them as assignments for eval;
// %d keeps these to digits, and the name travels through the environment and is compared as text.
// Time is added in seconds, traffic in units of 1024 bytes. m tells whether an old row has to be
// taken out before the new one is appended; the rewrite goes through a second file and mv.
const char* const kPptpDown =
        "#!/bin/sh\n"
        "sed -i \"/^$PPPD_PID /d\" /tmp/pptp_connected\n"
        "[ -e /tmp/pptp_peer.db ] || touch /tmp/pptp_peer.db\n"
        "c=0; s=0; r=0; m=0\n"
        "pv() { pn=\"$1\" awk '$1 == ENVIRON[\"pn\"] { m=1; printf \"c=%d; s=%d; r=%d; m=1\", $2, $3, "
        "$4 } END { if (!m) print \"c=0; s=0; r=0; m=0\" }' /tmp/pptp_peer.db; }\n"
        "eval \"$(pv \"$PEERNAME\")\"\n"
        "CONTIME=$((CONNECT_TIME+c))\nSENT=$((BYTES_SENT/1024+s))\nRCVD=$((BYTES_RCVD/1024+r))\n"
        "[ \"$m\" -eq 1 ] && pn=\"$PEERNAME\" awk '$1 != ENVIRON[\"pn\"]' /tmp/pptp_peer.db > "
        "/tmp/pptpd/pptp_peer.db.new && mv /tmp/pptpd/pptp_peer.db.new /tmp/pptp_peer.db\n"
        "echo \"$PEERNAME $CONTIME $SENT $RCVD\" >> /tmp/pptp_peer.db\n"
        "iptables -D INPUT -i \"$1\" -j ACCEPT\niptables -D FORWARD -i \"$1\" -j ACCEPT\n"
        "iptables -t nat -D PREROUTING -i \"$1\" -p udp -m udp --sport 9 -j DNAT "
        "--to-destination 192.168.1.255\n";

const char* const kPptpUp = "#!/bin/sh\nstartservice set_routes -f\n"
                            "echo \"$PPPD_PID $1 $5 $6 $PEERNAME\" >> /tmp/pptp_connected\n"
                            "iptables -I INPUT -i \"$1\" -j ACCEPT\niptables -I FORWARD -i \"$1\" -j ACCEPT\n"
                            "iptables -t nat -I PREROUTING -i \"$1\" -p udp -m udp --sport 9 -j DNAT "
                            "--to-destination 192.168.1.255\n";

using Settings = std::initializer_list<std::pair<const char*, const char*>>;

// The second list is applied after the first, so a test's own values win over the shared ones.
void set_all(Settings base, Settings more)
{
	for (const auto& [k, v] : base)
		nvram_set(k, v);
	for (const auto& [k, v] : more)
		nvram_set(k, v);
}

// A set of values with which the PPTP server starts; a test passes only what differs.
void pptp_settings(Settings more = {})
{
	set_all({{"pptpd_enable", "1"},
	         {"pptpd_conn", "5"},
	         {"pptpd_lip", "192.168.1.1"},
	         {"pptpd_rip", "192.168.1.100-110"},
	         {"lan_ipaddr", "192.168.1.1"},
	         {"lan_netmask", "255.255.255.0"},
	         {"lan_ifname", "br0"},
	         {"pptpd_ipdown_script", "logger vpn"}},
	        more);
}

TEST(Pptpd, LocalUsersFilesAndLaunch)
{
	Fixture fx;
	pptp_settings();
	for (const auto& [k, v] :
	     std::vector<std::pair<const char*, const char*>>{{"pptpd_auth", "joe * pw *"},
	                                                      {"pptpd_mtu", ""},
	                                                      {"pptpd_mru", "1450"},
	                                                      {"wan_wins", "0.0.0.0"},
	                                                      {"pptpd_wins1", "192.168.1.3"},
	                                                      {"dnsmasq_enable", "0"},
	                                                      {"wan_dns", "9.9.9.9 2001:db8::53"},
	                                                      {"pptpd_dns2", "1.1.1.1"},
	                                                      {"pptpd_bcrelay", "1"},
	                                                      {"ipv6_enable", "1"}})
		nvram_set(k, v);
	start_pptpd();
	EXPECT_EQ(Fixture::file("/tmp/pptpd/options.pptpd"),
	          std::string(kPptpOptionsHead) + "mppe stateless\n" + kPptpOptionsMiddle +
	                  "mru 1450\nms-wins 192.168.1.3\nms-dns 9.9.9.9\nms-dns 1.1.1.1\n+ipv6\n");
	// The bcrelay line takes its interface from lan_ifname; pptpd_bcrelay itself is only a switch.
	EXPECT_EQ(Fixture::file("/tmp/pptpd/pptpd.conf"),
	          "bcrelay br0\nconnections 5\nlocalip 192.168.1.1\nremoteip 192.168.1.100-110\n");
	EXPECT_EQ(Fixture::file("/tmp/pptpd/ip-up"), std::string(kPptpUp) + "logger vpn\n");
	EXPECT_EQ(Fixture::file("/tmp/pptpd/ip-down"), std::string(kPptpDown) + "logger vpn\n");
	EXPECT_EQ(Fixture::file("/tmp/pptpd/chap-secrets"), "joe * pw *\n");
	EXPECT_EQ(Fixture::file_mode("/tmp/pptpd/chap-secrets"), 0600);
	// pppd executes both scripts, so they need the owner's execute bit.
	EXPECT_EQ(Fixture::file_mode("/tmp/pptpd/ip-up"), 0744);
	EXPECT_EQ(Fixture::file_mode("/tmp/pptpd/ip-down"), 0744);
	// Without RADIUS its directory is not even created.
	EXPECT_FALSE(Fixture::exists("/tmp/pptpd/radius"));
	auto rec = fx.recorded();
	EXPECT_THAT(rec, Contains("insmod gre"));
	EXPECT_THAT(rec, Contains("insmod pptp"));
	EXPECT_EQ(rec.back(), "pptpd -c /tmp/pptpd/pptpd.conf -o /tmp/pptpd/options.pptpd");

	// The stop takes away the passwords and the list of connected clients.
	stop_pptpd();
	EXPECT_FALSE(Fixture::exists("/tmp/pptpd/chap-secrets"));
	EXPECT_FALSE(Fixture::exists("/tmp/pptp_connected"));
	EXPECT_THAT(fx.logged(), Contains("pptpd: daemon successfully stopped"));
}

TEST(Pptpd, RadiusFilesAndSpeedLimits)
{
	Fixture fx;
	pptp_settings({{"pptpd_radius", "1"},
	               {"pptpd_radserver", "10.0.0.5"},
	               {"pptpd_radpass", "s3cret"},
	               {"pptpd_forcemppe", "1"},
	               {"dnsmasq_enable", "1"},
	               {"wan_dns", "9.9.9.9"},
	               {"pptpd_dns1", "8.8.8.8"}});
	start_pptpd();
	// The plugin lines open the file, before the shared head. The forced form of the mppe line
	// rules out 40 and 56 bit keys, which leaves 128 bit.
	EXPECT_EQ(Fixture::file("/tmp/pptpd/options.pptpd"),
	          std::string("plugin radius.so\nplugin radattr.so\n"
	                      "radius-config-file /tmp/pptpd/radius/radiusclient.conf\n") +
	                  kPptpOptionsHead + "mppe required,stateless,no40,no56\n" + kPptpOptionsMiddle +
	                  "ms-dns 192.168.1.1\nms-dns 8.8.8.8\n");
	// No ports are set, so the server is written with the service name "radius" and there is no
	// acctserver line. The second start below sets both.
	const std::string conf = "auth_order radius\nlogin_tries 4\nlogin_timeout 60\nradius_timeout 10\n"
	                         "nologin /etc/nologin\nservers /tmp/pptpd/radius/servers\n"
	                         "dictionary /etc/dictionary\nseqfile /var/run/radius.seq\n"
	                         "mapfile /etc/port-id-map\nradius_retries 3\nauthserver 10.0.0.5:radius\n";
	EXPECT_EQ(Fixture::file("/tmp/pptpd/radius/radiusclient.conf"), conf);
	EXPECT_EQ(Fixture::file("/tmp/pptpd/radius/servers"), "10.0.0.5\ts3cret\n");
	EXPECT_EQ(Fixture::file_mode("/tmp/pptpd/radius/servers"), 0600);
	// The options file names chap-secrets in both modes, so with RADIUS the file is there but
	// empty.
	EXPECT_EQ(Fixture::file("/tmp/pptpd/chap-secrets"), "");
	EXPECT_EQ(Fixture::file("/tmp/pptpd/ip-up"), std::string(kPptpUp) + "logger vpn\n" + kSpeedLimits);
	// Takes away the two queueing disciplines that the speed limits in ip-up may have added.
	EXPECT_EQ(Fixture::file("/tmp/pptpd/ip-down"), std::string(kPptpDown) + "logger vpn\n" +
	                                                       "tc qdisc del root dev \"$1\"\n"
	                                                       "tc qdisc del ingress dev \"$1\"\n");

	nvram_set("pptpd_radport", "1645");
	nvram_set("pptpd_acctport", "1646");
	// Started again without a stop in between: the files are rewritten from the new settings.
	start_pptpd();
	EXPECT_THAT(Fixture::file("/tmp/pptpd/radius/radiusclient.conf"),
	            HasSubstr("authserver 10.0.0.5:1645\nacctserver 10.0.0.5:1646\n"));
}

// Values that are not one word of their option never reach a file: pppd reads its options
// word by word, so a blank is as much a new option as a line break.
TEST(Pptpd, HostileSettingsStayOutOfTheFiles)
{
	// The bad values cover both separators: a line break in the DNS, MTU, address range and RADIUS
	// password settings, and a blank in the WINS setting.
	Fixture fx;
	pptp_settings({{"pptpd_dns1", "1.2.3.4\nplugin /tmp/evil.so"},
	               {"pptpd_wins2", "1.2.3.4 plugin /tmp/evil.so"},
	               {"pptpd_mtu", "1400\nip-up-script /tmp/x"},
	               {"pptpd_rip", "10.0.0.2-9\noption /tmp/evil"},
	               {"pptpd_radius", "1"},
	               {"pptpd_radserver", "10.0.0.5"},
	               {"pptpd_radpass", "s\nauthserver evil"}});
	// Leaving a value out is not enough here: the start reports failure, and no pptpd command may
	// be recorded below.
	EXPECT_EQ(start_pptpd(), -1);
	EXPECT_THAT(Fixture::file("/tmp/pptpd/options.pptpd"), Not(HasSubstr("evil")));
	EXPECT_THAT(Fixture::file("/tmp/pptpd/options.pptpd"), Not(HasSubstr("/tmp/x")));
	EXPECT_THAT(Fixture::file("/tmp/pptpd/pptpd.conf"), Not(HasSubstr("evil")));
	// The secret has a line break in it, so the servers file is not written at all.
	EXPECT_FALSE(Fixture::exists("/tmp/pptpd/radius/servers"));
	EXPECT_THAT(fx.recorded(), Not(Contains(HasSubstr("pptpd -c"))));
	EXPECT_THAT(fx.logged(), Contains("pptpd: pptpd_dns1 is not an IPv4 address, left out"));
}

TEST(Pptpd, DisabledDoesNothingAndMainRoutineWords)
{
	Fixture fx({{"pptpd_enable", "0"}});
	start_pptpd();
	EXPECT_TRUE(fx.recorded().empty());
	EXPECT_FALSE(Fixture::exists("/tmp/pptpd"));

	struct Case {
		const char* arg;
		int status;
		bool started;
	};
	// "status" stands for a word the routine does not know: it prints the usage text and returns
	// 22, which is EINVAL on Linux.
	for (const Case& c : {Case{"start", 0, true}, Case{"restart", 0, true}, Case{"stop", 0, false},
	                      Case{"status", 22, false}}) {
		Fixture run;
		pptp_settings();
		// The options file serves as the sign of a start, so one left by an earlier round has to
		// go first.
		unlink("/tmp/pptpd/options.pptpd");
		MainRun r = run_main(main_pptpd, {"pptpd", c.arg});
		EXPECT_EQ(r.status, c.status) << c.arg;
		EXPECT_EQ(r.err, c.status ? "usage: poptop [start|stop|restart]\n" : "") << c.arg;
		EXPECT_EQ(Fixture::exists("/tmp/pptpd/options.pptpd"), c.started) << c.arg;
	}
	Fixture none;
	pptp_settings();
	// No word after the program's name is treated like an unknown one.
	EXPECT_EQ(run_main(main_pptpd, {"pptpd"}).status, 22);
}

// Runs a generated script with /bin/sh for the link ppp3, the commands it calls as stubs;
// addpppoetime's arguments go to <dir>/calls, "|"-separated.
int run_script(const Fixture& fx, const std::string& script, const std::string& env)
{
	// The stubs' directory comes first in PATH, so the script finds them before the system's
	// commands. env is pasted into a shell command, so a caller has to quote a peer name with
	// special characters itself. The link name ppp3 becomes the script's $1. The return value is
	// the raw status of system(), 0 when the script ended with success.
	std::string bin = fx.dir() + "/bin";
	mkdir_p(bin.c_str(), 0755);
	for (const char* c : {"iptables", "tc", "startservice", "delpppoeconnected"})
		write_file_mode((bin + "/" + c).c_str(), "#!/bin/sh\n", 0755);
	// Writes one line per call with a "|" after each argument, so an argument that is empty or has
	// a blank in it can still be told apart.
	write_file_mode((bin + "/addpppoetime").c_str(),
	                "#!/bin/sh\nprintf '%s|' \"$@\" >> " + fx.dir() + "/calls\necho >> " + fx.dir() +
	                        "/calls\n",
	                0755);
	std::string cmd = "env PATH=" + bin + ":/usr/bin:/bin " + env + " sh " + script + " ppp3";
	return std::system(cmd.c_str());
}

// A peer's totals are found and replaced by its whole name: "bob" leaves "bobby" alone, and a
// name that would be a pattern or a command matches nothing but itself.
TEST(Pptpd, LinkDownAddsToTheRightPeer)
{
	// Starting the server is what writes the ip-down script that is run below.
	Fixture fx;
	pptp_settings();
	start_pptpd();
	struct Case {
		const char* peer;
		const char* expected;
	};
	// For bob the link adds 60 seconds, 2048/1024 = 2 sent and 3072/1024 = 3 received to 10, 1 and
	// 2, which gives "bob 70 3 5". The changed row moves to the end. A peer without a row starts
	// from zero, as carol's "60 2 3" shows.
	const char* const before = "bob 10 1 2\nbobby 20 3 4\n";
	for (const Case& c : {Case{"bob", "bobby 20 3 4\nbob 70 3 5\n"},
	                      Case{"carol", "bob 10 1 2\nbobby 20 3 4\ncarol 60 2 3\n"},
	                      Case{".*", "bob 10 1 2\nbobby 20 3 4\n.* 60 2 3\n"},
	                      Case{"x/;e touch /tmp/pwned;/",
	                           "bob 10 1 2\nbobby 20 3 4\nx/;e touch /tmp/pwned;/ 60 2 3\n"}}) {
		// Each round starts from the same table, so the expected texts do not depend on the order
		// of the cases.
		ASSERT_EQ(write_file_mode("/tmp/pptp_peer.db", before, 0644), 0);
		// The single quotes keep the test's own shell from acting on the name, so that only the
		// script's handling of it is tried.
		std::string env = std::string("PEERNAME='") + c.peer +
		                  "' PPPD_PID=77 CONNECT_TIME=60 BYTES_SENT=2048 BYTES_RCVD=3072";
		EXPECT_EQ(run_script(fx, "/tmp/pptpd/ip-down", env), 0) << c.peer;
		EXPECT_EQ(Fixture::file("/tmp/pptp_peer.db"), c.expected) << c.peer;
		EXPECT_FALSE(Fixture::exists("/tmp/pwned"));
	}
}

// --- PPPoE server ---------------------------------------------------------------------------

void pppoe_settings(Settings more = {})
{
	// A set of values with which the PPPoE server starts on the LAN bridge, with local users and a
	// WAN that is not pppoe.
	set_all({{"pppoeserver_enabled", "1"},
	         {"pppoeserver_interface", "br0"},
	         {"lan_ipaddr", "192.168.1.1"},
	         {"pppoeserver_sessionlimit", "2"},
	         {"pppoeserver_clcount", "10"},
	         {"pppoeserver_pool", "10.10.0.10"},
	         {"pppoeserver_mtu", "1492"},
	         {"pppoeserver_mru", "1492"},
	         {"pppoeserver_lcpechoint", "10"},
	         {"pppoeserver_lcpechofail", "5"},
	         {"pppoeserver_idle", "0"},
	         {"wan_proto", "dhcp"},
	         {"wan_dns", "9.9.9.9"}},
	        more);
}

// Builds the expected options file: the compression and mppe lines come first, then a fixed block,
// then the link lines and the tail. The block has the mtu, mru, echo and idle values of
// pppoe_settings written in, so a test that changes one of those cannot use it as it is.
std::string pppoe_options(const char* compression, const char* mppe, const char* link, const char* tail)
{
	return std::string(compression) + mppe +
	       "auth\nrefuse-eap\nrefuse-pap\nrefuse-chap\nrefuse-mschap\nrequire-mschap-v2\nnopcomp\n"
	       "default-mru\nmtu 1492\nmru 1492\ndefault-asyncmap\nnoipdefault\ndefaultroute\n"
	       "netmask 255.255.255.255\nip-up-script /tmp/pppoeserver/ip-up.sh\n"
	       "ip-down-script /tmp/pppoeserver/ip-down.sh\nlcp-echo-adaptive\nlcp-echo-interval 10\n"
	       "lcp-echo-failure 5\nlcp-echo-adaptive\nidle 0\n" +
	       link + tail;
}

// Rows in pppoe_peer.db are time, sent, received and name, separated by two tabs. The name is
// taken from the environment and compared with the fourth field as a whole. The three variables
// are emptied first so that nothing inherited is counted, and an empty one counts as 0 in the
// sums, which covers a new peer. %.0f prints totals above 32 bits in full.
const char* const kPppoeDownHead =
        "#!/bin/sh\ndelpppoeconnected \"$PPPD_PID\" \"$PEERNAME\"\nCONTIME=; SENT=; RCVD=\n"
        "eval \"$(awk -F '\\t\\t' '$4 == ENVIRON[\"PEERNAME\"] { printf \"CONTIME=%.0f; SENT=%.0f; "
        "RCVD=%.0f\\n\", $1, $2, $3; exit }' /tmp/pppoe_peer.db 2>/dev/null)\"\n"
        "CONTIME=$((CONTIME+CONNECT_TIME))\nSENT=$((SENT+BYTES_SENT))\nRCVD=$((RCVD+BYTES_RCVD))\n"
        "addpppoetime \"$PEERNAME\" \"$CONTIME\" \"$SENT\" \"$RCVD\"\n";

TEST(PppoeServer, LocalUsersFilesAndLaunch)
{
	Fixture fx;
	// A user entry is name, password, address and "on". The list mixes ":" and ">" as separators,
	// and has one user switched off and one whose last field was never written.
	pppoe_settings({{"filter", "on"},
	                {"wan_wins", "192.168.1.4"},
	                {"pppoeserver_chaps", "alice:pw:0.0.0.0:on bob:x#y\"z:10.10.0.9:on "
	                                      "carl:z:0.0.0.0:off dave:pw:0.0.0.0 erin>pw>10.10.0.8>on"}});
	start_pppoeserver();
	EXPECT_EQ(Fixture::file("/tmp/pppoeserver/pppoe-server-options"),
	          pppoe_options("nobsdcomp\nnodeflate\nnolzs\nnomppc\n", "nomppe\n", "proxyarp\nktune\n",
	                        "ms-wins 192.168.1.4\nms-dns 9.9.9.9\n"
	                        "chap-secrets /tmp/pppoeserver/chap-secrets\n"));
	EXPECT_EQ(Fixture::file("/tmp/pppoeserver/chap-secrets"),
	          "alice * pw *\nbob * \"x#y\\\"z\" 10.10.0.9\nerin * pw 10.10.0.8\n");
	// The file holds passwords in plain text; its directory is closed to others as well.
	EXPECT_EQ(Fixture::file_mode("/tmp/pppoeserver/chap-secrets"), 0600);
	EXPECT_EQ(Fixture::file_mode("/tmp/pppoeserver"), 0700);
	EXPECT_EQ(Fixture::file("/tmp/pppoeserver/ip-up.sh"),
	          "#!/bin/sh\niptables -I INPUT -i \"$1\" -j ACCEPT\n"
	          "addpppoeconnected \"$PPPD_PID\" \"$1\" \"$5\" \"$PEERNAME\"\n");
	EXPECT_EQ(Fixture::file("/tmp/pppoeserver/ip-down.sh"),
	          std::string(kPppoeDownHead) + "iptables -D INPUT -i \"$1\" -j ACCEPT\n");
	EXPECT_EQ(Fixture::file_mode("/tmp/pppoeserver/ip-up.sh"), 0700);
	// These switches were not set before; the start writes them back as "0".
	for (const char* k : {"pppoeserver_bsdcomp", "pppoeserver_encryption", "pppoeradius_enabled"})
		EXPECT_EQ(nvram_safe_get(k), "0") << k;
	auto rec = fx.recorded();
	// The totals kept under /jffs are copied to /tmp, where the link-down script looks for them.
	EXPECT_THAT(rec, Contains("/bin/cp /jffs/etc/pppoeserver/pppoe_peer.db /tmp/"));
	EXPECT_THAT(rec, Contains("/usr/sbin/iptables -I FORWARD -i ppp+ -j ACCEPT"));
	EXPECT_THAT(rec, Contains("/usr/sbin/iptables -I FORWARD -o ppp+ -j ACCEPT"));
	EXPECT_EQ(rec.back(), "pppoe-server -k -I br0 -L 192.168.1.1 -i -x 2 -N 10 -R 10.10.0.10 "
	                      "-X /var/run/pppoeserver.pid -O /tmp/pppoeserver/pppoe-server-options");

	// No server running: the passwords go, the rest stays and nothing is copied.
	fx.clear_records();
	stop_pppoeserver();
	EXPECT_FALSE(Fixture::exists("/tmp/pppoeserver/chap-secrets"));
	EXPECT_TRUE(Fixture::exists("/tmp/pppoeserver/ip-up.sh"));
	EXPECT_TRUE(fx.recorded().empty());
}

TEST(PppoeServer, RadiusFilesWithAndWithoutBackup)
{
	Fixture fx;
	// Changes three things against the test above: RADIUS with a backup server, an interface other
	// than the LAN bridge, and a WAN that itself uses pppoe.
	pppoe_settings({{"pppoeradius_enabled", "1"},
	                {"wan_proto", "pppoe"},
	                {"pppoeserver_encryption", "1"},
	                {"pppoeserver_deflate", "1"},
	                {"pppoeserver_lzs", "1"},
	                {"pppoeserver_interface", "eth2"},
	                {"eth2_ipaddr", "10.10.0.1"},
	                {"pppoeserver_authserverip", "10.0.0.5"},
	                {"pppoeserver_authserverport", "1812"},
	                {"pppoeserver_acctserverport", "1813"},
	                {"pppoeserver_sharedkey", "k1"},
	                {"pppoeserver_authserverip_backup", "10.0.0.6"},
	                {"pppoeserver_authserverport_backup", "1645"},
	                {"pppoeserver_acctserverport_backup", "1646"},
	                {"pppoeserver_sharedkey_backup", "k2"}});
	start_pppoeserver();
	// Compared with the local users' file, encryption now demands 128 bit keys, two compressors
	// are on, and the link lines are "noktune" without proxyarp. The RADIUS plugins take the place
	// of the chap-secrets line.
	EXPECT_EQ(Fixture::file("/tmp/pppoeserver/pppoe-server-options"),
	          pppoe_options("nobsdcomp\ndeflate 12\nlzs\nnomppc\n", "require-mppe-128\n", "noktune\n",
	                        "ms-dns 9.9.9.9\nlogin\nplugin radius.so\nplugin radattr.so\n"
	                        "radius-config-file /tmp/pppoeserver/radius/radiusclient.conf\n"));
	// Kept apart from the server lines because the same head is expected again once the backup is
	// switched off.
	const std::string head =
	        "auth_order\tradius\nlogin_tries\t4\nlogin_timeout\t60\nnologin\t/etc/nologin\n"
	        "issue\t/etc/issue\nservers\t/tmp/pppoeserver/radius/servers\n"
	        "dictionary\t/etc/dictionary\nlogin_radius\t/usr/local/sbin/login.radius\n"
	        "seqfile\t/var/run/radius.seq\nmapfile\t/etc/port-id-map\ndefault_realm\n"
	        "radius_timeout\t10\nradius_retries\t3\nlogin_local\t/bin/login\n";
	// The backup goes on the same line behind a comma, each address with a port of its own.
	EXPECT_EQ(
	        Fixture::file("/tmp/pppoeserver/radius/radiusclient.conf"),
	        head + "authserver 10.0.0.5:1812, 10.0.0.6:1645\nacctserver 10.0.0.5:1813, 10.0.0.6:1646\n");
	EXPECT_EQ(Fixture::file("/tmp/pppoeserver/radius/servers"), "10.0.0.5 k1\n10.0.0.6 k2\n");
	// The file holds the shared keys.
	EXPECT_EQ(Fixture::file_mode("/tmp/pppoeserver/radius/servers"), 0600);
	EXPECT_EQ(Fixture::file_mode("/tmp/pppoeserver/radius"), 0700);
	// The users are known to the RADIUS server, so no local password file is written.
	EXPECT_FALSE(Fixture::exists("/tmp/pppoeserver/chap-secrets"));
	EXPECT_EQ(Fixture::file("/tmp/pppoeserver/ip-up.sh"),
	          std::string("#!/bin/sh\niptables -I FORWARD -i \"$1\" -j ACCEPT\n"
	                      "iptables -I FORWARD -o \"$1\" -j ACCEPT\n"
	                      "addpppoeconnected \"$PPPD_PID\" \"$1\" \"$5\" \"$PEERNAME\"\n") +
	                  kSpeedLimits);
	EXPECT_EQ(Fixture::file("/tmp/pppoeserver/ip-down.sh"),
	          std::string(kPppoeDownHead) +
	                  "iptables -D FORWARD -i \"$1\" -j ACCEPT\niptables -D FORWARD -o \"$1\" -j ACCEPT\n"
	                  "tc qdisc del root dev \"$1\"\ntc qdisc del dev \"$1\" ingress\n");
	auto rec = fx.recorded();
	// ppp+ matches every ppp link, and here that would include the WAN's own. The forwarding rules
	// therefore name the single link and stand in the ip-up and ip-down scripts.
	EXPECT_THAT(rec, Not(Contains(HasSubstr("ppp+"))));
	// For eth2 the address after -L is read from eth2_ipaddr, not from lan_ipaddr.
	EXPECT_EQ(rec.back(), "pppoe-server -k -I eth2 -L 10.10.0.1 -i -x 2 -N 10 -R 10.10.0.10 "
	                      "-X /var/run/pppoeserver.pid -O /tmp/pppoeserver/pppoe-server-options");

	nvram_set("pppoeserver_authserverip_backup", "0.0.0.0");
	start_pppoeserver();
	EXPECT_EQ(Fixture::file("/tmp/pppoeserver/radius/radiusclient.conf"),
	          head + "authserver 10.0.0.5:1812\nacctserver 10.0.0.5:1813\n");
	EXPECT_EQ(Fixture::file("/tmp/pppoeserver/radius/servers"), "10.0.0.5 k1\n0.0.0.0 k2\n");
}

TEST(PppoeServer, NotStartedOnBadLaunchValuesOrWhenOff)
{
	// One value is spoiled per round. The interface would be read as an option, the pool would
	// bring a second argument along, and the session limit is negative.
	for (const auto& [key, value] :
	     std::vector<std::pair<const char*, const char*>>{{"pppoeserver_enabled", "0"},
	                                                      {"pppoeserver_interface", "-O/tmp/x"},
	                                                      {"pppoeserver_pool", "10.0.0.1 -O /tmp/x"},
	                                                      {"pppoeserver_sessionlimit", "-9"}}) {
		Fixture fx;
		pppoe_settings({{key, value}});
		start_pppoeserver();
		EXPECT_THAT(fx.recorded(), Not(Contains(HasSubstr("pppoe-server")))) << key;
		// The check comes before the files: a refused start leaves no options file behind.
		EXPECT_FALSE(Fixture::exists("/tmp/pppoeserver/pppoe-server-options")) << key;
	}
}

// The link-down script reads the peer's own totals only (by the whole name) and hands the
// sums to addpppoetime.
TEST(PppoeServer, LinkDownSumsThePeersOwnTotals)
{
	Fixture fx;
	pppoe_settings();
	start_pppoeserver();
	// bobby comes first and contains bob's name, so a search by part of the name would pick the
	// wrong row. His sent total does not fit in 32 bits.
	ASSERT_EQ(write_file_mode("/tmp/pppoe_peer.db",
	                          "100\t\t5000000000\t\t7\t\tbobby\n10\t\t1\t\t2\t\tbob\n", 0644),
	          0);
	// bob's sums are 10+60, 1+1000 and 2+2000. carol has no row, so her arguments are just this
	// link's own figures.
	for (const auto& [peer, expected] : std::vector<std::pair<const char*, const char*>>{
	             {"bob", "bob|70|1001|2002|\n"}, {"carol", "carol|60|1000|2000|\n"}}) {
		// The stub appends to this file, so the previous peer's call has to be removed.
		unlink((fx.dir() + "/calls").c_str());
		std::string env = std::string("PEERNAME=") + peer +
		                  " PPPD_PID=5 CONNECT_TIME=60 BYTES_SENT=1000 BYTES_RCVD=2000";
		EXPECT_EQ(run_script(fx, "/tmp/pppoeserver/ip-down.sh", env), 0);
		EXPECT_EQ(Fixture::file(fx.dir() + "/calls"), expected) << peer;
	}
}

// --- the PPPoE server's lists -----------------------------------------------------------------

int call(int (*fn)(int, char**), std::vector<std::string> args)
{
	// The arguments are held by value because argv needs writable strings. The closing null
	// pointer is not counted in argc, as for a real main. The first word, "x" in the tests, takes
	// the place of the program's name.
	std::vector<char*> argv;
	for (auto& a : args)
		argv.push_back(a.data());
	argv.push_back(nullptr);
	return fn(static_cast<int>(args.size()), argv.data());
}

TEST(PppoeLists, ExactFieldsAreReplaced)
{
	// One row is one call on one list file, compared whole before and after.
	struct Case {
		const char* what;
		int (*fn)(int, char**);
		std::vector<std::string> args;
		const char* path;
		const char* before; // nullptr: the file is missing
		const char* after;
	};
	// The fields are process id, link, address and name. The id 123 of the first row is also part
	// of the second row's address, so removing by a search in the text would take bob's row too.
	const char* const connected = "123\tppp0\t10.0.0.5\talice\n45\tppp1\t10.0.0.123\tbob\n";
	// The fields are time, sent, received and name with two tabs between them. bob is the
	// beginning of bobby, so names have to be compared whole.
	const char* const totals = "1\t\t2\t\t3\t\tbob\n4\t\t5\t\t6\t\tbobby\n";
	// main_delpppoeconnected works on two lists: in pppoe_connected it removes by process id, in
	// pppoe_uptime every row with the peer's name, here two. main_addpppoetime drops the peer's
	// old row and appends the new one, so a replaced peer moves to the end. A tab or line break in
	// an argument would shift the fields or start a row, so such a call is refused.
	const Case cases[] = {
	        {"append to a missing list",
	         main_addpppoeconnected,
	         {"x", "7", "ppp2", "10.0.0.7", "carol"},
	         "/tmp/pppoe_connected",
	         nullptr,
	         "7\tppp2\t10.0.0.7\tcarol\n"},
	        {"append",
	         main_addpppoeconnected,
	         {"x", "7", "ppp2", "10.0.0.7", "a b"},
	         "/tmp/pppoe_connected",
	         connected,
	         "123\tppp0\t10.0.0.5\talice\n45\tppp1\t10.0.0.123\tbob\n7\tppp2\t10.0.0.7\ta b\n"},
	        {"pid 123 leaves an address with 123 alone",
	         main_delpppoeconnected,
	         {"x", "123", "alice"},
	         "/tmp/pppoe_connected",
	         connected,
	         "45\tppp1\t10.0.0.123\tbob\n"},
	        {"pid 12 removes nothing",
	         main_delpppoeconnected,
	         {"x", "12", "alice"},
	         "/tmp/pppoe_connected",
	         connected,
	         connected},
	        {"the peer's uptime lines",
	         main_delpppoeconnected,
	         {"x", "1", "bob"},
	         "/tmp/pppoe_uptime",
	         "100\tbob\n200\tbobby\n300\tbob\n",
	         "200\tbobby\n"},
	        {"bob replaced, bobby kept",
	         main_addpppoetime,
	         {"x", "bob", "10", "20", "30"},
	         "/tmp/pppoe_peer.db",
	         totals,
	         "4\t\t5\t\t6\t\tbobby\n10\t\t20\t\t30\t\tbob\n"},
	        {"a new peer",
	         main_addpppoetime,
	         {"x", "bo", "1", "1", "1"},
	         "/tmp/pppoe_peer.db",
	         totals,
	         "1\t\t2\t\t3\t\tbob\n4\t\t5\t\t6\t\tbobby\n1\t\t1\t\t1\t\tbo\n"},
	        {"a pattern is only a name",
	         main_addpppoetime,
	         {"x", ".*", "1", "1", "1"},
	         "/tmp/pppoe_peer.db",
	         totals,
	         "1\t\t2\t\t3\t\tbob\n4\t\t5\t\t6\t\tbobby\n1\t\t1\t\t1\t\t.*\n"},
	        {"a tab in a value changes nothing",
	         main_addpppoetime,
	         {"x", "bob\t\tx", "1", "1", "1"},
	         "/tmp/pppoe_peer.db",
	         totals,
	         totals},
	        {"a newline in a value changes nothing",
	         main_addpppoeconnected,
	         {"x", "1", "ppp0\n2", "a", "b"},
	         "/tmp/pppoe_connected",
	         connected,
	         connected},
	        {"too few arguments",
	         main_addpppoetime,
	         {"x", "bob", "1"},
	         "/tmp/pppoe_peer.db",
	         totals,
	         totals},
	};
	for (const Case& c : cases) {
		Fixture fx;
		if (c.before) {
			ASSERT_EQ(write_file_mode(c.path, c.before, 0644), 0);
		}
		// An unchanged file is taken as a sign that the call was refused.
		bool refused = std::string(c.before ? c.before : "") == c.after;
		int status = call(c.fn, c.args);
		EXPECT_EQ(Fixture::file(c.path), c.after) << c.what;
		// A refused call must return an error. Deleting an id that is not in the list also leaves
		// the file unchanged but counts as success, and that row is recognised by the words
		// "removes nothing" in its description, so they must stay there.
		if (refused && std::string(c.what).find("removes nothing") == std::string::npos)
			EXPECT_NE(status, 0) << c.what;
		else
			EXPECT_EQ(status, 0) << c.what;
	}
}

// Connections coming up and going down at once, each routine in a process of its own: no
// change is lost.
TEST(PppoeLists, ConcurrentCallsLoseNothing)
{
	Fixture fx;
	// More than one process is needed for the updates to overlap. Each does up to seven: one
	// connect, five totals and, for odd numbers, one disconnect.
	constexpr int kProcs = 12;
	ASSERT_EQ(write_file_mode("/tmp/pppoe_peer.db", "", 0644), 0);
	std::vector<pid_t> children;
	for (int i = 0; i < kProcs; i++) {
		pid_t pid = fork();
		ASSERT_GE(pid, 0);
		if (pid == 0) {
			std::string n = std::to_string(i);
			// The child makes no test assertions, as the parent would not see them. It collects
			// the return values with |=, so one failure in the series is enough to show in its
			// exit status.
			int rc = call(main_addpppoeconnected, {"x", n, "ppp" + n, "10.0.0." + n, "user" + n});
			// Each round replaces the totals of the one before, so the time that remains is that
			// of the last round, 4.
			for (int round = 0; round < 5; round++)
				rc |= call(main_addpppoetime,
				           {"x", "user" + n, std::to_string(round), "0", "0"});
			if (i % 2)
				rc |= call(main_delpppoeconnected, {"x", n, "user" + n});
			// _exit ends the child at once. A normal return would go on with the rest of the test
			// in the child and run the fixture's destructor there.
			_exit(rc);
		}
		children.push_back(pid);
	}
	for (pid_t pid : children) {
		int status = 0;
		ASSERT_EQ(waitpid(pid, &status, 0), pid);
		// Both parts are needed: a child killed by a signal has no exit status to look at.
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	}
	std::string connected = Fixture::file("/tmp/pppoe_connected");
	std::string totals = Fixture::file("/tmp/pppoe_peer.db");
	for (int i = 0; i < kProcs; i++) {
		std::string n = std::to_string(i);
		std::string line = n + "\tppp" + n + "\t10.0.0." + n + "\tuser" + n + "\n";
		// Six rows stay, those of the even numbers 0 to 10; the odd ones removed themselves. The
		// text compared runs to the line end, so user1 is not found in the row of user11.
		EXPECT_EQ(connected.find(line) != std::string::npos, i % 2 == 0) << line;
		EXPECT_THAT(totals, HasSubstr("4\t\t0\t\t0\t\tuser" + n + "\n"));
		// A row with 3 would mean that the last round was added without the one before being
		// removed.
		EXPECT_THAT(totals, Not(HasSubstr("3\t\t0\t\t0\t\tuser" + n + "\n")));
	}
	// One row per user: together with the checks above this excludes both lost and doubled rows.
	EXPECT_EQ(std::count(totals.begin(), totals.end(), '\n'), kProcs);
}

} // namespace
