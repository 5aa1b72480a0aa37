// The whole rule file for a table of router configurations, compared byte for byte with
// tests/unit/firewall/golden/<case>.ipt (the validator also feeds those files to the real
// iptables-restore). UPDATE_GOLDEN=1 rewrites them from the current output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>

#include "firewall/firewall.h"
#include "firewall_testing.h"
#include "fixture.h"
#include "platform/store/nvram.h"

namespace {

// One router configuration. The name is also the name of its golden file, so renaming a case means
// renaming that file. The defaults let a case without interfaces or a VLAN stop after its
// settings.
struct Case {
	const char* name;
	Settings settings;
	std::vector<const char*> links = {}; // interfaces to create
	const char* vlan = nullptr;          // an interface the board lists as a VLAN
};

// Appends instead of replacing, so a key may occur twice. The pairs are written in order, and the
// later one takes effect. The base is taken by value, which leaves the caller's list unchanged for
// the next case.
Settings with(Settings base, const Settings& more)
{
	base.insert(base.end(), more.begin(), more.end());
	return base;
}

std::vector<Case> cases()
{
	const Settings gw = gateway_router();
	// Shared by the three log_level cases, which differ in that one value. Their golden files
	// therefore show what the level alone changes.
	const Settings brute = {{"limit_ssh", "1"},    {"log_enable", "1"},     {"log_dropped", "1"},
	                        {"log_accepted", "1"}, {"log_rejected", "1"},   {"remote_mgt_ssh", "1"},
	                        {"sshd_enable", "1"},  {"sshd_wanport", "2222"}};
	// Several cases mix good entries with ones that are switched off, backwards or malformed, and
	// the golden file records what becomes of them. Examples are the port range 9100 to 9000, the
	// address range 60-50, the host number 300, the MAC ending in zz and the port 99999. In the
	// cases with three access rules the rule numbers matter, since they tie filter_rule,
	// filter_ip_grp and the other keys of a rule together: filter_ip_grp14 belongs to
	// filter_rule14.
	return {
	        {"wan_inactive",
	         with(gw, {{"wan_proto", "disabled"},
	                   {"dns_redirect", "1"},
	                   {"wlan0_bridged", "0"},
	                   {"wlan0_isolation", "1"},
	                   {"wlan0_dns_redirect", "1"},
	                   {"wlan0_dns_ipaddr", "9.9.9.9"}}),
	         {"wlan0"}},
	        {"wan_active_common", with(gw, {{"block_ident", "0"},
	                                        {"dr_lan_rx", "1"},
	                                        {"ipv6_enable", "1"},
	                                        {"snmpd_enable", "1"},
	                                        {"block_snmp", "0"},
	                                        {"filter_tos", "1"},
	                                        {"privoxy_enable", "1"},
	                                        {"wshaper_enable", "1"},
	                                        {"privoxy_transp_enable", "1"},
	                                        {"block_loopback", "0"},
	                                        {"no_firewall_if", "tun1"},
	                                        {"pptpd_enable", "1"},
	                                        {"openvpn_enable", "1"},
	                                        {"openvpn_proto", "udp"},
	                                        {"openvpn_port", "1194"},
	                                        {"openvpn_tuntap", "tun"}})},
	        {"port_forwards",
	         with(gw, {{"forward_spec", "web:on:tcp:8080>192.168.1.10:80 "
	                                    "ssh:on:both:2222>192.168.1.1:22>10.0.0.0/8 "
	                                    "old:off:udp:53>192.168.1.9:53 "
	                                    "dns:on:udp:5353>192.168.1.9:53>203.0.113.7"},
	                   {"forward_port", "game:on:both:4000:4100:20 voip:on:udp:5060:5061:192.168.1.30 "
	                                    "gone:off:tcp:6000:6010:40 dmzhost:off:tcp:7000:7010:50 "
	                                    "back:on:tcp:9100:9000:21"},
	                   {"dmz_enable", "1"},
	                   {"dmz_ipaddr", "50"},
	                   {"forward_ip", "cam:on:10.99.0.6:192.168.1.60 off:off:10.99.0.7:192.168.1.61"},
	                   {"upnp_enable", "1"},
	                   {"forward_port0", "5000>192.168.1.33:5001:tcp:on:desc"},
	                   {"forward_port1", "6000-6005>192.168.1.34:6000-6005,both,on,game"},
	                   {"forward_port2", "7000>192.168.1.255:7000:tcp:on:bcast"},
	                   {"forward_port3", "7100>192.168.1.35:7100:udp:off:disabled"},
	                   {"port_trigger", "irc:on:tcp:6667:6667:113:113 any:on:both:7777:7778:8000:8010 "
	                                    "no:off:udp:1:2:3:4"}})},
	        {"remote_management", with(gw, {{"remote_management", "1"},
	                                        {"remote_mgt_ssh", "1"},
	                                        {"sshd_enable", "1"},
	                                        {"sshd_wanport", "2222"},
	                                        {"remote_mgt_telnet", "1"},
	                                        {"telnetd_enable", "1"},
	                                        {"telnet_wanport", "2323"},
	                                        {"remote_ip_any", "0"},
	                                        {"remote_ip", "192.168.5.10 20"},
	                                        {"limit_ssh", "1"},
	                                        {"limit_telnet", "1"},
	                                        {"remote_mgt_https", "1"}})},
	        {"log_level_0", with(with(gw, brute), {{"log_level", "0"}})},
	        {"log_level_1", with(with(gw, brute), {{"log_level", "1"}})},
	        {"log_level_2", with(with(gw, brute), {{"log_level", "2"}})},
	        {"dmz", with(gw, {{"dmz_enable", "1"}, {"dmz_ipaddr", "50"}})},
	        {"filter_off", with(gw, {{"filter", "off"}, {"block_loopback", "1"}})},
	        {"wan_priority_vlan",
	         with(gw, {{"wan_ifname", "vlan2"}, {"wan_priority", "1"}, {"filter_tos", "1"}}),
	         {},
	         "vlan2"},
	        {"router_mode", with(gw, {{"wk_mode", "router"}, {"wl_br1_enable", "1"}, {"sfe", "0"}})},
	        // Access restrictions, judged on Wednesday at 23:30 (SERVICE_TIME below).
	        {"access_deny_schedule",
	         with(gw, {{"filter_rule1", "$STAT:1$NAME:night$DENY:1$$"},
	                   {"filter_tod1", "22:0 6:0 1-5"},
	                   {"filter_mac_grp1", "00:11:22:33:44:55 00:11:22:33:44:zz 00:11:22:33:44:66"},
	                   {"filter_ip_grp1", "5 192.168.1.10-192.168.1.20 192.168.1.30-35 0-0 7;x 300"},
	                   {"filter_dport_grp1", "tcp:6000:6010 disable:1:2 both:80:80 udp:1:99999"},
	                   {"filter_rule2", "$STAT:1$NAME:always$$"},
	                   {"filter_ip_grp2", "60-50"},
	                   {"filter_rule3", "$STAT:1$NAME:daytime$$"},
	                   {"filter_tod3", "8:0 17:30 1-5"},
	                   {"filter_ip_grp3", "70"}})},
	        {"access_services",
	         with(gw, {{"filter_rule3", "$STAT:2$NAME:services$$"},
	                   {"filter_port_grp3", "ftp<&nbsp;>bittorrent<&nbsp;>skype<&nbsp;>custom<&nbsp;>"
	                                        "windows-telemetry<&nbsp;>unknown"},
	                   {"filter_services", "$NAME:006:custom$PROT:004:both$PORT:009:5000:5010<&nbsp;>"
	                                       "$NAME:003:ftp$PROT:003:tcp$PORT:005:20:21<&nbsp;>"},
	                   {"filter_ip_grp3", "40"},
	                   {"filter_p2p_grp3", "1"},
	                   {"filter_web_host3", "ads.example<&nbsp;>track.example<&nbsp;>"},
	                   {"filter_web_url3", "https://x.example/banner<&nbsp;>casino<&nbsp;>"},
	                   {"filter_rule14", "$STAT:2$NAME:fourteen$$"},
	                   {"filter_port_grp14", "ftp"},
	                   {"filter_ip_grp14", "41"},
	                   {"filter_rule5", "$STAT:2$NAME:quote$$"},
	                   {"filter_web_url5", "a\" -j ACCEPT #<&nbsp;>"}})},
	        {"access_interfaces",
	         with(gw, {{"filter_rule4", "$STAT:1$NAME:guests$IF:wlan0 br1$$"},
	                   {"filter_mac_grp4", "00:11:22:33:44:77"},
	                   {"filter_ip_grp4", "80"},
	                   {"filter_dport_grp4", "udp:53:53"},
	                   {"wlan0_isolation", "1"},
	                   {"block_java", "1"},
	                   {"block_proxy", "1"},
	                   {"pptp_pass", "0"},
	                   {"l2tp_pass", "0"},
	                   {"wk_mode", "gateway"}}),
	         {"wlan0"}},
	};
}

// TEST_DATA_DIR is fixed when the test is built, so the golden files are found whatever the
// working directory is.
std::string golden_path(const char* name)
{
	return std::string(TEST_DATA_DIR) + "/firewall/golden/" + name + ".ipt";
}

TEST(RuleFile, WholeFileForEachConfiguration)
{
	// Uses EXPECT checks throughout, so a case that differs does not keep the later ones from
	// running.
	for (const auto& c : cases()) {
		Fixture fx;
		// Pins the clock, without which the access rules would change with the time of the run.
		// Day 3 at 23:30 lies in the window of filter_tod1, which runs from 22:0 past midnight to
		// 6:0, and outside that of filter_tod3, 8:0 to 17:30.
		setenv("SERVICE_TIME", "3 23:30", 1);
		apply(c.settings);
		// Declared outside the if so that the fake board lasts until the end of the round. It is
		// built on fx, and being declared after it, it is destroyed before it.
		std::optional<FakeBoard> board;
		if (c.vlan)
			board.emplace(fx).file(std::string("/proc/net/vlan/") + c.vlan, "");
		// TestLink can be neither copied nor moved, so the vector holds pointers. The links go
		// away at the end of the round, which is needed because two cases create wlan0 and a
		// second creation of an existing interface would abort the process.
		std::vector<std::unique_ptr<TestLink>> links;
		for (const char* name : c.links)
			links.push_back(std::make_unique<TestLink>(name));
		// The settings, the VLAN entry and the interfaces must be in place by now, as the start
		// turns them into the rule file read below.
		EXPECT_EQ(start_firewall(), 0) << c.name;
		std::string got = Fixture::file("/tmp/.ipt");
		// With UPDATE_GOLDEN set, the file is written before the comparison reads it back, so an
		// updating run compares the output with itself. Whatever value the variable has, even 0,
		// turns this on. Binary mode keeps the bytes as they are, which a byte for byte comparison
		// needs.
		if (getenv("UPDATE_GOLDEN"))
			std::ofstream(golden_path(c.name), std::ios::binary) << got;
		EXPECT_EQ(got, Fixture::file(golden_path(c.name))) << c.name;
	}
	// The variable belongs to the process, not to a round, and would otherwise fix the clock for
	// tests that run later.
	unsetenv("SERVICE_TIME");
}

} // namespace
