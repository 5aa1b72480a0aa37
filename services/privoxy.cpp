// services/privoxy.cpp: the filtering web proxy on the LAN address, optionally transparent (the
// LAN's web traffic redirected to it in the nat table), with the user's whitelist.
#include <string>
#include <vector>

#include "core/core.h"
#include "platform/net/net.h"
#include "platform/net/wireless_query.h"
#include "platform/store/nvram.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/system/text.h"
#include "services/services.h"

namespace {

constexpr const char* kTag = "privoxy";
constexpr const char* kConf = "/tmp/privoxy.conf";
constexpr const char* kUserAction = "/tmp/user.action";

using Rule = std::vector<std::string>;

bool is_port(const std::string& s)
{
	return !s.empty() && s.size() <= 5 && s.find_first_not_of("0123456789") == std::string::npos;
}

// An iptables source: addresses or address/prefix blocks, separated by commas.
bool is_source_list(const std::string& s)
{
	if (s.empty())
		return false;
	size_t pos = 0;
	while (pos <= s.size()) {
		size_t comma = s.find(',', pos);
		std::string item =
		        s.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
		size_t slash = item.find('/');
		std::string addr = item.substr(0, slash);
		if (!is_dotted_quad(addr))
			return false;
		if (slash != std::string::npos) {
			std::string len = item.substr(slash + 1);
			if (!is_port(len) || std::stoi(len) > 32)
				return false;
		}
		if (comma == std::string::npos)
			break;
		pos = comma + 1;
	}
	return true;
}

// The redirect rules of the transparent mode, each with its values checked; a rule whose values
// are not usable is left out (logged).
std::vector<Rule> transparent_rules()
{
	std::vector<Rule> rules;
	std::string lan = nvram_safe_get("lan_ipaddr"), mask = nvram_safe_get("lan_netmask");
	std::string port = nvram_safe_get("http_lanport"), wan_ip = get_wan_ipaddr();
	if (!is_dotted_quad(lan) || !is_dotted_quad(mask) || !is_port(port)) {
		kr_loginfo(kTag, "the LAN address, netmask or web port is not valid, no redirect\n");
		return rules;
	}
	if (is_dotted_quad(wan_ip))
		rules.push_back({"-p", "tcp", "!", "-d", wan_ip, "--dport", "80", "-j", "DNAT", "--to",
		                 lan + ":8118"});
	rules.push_back({"-p", "tcp", "-s", lan + "/" + mask, "-d", lan, "--dport", port, "-j", "ACCEPT"});
	rules.push_back({"-p", "tcp", "-s", lan, "-d", lan, "--dport", port, "-j", "DROP"});
	if (std::string ex = nvram_safe_get("privoxy_transp_exclude"); !ex.empty()) {
		if (is_source_list(ex))
			rules.push_back({"-p", "tcp", "-s", ex, "--dport", "80", "-j", "ACCEPT"});
		else
			kr_loginfo(kTag, "privoxy_transp_exclude is not a list of addresses, left out\n");
	}
	std::string wan_if = safe_get_wan_face(), lan_if = nvram_safe_get("lan_ifname");
	for (const auto& ifname : words(getIfLists())) {
		if (ifname == wan_if || ifname == lan_if || !is_ifname(ifname) ||
		    nvram_prefix_get("isolation", ifname) != "1")
			continue;
		rules.push_back({"-i", ifname, "-d", lan + "/" + mask, "-j", "RETURN"});
		if (std::string own = nvram_prefix_get("ipaddr", ifname); is_dotted_quad(own))
			rules.push_back({"-i", ifname, "-d", own, "-j", "RETURN"});
	}
	return rules;
}

void nat_rule(const char* op, const Rule& r)
{
	Argv argv{"iptables", "-t", "nat", op, "PREROUTING"};
	argv.insert(argv.end(), r.begin(), r.end());
	eval_argv(argv);
}

// The user's whitelist after the image's own actions, unblocked.
bool write_whitelist()
{
	std::string list = nvram_safe_get("privoxy_whitel");
	if (list.empty())
		return false;
	std::string text = read_file("/etc/privoxy/user.action").value_or("") + "{ -block }\n" + list;
	return write_file_mode(kUserAction, text, 0644) == 0;
}

std::string conf_text(bool whitelist, bool transparent)
{
	if (nvram_matchi("privoxy_advanced", 1) && !nvram_empty("privoxy_conf"))
		return nvram_safe_get("privoxy_conf");
	return strprintf("confdir /etc/privoxy\nlogdir /var/log/privoxy\nactionsfile match-all.action\n"
	                 "actionsfile default.action\nactionsfile %s\nfilterfile default.filter\n"
	                 "filterfile user.filter\nlogfile logfile\nlisten-address  %s:8118\ntoggle  1\n"
	                 "enable-remote-toggle  0\nenable-remote-http-toggle  0\nenable-edit-actions 0\n"
	                 "tolerate-pipelining 1\nbuffer-limit 4096\naccept-intercepted-requests %d\n"
	                 "split-large-forms 0\nsocket-timeout 60\nmax-client-connections %d\n"
	                 "handle-as-empty-doc-returns-ok 1\n",
	                 whitelist ? kUserAction : "user.action",
	                 is_dotted_quad(nvram_safe_get("lan_ipaddr")) ? nvram_safe_get("lan_ipaddr").c_str()
	                                                              : "",
	                 transparent ? 1 : 0, nvram_geti("privoxy_maxclient"));
}

} // namespace

int start_privoxy()
{
	if (!nvram_matchi("privoxy_enable", 1))
		return 0;
	kr_system("grep -q nobody /etc/passwd || echo \"nobody:*:65534:65534:nobody:/var:/bin/false\" >> "
	          "/etc/passwd");
	// The proxy runs as root and writes its log there: a directory nobody else may write into.
	ensure_dir("/var/log/privoxy", 0755);
	bool transparent = nvram_matchi("privoxy_transp_enable", 1);
	if (transparent)
		for (const auto& r : transparent_rules()) {
			nat_rule("-D", r);
			nat_rule("-I", r);
		}
	bool whitelist = write_whitelist();
	if (write_file_mode(kConf, conf_text(whitelist, transparent), 0644) != 0) {
		perror(kConf);
		return -1;
	}
	return launch_daemon_va("privoxy", kConf);
}

int stop_privoxy()
{
	for (const auto& r : transparent_rules())
		nat_rule("-D", r);
	stop_daemon("privoxy", "daemon");
	return 0;
}
