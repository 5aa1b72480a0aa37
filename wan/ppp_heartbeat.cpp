// wan/ppp_heartbeat.cpp: the heartbeat login of the "heartbeat" connection type: the client's
// configuration file and start, and the programs it runs when it logs in and out.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "core/core.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"
#include "platform/net/wireless_query.h"
#include "wan/checks.h"
#include "wan/ppp.h"
#include "wan/wan.h"

namespace {

constexpr const char* kConf = "/tmp/bpalogin.conf";
constexpr const char* kConnected = "/tmp/hb_connect_success";
// The provider's regional login domains and the host label of its login server within them.
// Settings, so that a provider that renames them needs no new firmware; the defaults are in
// boot/defaults_table.cpp too.
constexpr const char* kDefaultDomains =
        "north.hbnet.example east.hbnet.example south.hbnet.example west.hbnet.example "
        "central.hbnet.example";
constexpr const char* kDefaultServerLabel = "hb-login";
constexpr size_t kServerMax = 19; // the client keeps 20 bytes
constexpr size_t kDomainMax = 79; // and 80 for the domain
constexpr size_t kNameMax = 253;

std::string setting_or(const char* key, const char* dflt)
{
	return nvram_get(key).value_or(std::string(dflt));
}

struct LoginServer {
	std::string server, domain;
};

LoginServer choose_server()
{
	std::string ip = nvram_safe_get("hb_server_ip");
	if (!ip.empty() && ip != "0.0.0.0")
		return {ip.substr(0, kServerMax), ""};
	std::string domain = nvram_safe_get("wan_get_domain");
	if (!domain.empty() && has_word(setting_or("hb_domains", kDefaultDomains), domain))
		return {setting_or("hb_server_label", kDefaultServerLabel).substr(0, kServerMax),
		        domain.substr(0, kDomainMax)};
	kr_loginfo("heartbeat", "Can't find HB server from domain! Use gateway.\n");
	return {nvram_safe_get("wan_gateway").substr(0, kServerMax), ""};
}

std::string bpalogin_conf(const LoginServer& login)
{
	std::string c = "username " + nvram_safe_get("ppp_username") + "\npassword " +
	                nvram_safe_get("ppp_passwd") + "\nauthserver " + login.server + "\n";
	if (!login.domain.empty())
		c += "authdomain " + login.domain + "\n";
	return c + "localport 5050\nlogging syslog\ndebuglevel 2\nminheartbeatinterval 60\n"
	           "maxheartbeatinterval 420\nconnectedprog hb_connect\ndisconnectedprog hb_disconnect\n";
}

// Every value of the line-based client file stays on its line.
bool conf_values_ok(const LoginServer& login)
{
	return ppp_text_ok("user", nvram_safe_get("ppp_username")) &&
	       ppp_text_ok("password", nvram_safe_get("ppp_passwd")) &&
	       ppp_text_ok("login server", login.server) && ppp_text_ok("login domain", login.domain);
}

// A source the heartbeat port is opened for: an address or prefix, never everyone.
bool is_heartbeat_source(const std::string& s)
{
	if (!is_ipv4_prefix(s))
		return false;
	return !s.starts_with("0.0.0.0") && !s.ends_with("/0");
}

bool is_port(const std::string& s) { return is_decimal(s, 5) && std::stoi(s) >= 1 && std::stoi(s) <= 65535; }

void open_heartbeat_port(const std::string& port, const std::string& source)
{
	std::string face = safe_get_wan_face(), wanip = nvram_safe_get("wan_ipaddr");
	if (!is_port(port) || !is_heartbeat_source(source) || !is_ipv4(wanip) || !is_ifname(face)) {
		kr_loginfo("heartbeat", "heartbeat port %s from %s not opened: not a port and a source\n",
		           escape_controls(port).c_str(), escape_controls(source).c_str());
		return;
	}
	eval_va("iptables", "-I", "INPUT", "-i", face, "-p", "udp", "-s", source, "-d", wanip, "--dport",
	        port, "-j", "ACCEPT");
}

} // namespace

int heartbeat_login(int redial)
{
	if (!nvram_match("wan_proto", "heartbeat"))
		return 0;
	kr_debug(1, "hb_server_ip[%s] wan_get_domain[%s]\n",
	         escape_controls(nvram_safe_get("hb_server_ip")).c_str(),
	         escape_controls(nvram_safe_get("wan_get_domain")).c_str());
	LoginServer login = choose_server();
	std::string name = login.server;
	if (!login.domain.empty())
		name += "." + login.domain;
	nvram_set("hb_server_name", name.substr(0, kNameMax));
	kr_loginfo("heartbeat", "Connecting to HB server [%s]\n", escape_controls(name).c_str());
	if (!conf_values_ok(login))
		return -1;
	if (write_file_mode(kConf, bpalogin_conf(login), 0600) != 0) {
		kr_loginfo("heartbeat", "Can't write %s\n", kConf);
		perror(kConf);
		return -1;
	}
	prepare_ppp_dir(false);
	if (f_exists(kConnected))
		launch_daemon_va("bpalogin", "-c", kConf, "-t");
	else
		launch_daemon_va("bpalogin", "-c", kConf);
	if (!nvram_match("ppp_demand", "1") && redial == 0)
		start_redial();
	return 0;
}

int start_heartbeat_boot() { return heartbeat_login(0); }
int start_heartbeat_redial() { return heartbeat_login(1); }

int stop_heartbeat()
{
	stop_daemon("bpalogin", "bpalogin", false);
	unlink("/tmp/ppp/link");
	return 0;
}

int stop_heartbeat_boot() { return stop_heartbeat(); }
int stop_heartbeat_redial() { return stop_heartbeat(); }

// bpalogin's connected program: argv[1] the port to open, argv[2] the text of the link file,
// argv[3] the server's address.
int main_hb_connect(int argc, char** argv)
{
	kr_loginfo("heartbeat", "The user has been logged in successfully\n");
	auto arg = [&](int i) { return std::string(i < argc && argv[i] ? argv[i] : ""); };
	prepare_ppp_dir(false);
	if (int err = append_link_file(arg(2)); err != 0)
		return err;
	wan_done(safe_get_wan_face().c_str());
	open_heartbeat_port(arg(1), arg(3));
	return 1;
}

int main_hb_disconnect(int argc, char** argv)
{
	kr_loginfo("heartbeat", "The user has been logged out\n");
	if (argc < 2 || std::string(argv[1]) != "1")
		stop_wan();
	unlink("/tmp/ppp/link");
	return 0;
}
