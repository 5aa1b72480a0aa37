// wan/ppp_pppoecd.cpp: the demand-dial PPPoE client pppoecd, one per link (0 the main link, 1
// the second), its reset and its disconnect hook.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "boot/boot.h"
#include "platform/system/effects.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/net/net.h"
#include "platform/store/nvram.h"
#include "platform/system/proc.h"
#include "platform/router/resolv.h"
#include "platform/system/symlink.h"
#include "platform/system/text.h"
#include "platform/net/wireless_query.h"
#include "services/services.h"
#include "wan/checks.h"
#include "wan/ppp.h"
#include "wan/wan.h"

namespace {

// Six attempts with five one-second pauses, so about five seconds at most.
constexpr int kUpAttempts = 6;
constexpr size_t kCredentialMax = 79;
constexpr const char* kRemoved[] = {"/tmp/ppp/log", "/tmp/ppp/options.pppoe", "/tmp/ppp/connect-errors"};

// A setting of link n: the key itself for link 0, key_1 for link 1.
std::string link_key(const char* key, int n) { return n == 0 ? key : std::string(key) + "_1"; }
std::string link_get(const char* key, int n) { return nvram_safe_get(link_key(key, n)); }

// Unlike ppp_on_demand, which reads the main link's key only, this follows the link number.
bool link_on_demand(int n) { return link_get("ppp_demand", n) == "1"; }

std::string link_file(int n) { return n == 0 ? "/tmp/ppp/link" : "/tmp/ppp/link_1"; }

std::string mtu_text() { return std::to_string(nvram_geti("wan_mtu")); }

Argv pppoecd_argv(int n, const std::string& port)
{
	// The idle time is shared by both links; a link that is not on demand passes 0.
	int idle = link_on_demand(n) ? ppp_idle_seconds() : 0;
	// The -N value uses integer division: a redial period of 30 gives 30 / 5 - 1 = 5, and 33 gives
	// 5 as well.
	Argv argv{"pppoecd", port,
	          "-u",      link_get("ppp_username", n).substr(0, kCredentialMax),
	          "-p",      link_get("ppp_passwd", n).substr(0, kCredentialMax),
	          "-r",      mtu_text(),
	          "-t",      mtu_text(),
	          "-i",      std::to_string(idle),
	          "-I",      "10",
	          "-T",      "20",
	          "-P",      std::to_string(n),
	          "-N",      std::to_string(nvram_geti("ppp_redialperiod") / 5 - 1),
	          "-C",      "disconnected_pppoe"};
	if (n == 0)
		argv.push_back("-R");
	// An empty service or access concentrator setting leaves its option out rather than passing an
	// empty value.
	for (auto [option, key] : {std::pair{"-s", "ppp_service"}, std::pair{"-a", "ppp_ac"}}) {
		if (std::string v = link_get(key, n); !v.empty())
			argv.insert(argv.end(), {option, v});
	}
	if (nvram_match("ppp_static", "1") && is_ipv4(nvram_safe_get("ppp_static_ip")))
		argv.insert(argv.end(), {"-L", nvram_safe_get("ppp_static_ip")});
	argv.push_back("-k");
	return argv;
}

// The command line for the log, with the password after -p masked.
std::string masked_line(Argv argv)
{
	for (size_t i = 0; i + 1 < argv.size(); i++)
		if (argv[i] == "-p")
			argv[i + 1] = "********";
	return record_line(argv);
}

// Waits for the demand interface pppoecd names in pppoe_ifname<n> and brings it up.
std::string bring_up_demand_interface(int n)
{
	// start_pppoecd blanks the name before the launch, so a valid one found here was set after
	// that.
	for (int attempt = 1; attempt <= kUpAttempts; attempt++) {
		std::string ifname = nvram_nget("pppoe_ifname%d", n);
		if (is_ifname(ifname) && ifconfig(ifname.c_str(), IFUP, nullptr, nullptr) == 0)
			return ifname;
		if (attempt < kUpAttempts)
			sleep(1);
	}
	return "";
}

// Publishes the demand interface's addresses as the link's WAN settings. If no interface comes up,
// the stored settings stay as they were.
void finish_demand_link(int n)
{
	RawInetSocket sock;
	if (!sock.ok())
		return;
	std::string ifname = bring_up_demand_interface(n);
	if (ifname.empty()) {
		kr_loginfo("pppoecd", "link %d: no demand interface came up\n", n);
		return;
	}
	nvram_set(link_key("wan_ipaddr", n), ppp_link_address(ifname, false));
	// The link is point to point, so its address stands alone under a host mask.
	nvram_set(link_key("wan_netmask", n), "255.255.255.255");
	nvram_set(link_key("wan_gateway", n), ppp_link_address(ifname, true));
	wan_done(ifname.c_str());
	// A start the user asked for dials at once. The request is cleared last, and until then
	// main_disconnected_pppoe does nothing.
	if (nvram_match("action_service", "start_pppoe") || nvram_match("action_service", "start_pppoe_1")) {
		sleep(3);
		start_force_to_dial();
		nvram_unset("action_service");
	}
}

} // namespace

// Starts the client for link 0 or 1 and refuses other numbers. For a demand link it also waits for
// the interface, so it can block for several seconds. A return of 0 does not mean the link is up.
int start_pppoecd(int n)
{
	if (n != 0 && n != 1)
		return -1;
	std::string port = ppp_wan_port();
	// Must come before the launch, or bring_up_demand_interface could take the previous run's
	// name.
	nvram_nset("", "pppoe_ifname%d", n);
	if (!is_ifname(port)) {
		kr_loginfo("pppoecd", "WAN port %s is no interface name: no link\n",
		           escape_controls(port).c_str());
		return -1;
	}
	Argv argv = pppoecd_argv(n, port);
	if (prepare_ppp_dir(true) != 0 || ensure_symlink("/tmp/ppp/set-pppoepid", "/sbin/rc") != 0)
		return -1;
	for (const char* f : kRemoved)
		unlink(f);
	start_pppmodules();
	kr_loginfo("service", "%s", masked_line(argv).c_str());
	pid_t pid = 0;
	_evalpid(argv, nullptr, 0, &pid);
	if (link_on_demand(n))
		finish_demand_link(n);
	return 0;
}

int reset_pppoe_link(int n)
{
	// The bound keeps the signal from pid 0, which would mean the caller's own process group, and
	// from init.
	if (pid_t pid = daemon_pid(nvram_nget("pppoe_pid%d", n), "pppoecd"); pid > 1)
		kill_pid(pid, SIGTERM);
	unlink(link_file(n).c_str());
	nvram_unset(strprintf("pppoe_ifname%d", n));
	nvram_set(link_key("wan_get_dns", n), "");
	return 0;
}

int main_disconnected_pppoe(int argc, char** argv)
{
	// Only the exact texts "0" and "1" pass, so atoi below yields a valid link number.
	if (argc < 2 || (std::string(argv[1]) != "0" && std::string(argv[1]) != "1"))
		return 0;
	int n = std::atoi(argv[1]);
	// A link that is not on demand is not restarted here, and a pending action_service is left to
	// finish without interference.
	if (!link_on_demand(n) || !nvram_empty("action_service"))
		return 0;
	reset_pppoe_link(n);
	start_pppoecd(n);
	// The reset emptied this link's DNS list, so the resolver file is rewritten after the new
	// start, and dnsmasq is restarted after that.
	dns_to_resolv();
	restart_dnsmasq();
	return 0;
}
