// wan/ppp_options.cpp: the option files pppd reads for PPPoE and PPTP, and the pap/chap secrets.
//
// pppd splits an option file into words: an unquoted value with a blank becomes two options,
// and one with a quote and a newline can add any option (an ip-up-script run as root). So every
// user-supplied value is one single-quoted word with '\' and '\'' escaped, and user, password,
// service and server names holding a control character are refused: no file, no link.
// ppp_mppe and pptp_extraoptions are the administrator's own pppd options and go in as written.
#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/store/nvram.h"
#include "platform/system/symlink.h"
#include "platform/system/text.h"
#include "platform/net/wireless_query.h"
#include "wan/checks.h"
#include "wan/ppp.h"

namespace {

constexpr const char* kPppDir = "/tmp/ppp";
constexpr const char* kPppoeOptions = "/tmp/ppp/options.pppoe";
constexpr const char* kPptpOptions = "/tmp/ppp/options.pptp";
constexpr const char* kSecrets[] = {"/tmp/ppp/pap-secrets", "/tmp/ppp/chap-secrets"};
constexpr size_t kCredentialMax = 79;

// A host name or dotted address for the pptp command line, which a shell runs.
bool is_host_text(const std::string& s)
{
	return !s.empty() && s.size() <= 253 && s.front() != '-' &&
	       std::all_of(s.begin(), s.end(), [](char c) {
		       return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
		              c == '.' || c == '-';
	       });
}

int write_options(const char* path, const std::string& text)
{
	if (ensure_dir(kPppDir, 0755) != 0 || write_file_mode(path, text, 0600) != 0) {
		perror(path);
		return -1;
	}
	return 0;
}

void pppoe_compression(std::string& o)
{
	o += nvram_match("ppp_compression", "1") ? "mppc\n" : "noccp\nnomppc\n";
	o += "noipdefault\nnoauth\ndefaultroute\nnoaccomp\nnobsdcomp\nnodeflate\nnopcomp\n";
	std::string mppe = nvram_safe_get("ppp_mppe");
	o += mppe.empty() ? "nomppe\n" : mppe + "\n";
	if (nvram_match("ppp_mlppp", "1"))
		o += "mp\n";
}

// With mtu_enable the WAN MTU for both directions, else the PPPoE link's own values.
void pppoe_mtu(std::string& o)
{
	if (nvram_match("mtu_enable", "1")) {
		if (int mtu = nvram_geti("wan_mtu"); mtu > 0)
			o += strprintf("mtu %d\nmru %d\n", mtu, mtu);
		return;
	}
	if (int mtu = nvram_geti("pppoe_ppp_mtu"); mtu > 0)
		o += strprintf("mtu %d\n", mtu);
	if (int mru = nvram_geti("pppoe_ppp_mru"); mru > 0)
		o += strprintf("mru %d\n", mru);
}

void pppoe_keepalive(std::string& o, bool demand)
{
	if (demand) {
		int idle = ppp_idle_seconds();
		o += strprintf("demand\nidle %d\n10.112.112.112:10.112.112.113\nlcp-echo-interval %d\n"
		               "lcp-echo-failure 10\nlcp-echo-adaptive\nipcp-accept-remote\n"
		               "ipcp-accept-local\nktune\n",
		               idle, idle * 2);
	} else {
		o += "persist\nlcp-echo-interval 3\nlcp-echo-failure 20\nlcp-echo-adaptive\n";
	}
}

void pppoe_ipv6(std::string& o, PppoeVariant variant, bool demand)
{
	if (!nvram_match("ipv6_enable", "1"))
		return;
	if (variant == PppoeVariant::dual)
		o += "ipv6 ,\n";
	else
		o += demand ? "+ipv6\nipv6 ,::123\n" : "+ipv6\n";
}

// The pty line is run by a shell: the local address goes in only as an IPv4 address. Without
// one (no static address set, a carrier lease not there yet) pptp binds to none in particular.
void pptp_pty(std::string& o, const std::string& server)
{
	std::string localbind = nvram_safe_get("wan_ipaddr");
	o += strprintf("pty 'pptp %s", server.c_str());
	if (is_ipv4(localbind))
		o += " --localbind " + localbind;
	else if (!localbind.empty())
		kr_loginfo("pptp", "WAN address %s is no IPv4 address: left out of the pptp line\n",
		           escape_controls(localbind).c_str());
	o += " --nolaunchpppd";
	if (nvram_match("pptp_reorder", "0"))
		o += " --nobuffer";
	o += nvram_match("pptp_synchronous", "1") ? " --sync'\nsync\n" : "'\n";
}

void pptp_demand(std::string& o)
{
	o += strprintf("idle %d\ndemand\npersist\n%s:%s\nipcp-accept-remote\nipcp-accept-local\n"
	               "connect true\nnoipdefault\nktune\n",
	               ppp_idle_seconds(), "10.64.64.64", "10.112.112.112");
}

} // namespace

std::string ppp_word(const std::string& v, char quote)
{
	std::string out(1, quote);
	for (char c : v) {
		if (c == '\\' || c == quote)
			out += '\\';
		out += c;
	}
	return out + quote;
}

bool ppp_on_demand() { return nvram_match("ppp_demand", "1"); }
int ppp_idle_seconds() { return std::max(nvram_geti("ppp_idletime"), 0) * 60; }
std::string ppp_wan_port() { return getSTA().value_or(nvram_safe_get("wan_ifname")); }

std::string ppp_user() { return nvram_safe_get("ppp_username").substr(0, kCredentialMax); }
std::string ppp_password() { return nvram_safe_get("ppp_passwd").substr(0, kCredentialMax); }

bool ppp_text_ok(const char* what, const std::string& value)
{
	if (std::none_of(value.begin(), value.end(), is_control))
		return true;
	kr_loginfo("pppd", "the PPP %s holds a control character: no link\n", what);
	return false;
}

int write_pppoe_options(const std::string& nic, PppoeVariant variant)
{
	std::string user = ppp_user(), password = ppp_password();
	std::string service = nvram_safe_get("pppoe_service");
	if (!ppp_text_ok("user", user) || !ppp_text_ok("password", password) ||
	    !ppp_text_ok("service name", service))
		return -1;
	if (!is_ifname(nic)) {
		kr_loginfo("pppd", "PPPoE interface %s is no interface name: no link\n",
		           escape_controls(nic).c_str());
		return -1;
	}
	bool demand = variant == PppoeVariant::wan && ppp_on_demand();
	std::string o;
	if (demand)
		o += "connect true\n";
	o += "plugin /usr/lib/rp-pppoe.so\n";
	if (!service.empty())
		o += " rp_pppoe_service " + ppp_word(service);
	o += "\nnic-" + nic + "\n";
	pppoe_compression(o);
	o += "usepeerdns\nuser " + ppp_word(user) + "\npassword " + ppp_word(password) + "\n";
	o += nvram_match("ppp_asyncmap", "1") ? "asyncmap 0\n" : "default-asyncmap\n";
	pppoe_mtu(o);
	if (nvram_match("ppp_debug", "1"))
		o += "debug\n";
	pppoe_keepalive(o, demand);
	pppoe_ipv6(o, variant, demand);
	return write_options(kPppoeOptions, o);
}

int write_pptp_options(const std::string& server, const std::string& user)
{
	if (!is_host_text(server)) {
		kr_loginfo("pptp", "PPTP server %s is no host name or address: no link\n",
		           escape_controls(server).c_str());
		return -1;
	}
	if (!ppp_text_ok("user", user))
		return -1;
	std::string o = "defaultroute\nusepeerdns\n";
	pptp_pty(o, server);
	o += "user " + ppp_word(user) + "\n";
	if (nvram_match("mtu_enable", "1"))
		o += strprintf("mtu %d\n", nvram_geti("wan_mtu"));
	bool demand = ppp_on_demand();
	if (demand)
		pptp_demand(o);
	o += nvram_match("pptp_encrypt", "0") ? "nomppe\nnoccp\n" : "mppe required,stateless\n";
	o += "default-asyncmap\nnopcomp\nnoaccomp\nnovj\nnobsdcomp\nnodeflate\nlcp-echo-failure 20\n"
	     "lcp-echo-interval 3\nlcp-echo-adaptive\nnoipdefault\nlock\nnoauth\n";
	o += nvram_safe_get("pptp_extraoptions");
	if (write_options(kPptpOptions, o) != 0)
		return -1;
	ensure_symlink("/tmp/ppp/connect-errors", "/dev/null");
	if (!demand)
		start_redial();
	return 0;
}

int write_ppp_secrets(const std::string& user, const std::string& password)
{
	// A line end in either would start a secret of the sender's choosing.
	if (!ppp_text_ok("user", user) || !ppp_text_ok("password", password))
		return -1;
	// pppd reads the secrets with the same word rules as options: "..." with \ and " escaped.
	std::string line = ppp_word(user, '"') + " * " + ppp_word(password, '"') + " *\n";
	for (const char* path : kSecrets) {
		if (ensure_dir(kPppDir, 0755) != 0 || write_file_mode(path, line, 0600) != 0) {
			perror(path);
			return -1;
		}
	}
	return 0;
}
