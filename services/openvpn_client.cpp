// services/openvpn_client.cpp: the OpenVPN client: its working directory /tmp/openvpncl (keys,
// credentials, configuration, hook scripts), policy routing of the listed sources through
// table 10, the kill switch, and the stops.
#include <unistd.h>

#include <string>

#include "core/core.h"
#include "firewall/firewall.h"
#include "platform/net/wireless_query.h"
#include "platform/router/board.h"
#include "platform/store/nvram.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/system/text.h"
#include "services/openvpn_client.h"
#include "services/openvpn_common.h"
#include "services/services.h"
#include "wan/wan.h"

namespace {

// Starting prepares everything the daemon needs and runs it last: key files, the policy table or
// the kill switch, credentials, then the configuration and hook scripts, which are built from one
// ClientMode so that they agree on device and mode. Because routing and kill switch come before
// the daemon, the traffic they cover is already shut out while the tunnel is still coming up. The
// state is kept outside the process, in nvram settings, files under /tmp, table 10 and iptables,
// so a stop has to name the same paths and rules as the start.
constexpr const char* kDir = "/tmp/openvpncl";
constexpr const char* kConf = "/tmp/openvpncl/openvpn.conf";
constexpr const char* kCredentials = "/tmp/openvpncl/credentials";
constexpr const char* kRouteUp = "/tmp/openvpncl/route-up.sh";
constexpr const char* kRouteDown = "/tmp/openvpncl/route-down.sh";
constexpr const char* kPolicyIps = "/tmp/openvpncl/policy_ips";
constexpr const char* kWatchdog = "/usr/bin/controlovpnwdog.sh";

constexpr KeyFile kKeys[] = {
        {"openvpncl_ca", "/tmp/openvpncl/ca.crt"},       {"openvpncl_client", "/tmp/openvpncl/client.crt"},
        {"openvpncl_key", "/tmp/openvpncl/client.key"},  {"openvpncl_tlsauth", "/tmp/openvpncl/ta.key"},
        {"openvpncl_pkcs12", "/tmp/openvpncl/cert.p12"}, {"openvpncl_static", "/tmp/openvpncl/static.key"},
};

constexpr const char* kStopFiles[] = {
        "/tmp/openvpncl/ca.crt",
        "/tmp/openvpncl/client.crt",
        "/tmp/openvpncl/client.key",
        "/tmp/openvpncl/ta.key",
        "/tmp/openvpncl/cert.p12",
        "/tmp/openvpncl/static.key",
        kConf,
        kRouteUp,
        kRouteDown,
        "/tmp/openvpncl_fw.sh",
        "/tmp/OVPNDEL",
};

// Only the exact value "1" counts as on, while set() below accepts any non-empty value, "0"
// included.
bool on(const char* key) { return nvram_match(key, "1"); }
bool set(const char* key) { return !nvram_safe_get(key).empty(); }

void add_policy_rules(const std::string& rules)
{
	for (const auto& line : policy_lines(rules)) {
		std::string rule = policy_rule(line);
		auto w = words(rule);
		if (w.empty())
			continue;
		if (!policy_rule_valid(rule)) {
			kr_loginfo("openvpn", "ip rule %s has NO valid IP address, not added to table %s",
			           rule.c_str(), kPolicyTable);
			continue;
		}
		// The rule's words as ip's arguments: no shell sees them.
		Argv argv{"ip", "rule", "add"};
		argv.insert(argv.end(), w.begin(), w.end());
		argv.insert(argv.end(), {"table", kPolicyTable});
		eval_argv(argv);
	}
}

// Table 10 for the listed sources: with the kill switch a prohibit default until the tunnel is
// up, otherwise the WAN's gateway; then the main table's routes and the rules.
void policy_routing(const std::string& rules)
{
	kr_loginfo("openvpn", "PBR via tunnel now using setroute_pbr(): %s\n", rules.c_str());
	flush_policy_routes();
	if (on("openvpncl_killswitch") && nvram_match("openvpncl_spbr", "1")) {
		eval_va("ip", "route", "add", "prohibit", "default", "table", kPolicyTable);
		kr_loginfo("openvpn", "PBR killswitch is active using: %s", rules.c_str());
	} else {
		eval_va("ip", "route", "add", "default", "via", nvram_safe_get("wan_gateway"), "table",
		        kPolicyTable);
		kr_loginfo("openvpn", "PBR is active but NO killwitch: %s", rules.c_str());
	}
	// The copy gives listed sources the LAN and other direct routes. The default and the two /1
	// halves are left out, since the halves would win over the default just added and send these
	// sources wherever the main table's redirection leads.
	sysprintf("ip route show | grep -Ev '^default |^0.0.0.0/1 |^128.0.0.0/1 ' | while read route; do ip "
	          "route add $route table %s >/dev/null 2>&1; done",
	          kPolicyTable);
	add_policy_rules(rules);
}

void general_killswitch()
{
	kr_loginfo("openvpn", "General Killswitch for OpenVPN enabled from OpenVPN ");
	std::string wan = safe_get_wan_face();
	// Deleting before inserting keeps a single copy of the rule over repeated starts; on the first
	// one the delete just fails. -I puts the DROP at the head of FORWARD, ahead of rules that
	// would accept the packet.
	eval_va("iptables", "-D", "FORWARD", "-o", wan, "-j", "DROP");
	eval_va("iptables", "-I", "FORWARD", "-o", wan, "-j", "DROP");
	if (nvram_match("sfe", "1")) {
		stop_sfe();
		start_sfe();
	}
	// The contents are not used: these files are read for the effect of reading them, so that
	// connections tracked before the DROP do not carry on.
	read_control_file("/proc/net/ip_conntrack_flush");
	read_control_file("/proc/sys/net/netfilter/nf_conntrack_flush");
}

// User name and password, each on its line; a value that would break a line is refused.
void write_credentials()
{
	std::string user = nvram_safe_get("openvpncl_user"), pass = nvram_safe_get("openvpncl_pass");
	if (!is_single_line(user) || !is_single_line(pass)) {
		kr_loginfo("openvpn",
		           "openvpncl_user or openvpncl_pass holds a line break: no credentials written\n");
		return;
	}
	if (write_file_mode(kCredentials, user + "\n" + pass + "\n", 0600) != 0)
		kr_loginfo("openvpn", "cannot write %s\n", kCredentials);
}

void key_lines(OvpnConf& c)
{
	// One source of keys wins: a static key rules out the rest, then a PKCS#12 bundle, and only
	// without both are the separate CA, certificate and key named, each if set. write_key_files()
	// does not make this choice, so a file may exist that no line refers to.
	if (set("openvpncl_static")) {
		c.line("secret /tmp/openvpncl/static.key");
	} else if (set("openvpncl_pkcs12")) {
		c.line("pkcs12 /tmp/openvpncl/cert.p12");
	} else {
		if (set("openvpncl_ca"))
			c.line("ca /tmp/openvpncl/ca.crt");
		if (set("openvpncl_client"))
			c.line("cert /tmp/openvpncl/client.crt");
		if (set("openvpncl_key"))
			c.line("key /tmp/openvpncl/client.key");
	}
}

void remote_lines(OvpnConf& c)
{
	auto ip = OvpnConf::value("openvpncl_remoteip"), port = OvpnConf::value("openvpncl_remoteport");
	if (ip && port)
		c.linef("remote %s %s", ip->c_str(), port->c_str());
	if (!on("openvpncl_multirem"))
		return;
	c.line("server-poll-timeout 20");
	if (on("openvpncl_randomsrv"))
		c.line("remote-random");
	// Further servers need both address and port: with openvpncl_remoteip3 set but
	// openvpncl_remoteport3 empty, the third is skipped and the fourth and fifth are still
	// considered.
	for (int n = 2; n <= 5; n++) {
		auto ipn = OvpnConf::set_value(strprintf("openvpncl_remoteip%d", n));
		auto portn = OvpnConf::set_value(strprintf("openvpncl_remoteport%d", n));
		if (ipn && portn)
			c.linef("remote %s %s", ipn->c_str(), portn->c_str());
	}
}

void obfuscation_lines(OvpnConf& c)
{
	// An unset value writes no line: the directive alone is refused by the daemon.
	auto v = OvpnConf::set_value("openvpncl_scramble");
	if (!v || *v == "off")
		return;
	if (*v != "obfuscate") {
		c.linef("scramble %s", v->c_str());
	} else if (auto pw = OvpnConf::value("openvpncl_scrmblpw")) {
		c.linef("scramble %s %s", v->c_str(), pw->c_str());
	}
}

void link_lines(OvpnConf& c, const ClientMode& m)
{
	// With openvpncl_spbr "1" only the listed sources may use the tunnel, so the router's own
	// default route must survive: a tun client ignores a pushed redirect-gateway, and a tap client
	// leaves its interface setup to the scripts.
	if (m.routes_listed && m.spbr == "1") {
		c.line("redirect-private def1");
		c.line(m.dev.starts_with("tun") ? "pull-filter ignore \"redirect-gateway\""
		                                : "ifconfig-noexec");
	}
	auto tlscip = OvpnConf::set_value("openvpncl_tlscip");
	if (!nvram_match("openvpncl_auth", "none") && !nvram_match("openvpncl_tlscip", "0"))
		c.line("tls-client");
	if (auto v = OvpnConf::set_value("openvpncl_mtu"); v && *v != "0")
		c.linef("tun-mtu %s", v->c_str());
	bool udp = is_udp_proto(nvram_safe_get("openvpncl_proto"));
	auto fragment = OvpnConf::set_value("openvpncl_fragment");
	// OpenVPN fragments only over UDP, so with TCP the setting is passed over and path MTU
	// discovery is asked for instead. The bare mssfix takes its size from the fragment line.
	if (fragment && udp) {
		c.linef("fragment %s", fragment->c_str());
		if (on("openvpncl_mssfix"))
			c.line("mssfix");
	} else {
		c.line("mtu-disc yes");
	}
	if (on("openvpncl_certtype"))
		c.line("remote-cert-tls server");
	if (udp)
		c.line("fast-io");
	// Both modes read the same ta.key. tls-auth also needs a key direction, 1 on the client
	// against 0 on the server, while tls-crypt takes none.
	if (set("openvpncl_tlsauth"))
		c.line(on("openvpncl_tls_btn") ? "tls-crypt /tmp/openvpncl/ta.key"
		                               : "tls-auth /tmp/openvpncl/ta.key 1");
	if (tlscip && *tlscip != "0")
		c.linef("tls-cipher %s", tlscip->c_str());
	if (on("wshaper_enable"))
		c.line("passtos");
}

std::string conf_text(const ClientMode& m)
{
	OvpnConf c;
	key_lines(c);
	for (const char* l :
	     {"management 127.0.0.1 16", "management-log-cache 100", "verb 3", "mute 3", "syslog",
	      "writepid /var/run/openvpncl.pid", "resolv-retry infinite", "script-security 2"})
		c.line(l);
	if (!nvram_match("openvpncl_nobind", "0"))
		c.line("nobind");
	if (!on("openvpncl_statickey"))
		c.line("client");
	c.linef("dev %s", m.dev.c_str());
	if (auto v = OvpnConf::value("openvpncl_proto"))
		c.linef("proto %s", v->c_str());
	c.set_line("cipher", "openvpncl_cipher");
	c.set_line("auth", "openvpncl_auth");
	if (std::string dc = data_ciphers("openvpncl"); !dc.empty())
		c.linef("data-ciphers %s", dc.c_str());
	if (on("openvpncl_upauth"))
		c.linef("auth-user-pass %s", kCredentials);
	remote_lines(c);
	obfuscation_lines(c);
	if (auto l = compression_line("openvpncl_lzo"))
		c.line(*l);
	link_lines(c, m);
	c.line("route-up /tmp/openvpncl/route-up.sh");
	c.line("route-pre-down /tmp/openvpncl/route-down.sh");
	// The user's own text holds whole directives, often on several lines, so it is appended as it
	// stands, after the generated ones, and not passed through OvpnConf::value().
	return c.text() + nvram_safe_get("openvpncl_config") + "\n";
}

ClientMode client_mode(const std::string& dev)
{
	ClientMode m;
	m.dev = dev;
	m.tap = nvram_match("openvpncl_tuntap", "tap");
	m.bridged = m.tap && on("openvpncl_bridge") && nvram_match("openvpncl_nat", "0");
	m.routes_listed = set("openvpncl_route");
	m.spbr = nvram_safe_get("openvpncl_spbr");
	// This must stay in step with the test in start_openvpn() that calls policy_routing();
	// otherwise route-up.sh would fill a table that no rule points to, or leave a prepared one
	// without its tunnel routes.
	m.policy = m.routes_listed && m.spbr != "0";
	if (nvram_match("wan_proto", "disabled"))
		m.fwd_in = "-i br0";
	m.entries = policy_entries(nvram_safe_get("openvpncl_route"));
	return m;
}

// The hook scripts read the list from policy_ips.
int write_scripts(const ClientMode& m)
{
	if (m.routes_listed)
		write_file_mode(kPolicyIps, nvram_safe_get("openvpncl_route"), 0600);
	// The configuration names both scripts, so a failure to write either one keeps the daemon from
	// being started. Mode 0700 lets openvpn execute them.
	if (write_file_mode(kRouteUp, client_route_up(m), 0700) != 0)
		return -1;
	return write_file_mode(kRouteDown, client_route_down(m), 0700);
}

void stop_running_client()
{
	// The credentials go with every stop, also when the daemon is gone already.
	unlink(kCredentials);
	// A result of 0 ends the stop here: files, table 10, the DROP rule and the watchdog are
	// touched only after any other result.
	if (stop_daemon("openvpn", "OpenVPN daemon (Client)", false) == 0)
		return;
	remove_files(kStopFiles, std::size(kStopFiles));
	flush_policy_routes();
	// iptables deletes by exact match, so these arguments must equal those general_killswitch()
	// inserted. Without such a rule the command fails and changes nothing.
	eval_va("iptables", "-D", "FORWARD", "-o", safe_get_wan_face(), "-j", "DROP");
	eval_va(kWatchdog, "0");
}

} // namespace

int start_openvpn()
{
	if (!on("openvpncl_enable"))
		return 0;
	insmod("tun");
	kr_loginfo("openvpn", "OpenVPN daemon (Client) starting/restarting...\n");
	// The directory has to exist before the keys, credentials, configuration and scripts, which
	// are all written into it.
	if (ensure_dir(kDir, 0700) != 0)
		return -1;
	write_key_files(kKeys, std::size(kKeys));
	std::string rules = nvram_safe_get("openvpncl_route");
	if (!rules.empty() && !nvram_match("openvpncl_spbr", "0"))
		policy_routing(rules);
	if (nvram_match("wan_proto", "disabled"))
		kr_loginfo("openvpn",
		           "Router is not in Gateway mode, WAP detected will try to adjust firewall rules "
		           "but checking is necessary!");
	// With openvpncl_spbr "1" the prohibit route in table 10 already holds back the listed
	// sources. In the other modes all forwarding to the WAN is dropped, and for "2" route-up.sh
	// later opens a way out for the listed ones.
	if (on("openvpncl_killswitch") && !nvram_match("openvpncl_spbr", "1"))
		general_killswitch();
	// The device name reaches the configuration and the scripts.
	std::string dev = nvram_safe_get("openvpncl_tuntap") + "1";
	// "tun" becomes "tun1" and "tap" becomes "tap1". A leading "-" is refused because the commands
	// in the scripts would read the name as an option.
	if (!is_link_name(dev) || dev.front() == '-') {
		kr_loginfo("openvpn", "openvpncl_tuntap does not name a device: the client is not started\n");
		return -1;
	}
	if (on("openvpncl_upauth"))
		write_credentials();
	ClientMode m = client_mode(dev);
	if (write_file_mode(kConf, conf_text(m), 0600) != 0 || write_scripts(m) != 0)
		return -1;
	run_openvpn("openvpn", "openvpncl");
	if (on("openvpncl_wdog"))
		eval_va(kWatchdog, "1");
	return 0;
}

int stop_openvpn()
{
	// route-up.sh stores the DNS servers pushed by the VPN server in this setting, so it must not
	// outlive the client.
	nvram_unset("openvpn_get_dns");
	stop_running_client();
	return 0;
}

// Unlike stop_openvpn(), this does nothing while the client is disabled, and it leaves
// openvpn_get_dns as it is.
int stop_openvpn_wandone()
{
	if (on("openvpncl_enable"))
		stop_running_client();
	return 0;
}
