// The OpenVPN server's and client's files for a table of modes, compared whole with
// tests/unit/services/golden/openvpn/<case>.{conf,route-up.sh,route-down.sh} (the validator
// feeds them to the real openvpn, busybox sh -n and shellcheck; UPDATE_GOLDEN=1 rewrites them),
// the checks on values that reach them, the launch lines, the policy rules and the stops.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "fixture.h"
#include "platform/store/nvram.h"
#include "platform/system/proc.h"
#include "service_testing.h"
#include "services/services.h"
#include "wan/wan.h"

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// flush_policy_routes deletes rules until ip finds none: in record mode the first delete fails.
constexpr const char* kRuleDeleteFails = "ip rule delete from 0/0 to 0/0 table 10 2\n";

// Sets values over those already there and removes none, so the tests below apply a base first and
// then what differs from it.
void apply(const Settings& s) { apply_settings(s); }

void expect_golden(const std::string& name, const std::string& got)
{
	expect_golden_file("openvpn/" + name, got);
}

const Settings kServerBase = {
        {"openvpn_enable", "1"},
        {"openvpn_switch", "1"},
        {"openvpn_port", "1194"},
        {"openvpn_proto", "udp"},
        {"openvpn_tuntap", "tun"},
        {"openvpn_net", "10.8.0.0"},
        {"openvpn_tunmask", "255.255.255.0"},
        {"openvpn_auth", "SHA256"},
        {"openvpn_cipher", "AES-256-CBC"},
        {"openvpn_dc1", "AES-256-GCM"},
        {"openvpn_lzo", "off"},
        {"openvpn_scramble", "off"},
        {"openvpn_tlscip", "0"},
        {"openvpn_dupcn", "0"},
        {"openvpn_proxy", "0"},
        {"openvpn_dh_btn", "0"},
        {"openvpn_ca", "CA"},
        {"openvpn_crt", "CRT"},
        {"openvpn_key", "KEY"},
        {"openvpn_dh", "DH"},
        {"lan_ipaddr", "192.168.1.1"},
        {"lan_netmask", "255.255.255.0"},
};

// The name is the stem of three golden files, one for the configuration and one for each route
// script.
struct Case {
	const char* name;
	Settings settings;
};

// Some rows set a value that their mode has to ignore: server_tap_tcp asks for fragments, which
// OpenVPN supports over UDP only, and server_tap_proxy asks for the DHCP drop although its clients
// need the LAN's DHCP server. Taking such values out would leave those rules untested.
const Case kServerCases[] = {
        // Routed, UDP: fragments, pushed LAN route, every tunnel firewall rule, shaping.
        {"server_tun_udp",
         {{"openvpn_dc2", ""},
          {"openvpn_dc3", "AES-128-GCM"},
          {"openvpn_tlsauth", "TA"},
          {"openvpn_crl", "CRL"},
          {"openvpn_lzo", "compress lz4-v2"},
          {"openvpn_redirgate", "2"},
          {"lan_ipaddr", "10.1.2.3"},
          {"lan_netmask", "255.255.0.0"},
          {"openvpn_cl2cl", "1"},
          {"openvpn_mtu", "1500"},
          {"openvpn_fragment", "1400"},
          {"openvpn_mssfix", "1"},
          {"openvpn_allowcnwan", "1"},
          {"openvpn_allowcnlan", "1"},
          {"openvpn_fw", "1"},
          {"openvpn_mit", "1"},
          {"wshaper_enable", "1"},
          {"openvpn_config", "push \"dhcp-option DNS 10.8.0.1\""}}},
        // Bridged over TCP with its own pool: no fragments, tls-crypt, elliptic curves, the
        // multicast and DHCP drops; duplicate names allowed.
        {"server_tap_tcp",
         {{"openvpn_proto", "tcp-server"},
          {"openvpn_tuntap", "tap"},
          {"openvpn_gateway", "192.168.1.1"},
          {"openvpn_mask", "255.255.255.0"},
          {"openvpn_startip", "192.168.1.200"},
          {"openvpn_endip", "192.168.1.220"},
          {"openvpn_fragment", "1400"},
          {"openvpn_tlsauth", "TA"},
          {"openvpn_tls_btn", "1"},
          {"openvpn_dh_btn", "1"},
          {"openvpn_lzo", "adaptive"},
          {"openvpn_redirgate", "1"},
          {"openvpn_dupcn", "1"},
          {"openvpn_blockmulticast", "1"},
          {"openvpn_dhcpbl", "1"},
          {"openvpn_allowcnwan", "1"}}},
        // Bridged, addresses from the LAN's DHCP server: no pool file, no DHCP drop.
        {"server_tap_proxy",
         {{"openvpn_tuntap", "tap"},
          {"openvpn_proxy", "1"},
          {"openvpn_redirgate", "1"},
          {"openvpn_dhcpbl", "1"}}},
        // A static key wins over the certificates; without the switch only the key lines and the
        // administrator's text.
        {"server_static_key",
         {{"openvpn_static", "STATIC"},
          {"openvpn_switch", "0"},
          {"openvpn_config", "dev tun2\nifconfig 10.8.0.1 10.8.0.2\ncipher AES-256-CBC"}}},
        {"server_pkcs12", {{"openvpn_pkcs12", "P12"}, {"openvpn_proto", "udp6"}}},
};

// The WAN values come back in the expected commands: the kill switch drops on ixp1, and table 10
// leads to 10.99.0.1. With openvpncl_spbr at "0" there is no policy routing until a case asks for
// it.
const Settings kClientBase = {
        {"openvpncl_enable", "1"},
        {"openvpncl_tuntap", "tun"},
        {"openvpncl_proto", "udp"},
        {"openvpncl_remoteip", "10.99.0.1"},
        {"openvpncl_remoteport", "1194"},
        {"openvpncl_ca", "CA"},
        {"openvpncl_client", "CRT"},
        {"openvpncl_key", "KEY"},
        {"openvpncl_lzo", "off"},
        {"openvpncl_scramble", "off"},
        {"openvpncl_tlscip", "0"},
        {"openvpncl_auth", "SHA256"},
        {"openvpncl_cipher", "AES-256-CBC"},
        {"openvpncl_dc1", "AES-256-GCM"},
        {"openvpncl_spbr", "0"},
        {"wan_proto", "dhcp"},
        {"wan_ifname", "ixp1"},
        {"wan_gateway", "10.99.0.1"},
};

// openvpncl_spbr gives the list its meaning: "1" sends the listed sources into the tunnel, "2"
// sends them around it. The list is text with one rule per line, where "#" starts a comment, so
// the four lines of client_tun_policy hold three rules.
const Case kClientCases[] = {
        // Only the listed sources through the tunnel, kill switch, VPN DNS for them alone.
        {"client_tun_policy",
         {{"openvpncl_route", "192.168.1.100\n# office\n192.168.1.0/24 # office\niif br1"},
          {"openvpncl_spbr", "1"},
          {"openvpncl_killswitch", "1"},
          {"openvpncl_splitdns", "1"},
          {"openvpncl_nat", "1"},
          {"openvpncl_mit", "1"},
          {"openvpncl_fw", "0"},
          {"openvpncl_upauth", "1"},
          {"openvpncl_user", "alice"},
          {"openvpncl_pass", "secret"},
          {"openvpncl_tlsauth", "TA"},
          {"openvpncl_certtype", "1"},
          {"openvpncl_multirem", "1"},
          {"openvpncl_randomsrv", "1"},
          {"openvpncl_remoteip2", "10.99.0.2"},
          {"openvpncl_remoteport2", "1195"},
          {"openvpncl_remoteip3", "10.99.0.3"},
          {"openvpncl_dc3", "AES-128-GCM"},
          {"openvpncl_fragment", "1400"},
          {"openvpncl_mssfix", "1"},
          {"openvpncl_lzo", "compress"}}},
        // The listed sources around the tunnel through the WAN, past the general kill switch;
        // the router is not the gateway.
        {"client_tun_wan_escape",
         {{"openvpncl_route", "192.168.1.100\ndport 443\nfrom 10.0.0.0/8 to 1.2.3.4"},
          {"openvpncl_spbr", "2"},
          {"openvpncl_killswitch", "1"},
          {"openvpncl_splitdns", "1"},
          {"wan_proto", "disabled"},
          {"openvpncl_tls_btn", "1"},
          {"openvpncl_tlsauth", "TA"},
          {"openvpncl_tlscip", "TLS-ECDHE-ECDSA-WITH-AES-256-GCM-SHA384"}}},
        // Bridged tap over TCP with a static key and an address of its own.
        {"client_tap_bridge",
         {{"openvpncl_tuntap", "tap"},
          {"openvpncl_proto", "tcp-client"},
          {"openvpncl_bridge", "1"},
          {"openvpncl_nat", "0"},
          {"openvpncl_ip", "192.168.1.250"},
          {"openvpncl_mask", "255.255.255.0"},
          {"openvpncl_blockmulticast", "1"},
          {"openvpncl_static", "STATIC"},
          {"openvpncl_statickey", "1"},
          {"openvpncl_nobind", "0"},
          {"openvpncl_fragment", "1400"},
          {"openvpncl_config", "ifconfig 192.168.1.250 255.255.255.0"}}},
        {"client_tun_plain", {{"openvpncl_lzo", "adaptive"}, {"openvpncl_config", ""}}},
};

} // namespace

TEST(OpenvpnServer, FilesForATableOfModes)
{
	for (const auto& c : kServerCases) {
		Fixture fx;
		apply(kServerBase);
		// Second, because the later value of a name wins; the other way round kServerBase would
		// undo the case.
		apply(c.settings);
		start_openvpnserver();
		std::string n = c.name;
		expect_golden(n + ".conf", Fixture::file("/tmp/openvpn/openvpn.conf"));
		// The scripts are compared as well, since firewall rules and routes are written there and
		// not in the configuration.
		expect_golden(n + ".route-up.sh", Fixture::file("/tmp/openvpn/route-up.sh"));
		expect_golden(n + ".route-down.sh", Fixture::file("/tmp/openvpn/route-down.sh"));
		EXPECT_EQ(Fixture::file_mode("/tmp/openvpn/openvpn.conf"), 0600u) << n;
		EXPECT_EQ(Fixture::file_mode("/tmp/openvpn/route-up.sh"), 0700u) << n;
		// openvpn_key comes from kServerBase, so the private key file is expected in every row,
		// with a static key or a PKCS#12 bundle too.
		EXPECT_EQ(Fixture::file_mode("/tmp/openvpn/key.pem"), 0600u) << n;
		EXPECT_THAT(fx.recorded(),
		            Contains("/tmp/openvpnserver --config /tmp/openvpn/openvpn.conf --daemon"))
		        << n;
	}
}

TEST(OpenvpnServer, KeyFilesHooksAndLauncher)
{
	// These two settings survive the apply below because kServerBase does not name them.
	Fixture fx(
	        {{"openvpn_clcon", "logger up"}, {"openvpn_ccddef", "push \"route 10.2.0.0 255.255.0.0\""}});
	apply(kServerBase);
	nvram_set("openvpn_switch", "0");
	nvram_set("openvpn_client", "CLIENT-CERT");
	start_openvpnserver();
	// Without the switch the client certificate takes the place of the server's.
	EXPECT_EQ(Fixture::file("/tmp/openvpn/cert.pem"), "CLIENT-CERT");
	EXPECT_EQ(Fixture::file("/tmp/openvpn/ca.crt"), "CA");
	// The administrator's text is set between the interpreter line and a closing line break. With
	// no text for the disconnect the script is still written, with an empty line in place of the
	// commands.
	EXPECT_EQ(Fixture::file("/tmp/openvpn/clcon.sh"), "#!/bin/sh\nlogger up\n");
	EXPECT_EQ(Fixture::file("/tmp/openvpn/cldiscon.sh"), "#!/bin/sh\n\n");
	// Unlike the scripts this file is the setting unchanged: nothing is put before it and no line
	// break is added.
	EXPECT_EQ(Fixture::file("/tmp/openvpn/ccd/DEFAULT"), "push \"route 10.2.0.0 255.255.0.0\"");
	// readlink does not end its result with a zero byte; the zeroed buffer and the size less one
	// make sure that the comparison below finds one.
	char target[64] = {};
	ASSERT_GT(readlink("/tmp/openvpnserver", target, sizeof target - 1), 0);
	// The server runs the same program as the client, but through a link with a name of its own,
	// which is how a stop can look for "openvpnserver" without meeting the client, "openvpn".
	EXPECT_STREQ(target, "/usr/sbin/openvpn");
	EXPECT_THAT(fx.recorded(), Contains("insmod tun"));
}

TEST(OpenvpnServer, OnlyTheRowThatFollowsOnwanStarts)
{
	struct Row {
		const char* onwan;
		int (*op)();
		bool starts;
	};
	// Two entry points share one setting: openvpnserversys starts the server at "0",
	// openvpnserverwan at "1". Each value is tried with both, and an empty value starts neither.
	const Row rows[] = {{"0", start_openvpnserversys, true}, {"1", start_openvpnserversys, false},
	                    {"1", start_openvpnserverwan, true}, {"0", start_openvpnserverwan, false},
	                    {"", start_openvpnserverwan, false}, {"", start_openvpnserversys, false}};
	for (const auto& r : rows) {
		Fixture fx;
		// The check below is whether this file exists, so one left by an earlier start would be
		// taken for a start of this row.
		unlink("/tmp/openvpn/openvpn.conf");
		apply(kServerBase);
		nvram_set("openvpn_onwan", r.onwan);
		r.op();
		EXPECT_EQ(Fixture::exists("/tmp/openvpn/openvpn.conf"), r.starts) << r.onwan;
	}
	Fixture fx({{"openvpn_enable", "0"}});
	start_openvpnserver();
	// A disabled server leaves no command at all in the record, not even the loading of a module.
	EXPECT_TRUE(fx.recorded().empty());
}

// A line break in a value would add directives of its own (an "up" script runs as root).
TEST(Openvpn, ValuesWithALineBreakAreRefused)
{
	Fixture fx;
	apply(kServerBase);
	// A value is refused whole, not cut at the break: "1194" would be a usable port, yet the
	// "port" line must be missing. The cipher shows that a carriage return counts as a break too.
	nvram_set("openvpn_port", "1194\nup /tmp/evil.sh");
	nvram_set("openvpn_cipher", "AES-256-CBC\rscript-security 3");
	start_openvpnserver();
	std::string conf = Fixture::file("/tmp/openvpn/openvpn.conf");
	EXPECT_THAT(conf, Not(HasSubstr("up /tmp/evil.sh")));
	EXPECT_THAT(conf, Not(HasSubstr("port ")));
	EXPECT_THAT(conf, Not(HasSubstr("cipher AES-256-CBC")));
	// The log names the setting, so the administrator can tell which line is absent from the
	// configuration.
	EXPECT_THAT(fx.logged(),
	            Contains("openvpn: openvpn_port holds a line break: refused, its line is left out"));

	apply(kClientBase);
	// Both ends of this value are well formed, so that pasted between "remote" and the port it
	// would give three valid lines. Refusing it removes the server's address altogether.
	nvram_set("openvpncl_remoteip", "10.99.0.1 1194\nup /tmp/evil.sh\nremote 10.99.0.1");
	start_openvpn();
	conf = Fixture::file("/tmp/openvpncl/openvpn.conf");
	EXPECT_THAT(conf, Not(HasSubstr("evil")));
	// The space after the word limits the match to the directive itself; names such as
	// remote-cert-tls may still appear.
	EXPECT_THAT(conf, Not(HasSubstr("remote ")));
}

// Values pasted into scripts are checked: a device, an address, a network.
TEST(Openvpn, ValuesForScriptsAreChecked)
{
	{
		Fixture fx;
		apply(kClientBase);
		nvram_set("openvpncl_tuntap", "tun;reboot;");
		start_openvpn();
		// A device type that cannot be used stops the whole start: no script is written and no
		// client launched.
		EXPECT_FALSE(Fixture::exists("/tmp/openvpncl/route-up.sh"));
		EXPECT_THAT(fx.recorded(), Not(Contains(HasSubstr("--config /tmp/openvpncl/openvpn.conf"))));
	}
	{
		Fixture fx;
		apply(kClientBase);
		// These settings choose the bridged tap with an address of its own, as client_tap_bridge
		// does, which is the mode that brings openvpncl_ip into the script.
		apply({{"openvpncl_tuntap", "tap"},
		       {"openvpncl_bridge", "1"},
		       {"openvpncl_nat", "0"},
		       {"openvpncl_ip", "1.2.3.4;reboot"},
		       {"openvpncl_mask", "255.255.255.0"}});
		start_openvpn();
		EXPECT_THAT(Fixture::file("/tmp/openvpncl/route-up.sh"), Not(HasSubstr("reboot")));
	}
	{
		Fixture fx;
		apply(kServerBase);
		// openvpn_allowcnwan asks for a masquerade rule for the tunnel's network. When the network
		// is unusable the rule goes with it, as one without its source would cover other traffic
		// too.
		apply({{"openvpn_allowcnwan", "1"}, {"openvpn_net", "$(reboot)"}});
		start_openvpnserver();
		EXPECT_THAT(Fixture::file("/tmp/openvpn/route-up.sh"), Not(HasSubstr("reboot")));
		EXPECT_THAT(Fixture::file("/tmp/openvpn/route-up.sh"), Not(HasSubstr("MASQUERADE")));
	}
}

TEST(Openvpn, LaunchLines)
{
	struct Launch {
		const char* use_crypto;
		const char* module;
		const char* line;
	};
	// At "1" the module is loaded and the engine named on the command line, at "0" the module is
	// removed. Contains compares whole commands, so the second row also shows that a launch
	// without "--engine" took place.
	const Launch cases[] = {
	        {"1", "insmod cryptodev",
	         "openvpn --config /tmp/openvpncl/openvpn.conf --daemon --engine cryptodev"},
	        {"0", "rmmod cryptodev", "openvpn --config /tmp/openvpncl/openvpn.conf --daemon"},
	};
	for (const auto& c : cases) {
		Fixture fx;
		apply(kClientBase);
		nvram_set("use_crypto", c.use_crypto);
		nvram_set("openvpncl_wdog", "1");
		start_openvpn();
		auto rec = fx.recorded();
		EXPECT_THAT(rec, Contains(c.module));
		EXPECT_THAT(rec, Contains(c.line));
		// The argument switches the watchdog: 1 here at the start, 0 when the client is stopped.
		EXPECT_THAT(rec, Contains("/usr/bin/controlovpnwdog.sh 1"));
		EXPECT_THAT(fx.logged(), Contains("openvpn: successfully started"));
	}
}

TEST(OpenvpnClient, FilesForATableOfModes)
{
	for (const auto& c : kClientCases) {
		Fixture fx;
		fx.script_results(kRuleDeleteFails);
		apply(kClientBase);
		apply(c.settings);
		start_openvpn();
		std::string n = c.name;
		expect_golden(n + ".conf", Fixture::file("/tmp/openvpncl/openvpn.conf"));
		expect_golden(n + ".route-up.sh", Fixture::file("/tmp/openvpncl/route-up.sh"));
		expect_golden(n + ".route-down.sh", Fixture::file("/tmp/openvpncl/route-down.sh"));
		// Configuration and key are for the owner alone; the scripts need the execute bit as well,
		// since OpenVPN runs them.
		EXPECT_EQ(Fixture::file_mode("/tmp/openvpncl/openvpn.conf"), 0600u) << n;
		EXPECT_EQ(Fixture::file_mode("/tmp/openvpncl/route-down.sh"), 0700u) << n;
		EXPECT_EQ(Fixture::file_mode("/tmp/openvpncl/client.key"), 0600u) << n;
	}
}

TEST(OpenvpnClient, CredentialsArePrivateAndGoWithTheStop)
{
	Fixture fx({{"openvpncl_upauth", "1"}, {"openvpncl_user", "alice"}, {"openvpncl_pass", "s3cret"}});
	apply(kClientBase);
	start_openvpn();
	// The user name on the first line and the password on the second, the layout OpenVPN reads for
	// auth-user-pass.
	EXPECT_EQ(Fixture::file("/tmp/openvpncl/credentials"), "alice\ns3cret\n");
	EXPECT_EQ(Fixture::file_mode("/tmp/openvpncl/credentials"), 0600u);
	EXPECT_THAT(Fixture::file("/tmp/openvpncl/openvpn.conf"),
	            HasSubstr("auth-user-pass /tmp/openvpncl/credentials\n"));
	// No client runs here: the other files stay, the credentials go all the same.
	stop_openvpn();
	EXPECT_FALSE(Fixture::exists("/tmp/openvpncl/credentials"));
	EXPECT_TRUE(Fixture::exists("/tmp/openvpncl/openvpn.conf"));

	// The break would add a third line to the credentials, so no file is written. The stop above
	// has removed the earlier one, which means that a file found here could only come from this
	// start.
	nvram_set("openvpncl_pass", "s3cret\nextra");
	start_openvpn();
	EXPECT_FALSE(Fixture::exists("/tmp/openvpncl/credentials"));
}

TEST(OpenvpnClient, PolicyRules)
{
	// Three outcomes in one field: a text is the command expected, nullptr a rule refused with a
	// log message, and an empty text a line that is skipped, for which no message is looked for.
	struct Rule {
		const char* line;
		const char* added; // recorded line, or nullptr for a refused rule
	};
	// The refused lines break one rule each: a prefix above 32, an octet above 255, three octets
	// instead of four, and a slash with no prefix after it. "iif br1" shows that a rule needs no
	// address to be accepted.
	const Rule rules[] = {
	        {"192.168.1.10", "ip rule add from 192.168.1.10 table 10"},
	        {"192.168.1.0/24 # office", "ip rule add from 192.168.1.0/24 table 10"},
	        {"iif br1", "ip rule add iif br1 table 10"},
	        {"from 10.1.0.0/16 to 1.2.3.4", "ip rule add from 10.1.0.0/16 to 1.2.3.4 table 10"},
	        {"10.0.0.0/33", nullptr},
	        {"10.0.0.256", nullptr},
	        {"10.0.0/8", nullptr},
	        {"10.0.0.1/", nullptr},
	        {"from 1.1.1.1 to 2.2.2.2 fwmark 3 3.3.3.3 4.4.4.4 5.5.5.5.5",
	         "ip rule add from 1.1.1.1 to 2.2.2.2 fwmark "
	         "3 3.3.3.3 4.4.4.4 5.5.5.5.5 table 10"},
	        {"# 10.0.0.256", ""},
	};
	for (const auto& r : rules) {
		Fixture fx;
		fx.script_results(kRuleDeleteFails);
		apply(kClientBase);
		apply({{"openvpncl_spbr", "1"}, {"openvpncl_route", r.line}});
		start_openvpn();
		auto rec = fx.recorded();
		std::string line = r.line;
		// Only nullptr asks for the message; the empty text of the comment line fails this test
		// and goes on to the check that no rule was added.
		if (!r.added) {
			EXPECT_THAT(fx.logged(),
			            Contains(HasSubstr("has NO valid IP address, not added to table 10")))
			        << line;
		}
		// The pointer is tested before it is read, as it may be null; both a refused and a skipped
		// line then take the other branch.
		if (r.added && *r.added) {
			EXPECT_THAT(rec, Contains(r.added)) << line;
		} else {
			EXPECT_THAT(rec, Not(Contains(HasSubstr("ip rule add")))) << line;
		}
		// Without the kill switch table 10 leads to the WAN's gateway.
		EXPECT_THAT(rec, Contains("ip route add default via 10.99.0.1 table 10")) << line;
	}
}

TEST(OpenvpnClient, KillSwitches)
{
	{
		Fixture fx;
		fx.script_results(kRuleDeleteFails);
		apply(kClientBase);
		apply({{"openvpncl_spbr", "1"},
		       {"openvpncl_killswitch", "1"},
		       {"openvpncl_route", "192.168.1.10"}});
		start_openvpn();
		// With the listed sources alone in the tunnel, the switch works inside table 10: while the
		// tunnel gives no route, they meet a prohibited default. A drop on the WAN interface would
		// cut off the other hosts, which are meant to use it, hence the check below.
		EXPECT_THAT(fx.recorded(), Contains("ip route add prohibit default table 10"));
		EXPECT_THAT(fx.recorded(), Not(Contains("iptables -I FORWARD -o ixp1 -j DROP")));
	}
	// With "0" the tunnel is not limited to a list, and with "2" it carries all but the listed
	// sources, so in both modes the switch closes the WAN interface for forwarded traffic.
	for (const char* spbr : {"0", "2"}) {
		Fixture fx;
		fx.script_results(kRuleDeleteFails);
		apply(kClientBase);
		apply({{"openvpncl_spbr", spbr}, {"openvpncl_killswitch", "1"}, {"sfe", "1"}});
		start_openvpn();
		auto rec = fx.recorded();
		// The rule is deleted before it is inserted, so that repeated starts leave a single copy.
		// The second search begins at the delete and so proves the order too; if the delete is
		// missing, both checks fail.
		auto del = std::find(rec.begin(), rec.end(), "iptables -D FORWARD -o ixp1 -j DROP");
		EXPECT_NE(del, rec.end()) << spbr;
		EXPECT_NE(std::find(del, rec.end(), "iptables -I FORWARD -o ixp1 -j DROP"), rec.end())
		        << spbr;
		EXPECT_THAT(rec, Contains("sh -c 'cat /proc/sys/net/netfilter/nf_conntrack_flush 2>&1'"))
		        << spbr;
	}
}

// A stop acts only on a daemon that runs: this one is a sleeping stand-in by the client's name.
TEST(Openvpn, StopsWithADaemonRunning)
{
	// The name serves three times: for the link to the sleeping program, for the process looked up
	// by pidof, and to choose the checks at the end.
	struct Stop {
		const char* name;
		int (*start)();
		int (*stop)();
		const char* conf;
	};
	const Stop stops[] = {
	        {"openvpnserver", start_openvpnserver, stop_openvpnserver, "/tmp/openvpn/openvpn.conf"},
	        {"openvpn", start_openvpn, stop_openvpn, "/tmp/openvpncl/openvpn.conf"}};
	for (const auto& s : stops) {
		Fixture fx;
		fx.script_results(kRuleDeleteFails);
		// Both sets can be applied together because none of their names overlap: the server's
		// begin with openvpn_ or lan_, the client's with openvpncl_ or wan_.
		apply(kServerBase);
		apply(kClientBase);
		s.start();
		// Started through this link, the process carries the daemon's name, and that name is what
		// pidof looks for.
		std::string sleeper = fx.dir() + "/" + s.name;
		ASSERT_EQ(symlink("/bin/sleep", sleeper.c_str()), 0);
		ASSERT_EQ(system((sleeper + " 30 &").c_str()), 0);
		// The shell returns as soon as it has put the program in the background, perhaps before it
		// carries its name. The loop looks up to 50 times, 20 ms apart, so it waits for about one
		// second at most.
		for (int i = 0; i < 50 && pidof(s.name) < 0; i++)
			usleep(20000);
		// The start may record deletes of its own, as KillSwitches shows; only what the stop does
		// may count below.
		fx.clear_records();
		s.stop();
		kill(pidof(s.name), SIGKILL);
		EXPECT_FALSE(Fixture::exists(s.conf)) << s.name;
		auto rec = fx.recorded();
		if (std::string(s.name) == "openvpnserver") {
			// The server here is a routed one and openvpn_dhcpbl is not set, yet the bridge rule
			// is deleted. The stop does not go by the present settings, which may have changed
			// since the rule was added.
			EXPECT_THAT(rec, Contains("ebtables -t nat -D POSTROUTING -o tap2 -p ipv4 --ip-proto "
			                          "udp --ip-sport 67:68 "
			                          "--ip-dport 67:68 -j DROP"));
			// The stop is selective: the configuration is gone, while the connect script stays.
			EXPECT_TRUE(Fixture::exists("/tmp/openvpn/clcon.sh"));
		} else {
			// The same holds for the client: neither the kill switch nor policy routing is on in
			// kClientBase, and still the drop rule and table 10 are cleared.
			EXPECT_THAT(rec, Contains("iptables -D FORWARD -o ixp1 -j DROP"));
			EXPECT_THAT(rec, Contains("/usr/bin/controlovpnwdog.sh 0"));
			EXPECT_THAT(rec, Contains("ip route flush table 10"));
		}
	}
}

TEST(Openvpn, StopWithoutADaemonKeepsTheFiles)
{
	Fixture fx;
	apply(kServerBase);
	start_openvpnserver();
	fx.clear_records();
	stop_openvpnserver();
	EXPECT_TRUE(Fixture::exists("/tmp/openvpn/openvpn.conf"));
	// With no daemon found the server's stop returns without a single command, not even the
	// firewall deletes that StopsWithADaemonRunning expects.
	EXPECT_TRUE(fx.recorded().empty());
	nvram_set("openvpn_get_dns", "10.8.0.1");
	nvram_set("openvpncl_enable", "1");
	// Of the two stops, this one keeps the DNS server learned from the tunnel while the client is
	// enabled; stop_openvpn forgets it, although no daemon runs in either call.
	stop_openvpn_wandone();
	EXPECT_EQ(nvram_safe_get("openvpn_get_dns"), "10.8.0.1");
	stop_openvpn();
	EXPECT_FALSE(nvram_exists("openvpn_get_dns"));
}

// Each WAN connection restarts the client and the server tied to the WAN, in that order.
TEST(Openvpn, FollowsTheWan)
{
	Fixture fx;
	apply(kServerBase);
	apply(kClientBase);
	// Replaces the DHCP connection of kClientBase. A static address waits for no lease, so
	// start_wan_boot can bring the connection up, and the tunnels with it, within the call.
	apply({{"wan_proto", "static"},
	       {"wan_ipaddr", "192.0.2.10"},
	       {"wan_netmask", "255.255.255.0"},
	       {"wan_gateway", "192.0.2.1"},
	       {"lan_ifname", "br0"},
	       {"ipv6_enable", "0"}});
	nvram_set("openvpn_onwan", "1");
	start_wan_boot();
	auto rec = fx.recorded();
	auto client =
	        std::find(rec.begin(), rec.end(), "openvpn --config /tmp/openvpncl/openvpn.conf --daemon");
	// An ASSERT, as the next search starts from this position. Finding the server's launch from
	// here on proves that it comes after the client's.
	ASSERT_NE(client, rec.end());
	EXPECT_NE(std::find(client, rec.end(),
	                    "/tmp/openvpnserver --config /tmp/openvpn/openvpn.conf --daemon"),
	          rec.end());
	nvram_set("openvpn_onwan", "0");
	fx.clear_records();
	start_wan_boot();
	// Any command that mentions the launcher would fail this: at "0" the server belongs to the
	// system's start, and a new WAN connection must not restart it.
	EXPECT_THAT(fx.recorded(), Not(Contains(HasSubstr("/tmp/openvpnserver"))));
}

// Unset cipher list and obfuscation (no factory default) write no directive without its value.
TEST(Openvpn, UnsetValuesWriteNoBareDirective)
{
	Fixture fx;
	apply(kServerBase);
	apply(kClientBase);
	// The bases set these to "0" and "off", the values for no cipher list and no scrambling. They
	// have to be removed to reach the case in which nvram holds nothing.
	for (const char* k : {"openvpn_tlscip", "openvpn_scramble", "openvpncl_tlscip", "openvpncl_scramble"})
		nvram_unset(k);
	start_openvpnserver();
	start_openvpn();
	for (const char* conf : {"/tmp/openvpn/openvpn.conf", "/tmp/openvpncl/openvpn.conf"}) {
		EXPECT_THAT(Fixture::file(conf), Not(HasSubstr("tls-cipher"))) << conf;
		EXPECT_THAT(Fixture::file(conf), Not(HasSubstr("scramble"))) << conf;
	}
	// A line that must be there: it shows that the client's file was written, so the absences
	// checked above are not those of an empty file.
	EXPECT_THAT(Fixture::file("/tmp/openvpncl/openvpn.conf"), HasSubstr("\ntls-client\n"));
}
