// wan/dhcpc.cpp: the WAN's DHCP client udhcpc: its argument vector, the traffic priority of a
// VLAN WAN, its stop, and the lease expiry file.
#include <sys/sysinfo.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "core/core.h"
#include "platform/net/links.h"
#include "platform/net/net.h"
#include "platform/router/board.h"
#include "platform/router/router_state.h"
#include "platform/store/nvram.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/system/proc.h"
#include "platform/system/symlink.h"
#include "platform/system/text.h"
#include "wan/checks.h"
#include "wan/wan.h"
#include "wan/wan_internal.h"

namespace {

constexpr const char* kMainPidFile = "/var/run/udhcpc.pid";
constexpr const char* kMainScript = "/tmp/udhcpc";
constexpr const char* kHookProgram = "/sbin/rc";
constexpr const char* kExpires = "/tmp/udhcpc.expires";
constexpr const char* kLeaseKeys[] = {"wan_get_dns", "wan_gateway", "wan_ipaddr", "wan_netmask",
                                      "wan_get_domain"};
constexpr size_t kHostnameOptionMax = 127; // "hostname:%s" in 128 bytes

constexpr const char* kPriorityModules = "nf_defrag_ipv6 nf_log_ipv6 ip6_tables nf_conntrack_ipv6 "
                                         "ip6table_filter ip6table_mangle xt_DSCP xt_CLASSIFY";
constexpr int kExitWaitMs = 3000;

// An option given with -x as hexadecimal: a value udhcpc cannot read would make it exit at
// once ("malformed hex string"), so such a value leaves the option out.
void add_hex_option(Argv& argv, const char* code, const char* key)
{
	std::string v = nvram_safe_get(key);
	if (v.empty())
		return;
	if (!is_hex_option(v)) {
		kr_logwarn("udhcpc", "%s is not hexadecimal, option %s left out\n", key, code);
		return;
	}
	argv.insert(argv.end(), {"-x", strprintf("%s:%s", code, v.c_str())});
}

std::string userclass_option(const std::string& userclass)
{
	std::string out = "0x4d:";
	for (unsigned char c : userclass)
		out += strprintf("%02X", c);
	return out;
}

void add_auth_options(Argv& argv)
{
	add_hex_option(argv, "0x5a", "dhcp_authentication");
	add_hex_option(argv, "0x3d", "dhcp_clientid");
	std::string vendor = nvram_safe_get("dhcpc_vendorclass");
	if (!vendor.empty())
		argv.insert(argv.end(), {"-V", vendor});
	std::string userclass = nvram_safe_get("dhcp_userclass");
	if (!userclass.empty())
		argv.insert(argv.end(), {"-x", userclass_option(userclass)});
}

void add_main_client_options(Argv& argv, bool auth)
{
	std::string vendor = nvram_safe_get("dhcpc_vendorclass");
	if (!auth && !vendor.empty())
		argv.insert(argv.end(), {"-V", vendor});
	std::string request = nvram_safe_get("dhcpc_requestip");
	if (is_ipv4(request))
		argv.insert(argv.end(), {"-r", request});
	std::string host = nvram_safe_get("wan_hostname");
	if (!host.empty())
		argv.insert(argv.end(), {"-x", ("hostname:" + host).substr(0, kHostnameOptionMax)});
}

// Each rule deleted, then appended, so that it is there once.
void mangle_rule_once(const char* tool, const Argv& rule)
{
	for (const char* verb : {"-D", "-A"}) {
		Argv argv{tool, "-t", "mangle", verb};
		argv.insert(argv.end(), rule.begin(), rule.end());
		eval_argv(argv);
	}
}

void give_priority(const std::string& ifname)
{
	vlan_set_egress_map(ifname, 0, 6);
	vlan_set_egress_map(ifname, 1, 0);
	insmod(kPriorityModules);
	const Argv rules[] = {
	        {"PREROUTING", "-i", ifname, "-j", "MARK", "--set-mark", "0x100000"},
	        {"POSTROUTING", "-o", ifname, "-j", "MARK", "--set-mark", "0x100000"},
	        {"POSTROUTING", "-m", "mark", "--mark", "0x100000", "-j", "CLASSIFY", "--set-class", "0:1"},
	};
	for (const auto& r : rules)
		mangle_rule_once("iptables", r);
	if (!nvram_matchi("ipv6_enable", 1))
		return;
	for (const auto& r : rules)
		mangle_rule_once("ip6tables", r);
	mangle_rule_once("ip6tables", {"POSTROUTING", "-o", ifname, "-p", "udp", "--dport", "547", "-j",
	                               "CLASSIFY", "--set-class", "0:0"});
}

// The pid in the client's pid file, when it is a process of udhcpc: never 0, -1 or 1 (our
// group, everyone, init), never some other program that took over a stale pid.
pid_t client_pid()
{
	auto text = read_file(kMainPidFile);
	if (!text)
		return -1;
	std::string pid = text->substr(0, text->find_first_of("\r\n"));
	if (!is_decimal(pid, 9) || std::stol(pid) <= 1)
		return -1;
	auto comm = read_file(("/proc/" + pid + "/comm").c_str());
	if (!comm || comm->substr(0, comm->find('\n')) != "udhcpc")
		return -1;
	return static_cast<pid_t>(std::stol(pid));
}

} // namespace

void give_wan_priority(const std::string& ifname) { give_priority(ifname); }

void start_dhcpc(const char* ifname, const char* pidfile, const char* script)
{
	bool main_client = pidfile == nullptr;
	if (!pidfile)
		pidfile = kMainPidFile;
	if (!script)
		script = kMainScript;
	// udhcpc runs its script as root at every event: a client starts only once the script is
	// our own link to the hook program, never with whatever else stands at the path (and a
	// running one, which would run it too, is stopped).
	if (ensure_symlink(script, kHookProgram) != 0) {
		kr_logerror("%s is not a link to %s and cannot be made one: no DHCP client on %s\n", script,
		            kHookProgram, ifname ? ifname : "(none)");
		stop_daemon("udhcpc", "DHCP client", false);
		return;
	}
	for (const char* key : kLeaseKeys)
		nvram_set(key, "");
	stop_daemon("udhcpc", "DHCP client", false);
	if (!ifname || !is_ifname(ifname)) {
		kr_loginfo("udhcpc", "no DHCP client on %s: not an interface name\n",
		           ifname ? ifname : "(none)");
		return;
	}
	bool auth = nvram_match("wan_proto", "dhcp_auth");
	Argv argv{"udhcpc", "-i", ifname,           "-p", pidfile,       "-s", script, "-O",
	          "routes", "-O", "msstaticroutes", "-O", "staticroutes"};
	if (auth)
		add_auth_options(argv);
	if (main_client)
		add_main_client_options(argv, auth);
	if (nvram_matchi("wan_priority", 1) && isvlan(ifname))
		give_priority(ifname);
	pid_t pid = 0;
	// udhcpc runs its event script and waits for it: never wait for udhcpc.
	launch_daemon_nowait(argv, &pid);
}

int stop_dhcpc()
{
	pid_t pid = client_pid();
	if (pid < 0)
		return 0;
	kr_loginfo("udhcpc", "udhcp client process successfully stopped\n");
	// SIGTERM alone: the lease is kept, not released, so a tunnel's carrier keeps its address
	// and the ISP keeps the public address for the next start.
	kill_pid(pid, SIGTERM);
	// Waited for, so that no late event of the client undoes what the caller does next.
	wait_pid_gone(pid, kExitWaitMs);
	return 0;
}

void write_dhcpc_expires(long lease)
{
	struct sysinfo info {};
	sysinfo(&info);
	if (write_file_mode(kExpires, strprintf("%d", static_cast<int>(info.uptime + lease)), 0644) != 0)
		perror(kExpires);
}
