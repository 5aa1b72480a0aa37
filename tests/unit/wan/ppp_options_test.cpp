// PPP option and secrets files in record mode: whole files for a table of configurations, and
// values that would not stay one pppd word.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"
#include "platform/store/nvram.h"
#include "wan/wan.h"

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr const char* kPppoe = "/tmp/ppp/options.pppoe";
constexpr const char* kPptp = "/tmp/ppp/options.pptp";

// One PPPoE case. file is the whole expected text, compared byte for byte, so the order of the
// options and even the empty line count.
struct OptionsCase {
	const char* name;
	std::vector<std::pair<std::string, std::string>> settings;
	PppoeVariant variant;
	const char* file;
};

void apply(const std::vector<std::pair<std::string, std::string>>& settings)
{
	for (const auto& [k, v] : settings)
		nvram_set(k, v);
}

} // namespace

TEST(PppoeOptions, WholeFiles)
{
	// Without a service, the line after the plugin stays empty. An MRU of 0 writes no mru line,
	// while wan_mtu 1492 gives both mtu and mru. Dial on demand turns ppp_idletime 5, in minutes,
	// into idle 300, drops persist and moves the LCP echo from 3 and 20 to 600 and 10; the dual
	// variant ignores ppp_demand. In the last case a quote becomes \' and a backslash becomes \\,
	// while the MTU keeps only its leading digits, 1400.
	const OptionsCase cases[] = {
	        {"no service, own MTU without MRU",
	         {{"mtu_enable", "0"}, {"pppoe_ppp_mtu", "1480"}, {"pppoe_ppp_mru", "0"}},
	         PppoeVariant::wan,
	         "plugin /usr/lib/rp-pppoe.so\n\nnic-ixp1\nnoccp\nnomppc\nnoipdefault\nnoauth\n"
	         "defaultroute\nnoaccomp\nnobsdcomp\nnodeflate\nnopcomp\nnomppe\nusepeerdns\n"
	         "user 'joe'\npassword 'secret'\ndefault-asyncmap\nmtu 1480\npersist\n"
	         "lcp-echo-interval 3\nlcp-echo-failure 20\nlcp-echo-adaptive\n"},
	        {"demand with service, WAN MTU, compression, MPPE, multilink, debug, IPv6",
	         {{"ppp_demand", "1"},
	          {"ppp_idletime", "5"},
	          {"pppoe_service", "fast lane"},
	          {"mtu_enable", "1"},
	          {"wan_mtu", "1492"},
	          {"ppp_compression", "1"},
	          {"ppp_mppe", "require-mppe-128"},
	          {"ppp_mlppp", "1"},
	          {"ppp_asyncmap", "1"},
	          {"ppp_debug", "1"},
	          {"ipv6_enable", "1"}},
	         PppoeVariant::wan,
	         "connect true\nplugin /usr/lib/rp-pppoe.so\n rp_pppoe_service 'fast lane'\nnic-ixp1\n"
	         "mppc\nnoipdefault\nnoauth\ndefaultroute\nnoaccomp\nnobsdcomp\nnodeflate\nnopcomp\n"
	         "require-mppe-128\nmp\nusepeerdns\nuser 'joe'\npassword 'secret'\nasyncmap 0\n"
	         "mtu 1492\nmru 1492\ndebug\ndemand\nidle 300\n10.112.112.112:10.112.112.113\n"
	         "lcp-echo-interval 600\nlcp-echo-failure 10\nlcp-echo-adaptive\nipcp-accept-remote\n"
	         "ipcp-accept-local\nktune\n+ipv6\nipv6 ,::123\n"},
	        {"the dual link is never on demand and has its own IPv6 line",
	         {{"ppp_demand", "1"}, {"ipv6_enable", "1"}},
	         PppoeVariant::dual,
	         "plugin /usr/lib/rp-pppoe.so\n\nnic-ixp1\nnoccp\nnomppc\nnoipdefault\nnoauth\n"
	         "defaultroute\nnoaccomp\nnobsdcomp\nnodeflate\nnopcomp\nnomppe\nusepeerdns\n"
	         "user 'joe'\npassword 'secret'\ndefault-asyncmap\npersist\nlcp-echo-interval 3\n"
	         "lcp-echo-failure 20\nlcp-echo-adaptive\nipv6 ,\n"},
	        {"quotes and backslashes stay inside their word; the MTU is a number",
	         {{"ppp_username", "o'neil\\x"},
	          {"ppp_passwd", "pa' ip-up-script '/tmp/evil"},
	          {"pppoe_ppp_mtu", "1400 ip-up-script /tmp/evil"}},
	         PppoeVariant::dual,
	         "plugin /usr/lib/rp-pppoe.so\n\nnic-ixp1\nnoccp\nnomppc\nnoipdefault\nnoauth\n"
	         "defaultroute\nnoaccomp\nnobsdcomp\nnodeflate\nnopcomp\nnomppe\nusepeerdns\n"
	         "user 'o\\'neil\\\\x'\npassword 'pa\\' ip-up-script \\'/tmp/evil'\ndefault-asyncmap\n"
	         "mtu 1400\npersist\nlcp-echo-interval 3\nlcp-echo-failure 20\nlcp-echo-adaptive\n"},
	};
	for (const auto& c : cases) {
		Fixture fx({{"ppp_username", "joe"}, {"ppp_passwd", "secret"}});
		apply(c.settings);
		EXPECT_EQ(write_pppoe_options("ixp1", c.variant), 0) << c.name;
		EXPECT_EQ(fx.file(kPppoe), c.file) << c.name;
		// The file holds the password in plain text, so only its owner may read or write it.
		EXPECT_EQ(fx.file_mode(kPppoe), 0600) << c.name;
	}
}

// Quotes can be escaped, but a newline or carriage return makes the writer return -1. Written as
// it stands, the first password would close its quoted word, start an option line of its own and
// comment out the closing quote.
TEST(PppoeOptions, RefusedValuesWriteNothing)
{
	const std::vector<std::pair<std::string, std::string>> cases[] = {
	        {{"ppp_passwd", "x'\nip-up-script /tmp/evil\n#"}},
	        {{"ppp_username", "joe\r"}},
	        {{"pppoe_service", "svc\nip-up-script /tmp/evil"}},
	};
	for (const auto& settings : cases) {
		Fixture fx({{"ppp_username", "joe"}, {"ppp_passwd", "secret"}});
		apply(settings);
		EXPECT_EQ(write_pppoe_options("ixp1", PppoeVariant::wan), -1);
		EXPECT_FALSE(fx.exists(kPppoe));
		EXPECT_THAT(fx.logged(), Contains(HasSubstr("holds a control character: no link")));
	}
	// The port name is written without quotes, as in nic-ixp1, so a space would start a second
	// word. The last name has 21 characters; Linux allows 15 for an interface.
	for (const char* nic : {"-ixp1", "ixp1 ip-up-script", "../x", "averyveryverylongname"}) {
		Fixture fx;
		EXPECT_EQ(write_pppoe_options(nic, PppoeVariant::wan), -1) << nic;
		EXPECT_FALSE(fx.exists(kPppoe)) << nic;
	}
}

TEST(PptpOptions, WholeFiles)
{
	// In the first case pptp_reorder 0 adds --nobuffer, pptp_synchronous 1 adds both --sync for
	// pptp and sync for pppd, and pptp_encrypt 0 replaces the mppe line with nomppe and noccp. In
	// the second, ppp_idletime 2 becomes idle 120, and wan_mtu 1400 sets mtu without an mru line.
	const struct {
		std::vector<std::pair<std::string, std::string>> settings;
		const char* file;
		bool redial;
	} cases[] = {
	        {{{"pptp_reorder", "0"}, {"pptp_synchronous", "1"}, {"pptp_encrypt", "0"}},
	         "defaultroute\nusepeerdns\n"
	         "pty 'pptp vpn.example.net --localbind 192.0.2.10 --nolaunchpppd --nobuffer --sync'\n"
	         "sync\nuser 'joe'\nnomppe\nnoccp\ndefault-asyncmap\nnopcomp\nnoaccomp\nnovj\nnobsdcomp\n"
	         "nodeflate\nlcp-echo-failure 20\nlcp-echo-interval 3\nlcp-echo-adaptive\nnoipdefault\n"
	         "lock\nnoauth\n",
	         true},
	        {{{"mtu_enable", "1"},
	          {"wan_mtu", "1400"},
	          {"ppp_demand", "1"},
	          {"ppp_idletime", "2"},
	          {"pptp_extraoptions", "refuse-eap\n"}},
	         "defaultroute\nusepeerdns\n"
	         "pty 'pptp vpn.example.net --localbind 192.0.2.10 --nolaunchpppd'\nuser 'joe'\n"
	         "mtu 1400\nidle 120\ndemand\npersist\n10.64.64.64:10.112.112.112\nipcp-accept-remote\n"
	         "ipcp-accept-local\nconnect true\nnoipdefault\nktune\nmppe required,stateless\n"
	         "default-asyncmap\nnopcomp\nnoaccomp\nnovj\nnobsdcomp\nnodeflate\nlcp-echo-failure 20\n"
	         "lcp-echo-interval 3\nlcp-echo-adaptive\nnoipdefault\nlock\nnoauth\nrefuse-eap\n",
	         false},
	};
	for (const auto& c : cases) {
		// wan_ipaddr ends up after --localbind. The redial period is set for both cases, so its
		// absence from the second record comes from dial on demand.
		Fixture fx({{"wan_ipaddr", "192.0.2.10"}, {"ppp_redialperiod", "30"}});
		apply(c.settings);
		EXPECT_EQ(write_pptp_options("vpn.example.net", "joe"), 0);
		EXPECT_EQ(fx.file(kPptp), c.file);
		// Without dial on demand the redial daemon brings a dropped tunnel back.
		auto rec = fx.recorded();
		EXPECT_EQ(std::count(rec.begin(), rec.end(), "/tmp/ppp/redial 30"), c.redial ? 1 : 0);
	}
}

TEST(PptpOptions, ServerMustBeAHostNameForThePtyShellLine)
{
	for (const char* server : {"vpn.example.net;reboot", "a b", "$(id)", "-x", "", "x'y"}) {
		Fixture fx({{"wan_ipaddr", "192.0.2.10"}});
		EXPECT_EQ(write_pptp_options(server, "joe"), -1) << server;
		EXPECT_FALSE(fx.exists(kPptp)) << server;
		EXPECT_THAT(fx.recorded(), Not(Contains(HasSubstr("redial"))));
	}
}

// The local address goes into the shell's pty line only as an address; without one the link
// still comes up, bound to no address in particular.
TEST(PptpOptions, LocalBindOnlyWithAnAddress)
{
	const std::pair<const char*, const char*> cases[] = {
	        {"192.0.2.10", "pty 'pptp vpn.example.net --localbind 192.0.2.10 --nolaunchpppd'"},
	        {"", "pty 'pptp vpn.example.net --nolaunchpppd'"},
	        {"192.0.2.10;reboot", "pty 'pptp vpn.example.net --nolaunchpppd'"},
	};
	for (const auto& [ip, line] : cases) {
		Fixture fx({{"wan_ipaddr", ip}});
		EXPECT_EQ(write_pptp_options("vpn.example.net", "joe"), 0) << ip;
		EXPECT_THAT(fx.file(kPptp), HasSubstr(std::string("\n") + line + "\n")) << ip;
		EXPECT_THAT(fx.file(kPptp), Not(HasSubstr("reboot")));
	}
}

// A line holds client, server, secret and address, with * for any server or address. These files
// use double quotes, so the double quote and the backslash in se"cr\et each get a backslash in
// front.
TEST(PppSecrets, BothFilesPrivateWithQuotedWords)
{
	Fixture fx;
	ASSERT_EQ(write_ppp_secrets("joe", "se\"cr\\et"), 0);
	for (const char* path : {"/tmp/ppp/pap-secrets", "/tmp/ppp/chap-secrets"}) {
		EXPECT_EQ(fx.file(path), "\"joe\" * \"se\\\"cr\\\\et\" *\n");
		EXPECT_EQ(fx.file_mode(path), 0600);
	}
}

// A line end in the user or password would add a secret line of its own.
TEST(PppSecrets, ControlCharactersWriteNoFile)
{
	const std::pair<const char*, const char*> cases[] = {
	        {"joe", "pw\"\nevil * \"x\" *"}, {"joe\r", "pw"}, {"joe", "p\tw"}};
	for (const auto& [user, password] : cases) {
		Fixture fx;
		EXPECT_EQ(write_ppp_secrets(user, password), -1);
		EXPECT_FALSE(fx.exists("/tmp/ppp/pap-secrets"));
		EXPECT_FALSE(fx.exists("/tmp/ppp/chap-secrets"));
	}
}
