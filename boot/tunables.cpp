// boot/tunables.cpp: kernel tunables: connection tracking limits and timeouts, TCP congestion
// control, and the user's own values for the tunables of kSysctlTunables.
#include <string>

#include "boot/boot.h"
#include "core/core.h"
#include "platform/router/board.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"

namespace {

// The tunables a user may set from the settings store. Each one's key is its sysctl name
// (the path below /proc/sys with dots), so keys never collide with other settings. Those
// under /proc/sys/net belong to the network namespace; the others are the whole kernel's.
struct SysctlTunable {
	const char* directory;
	const char* file;
	const char* key;
};

constexpr SysctlTunable kSysctlTunables[] = {
        {"/proc/sys/net/ipv4", "tcp_syncookies", "net.ipv4.tcp_syncookies"},
        {"/proc/sys/net/ipv4", "tcp_fin_timeout", "net.ipv4.tcp_fin_timeout"},
        {"/proc/sys/net/ipv4", "tcp_keepalive_time", "net.ipv4.tcp_keepalive_time"},
        {"/proc/sys/net/ipv4", "tcp_keepalive_intvl", "net.ipv4.tcp_keepalive_intvl"},
        {"/proc/sys/net/ipv4", "tcp_keepalive_probes", "net.ipv4.tcp_keepalive_probes"},
        {"/proc/sys/net/ipv4", "tcp_timestamps", "net.ipv4.tcp_timestamps"},
        {"/proc/sys/net/ipv4", "tcp_sack", "net.ipv4.tcp_sack"},
        {"/proc/sys/net/ipv4", "tcp_window_scaling", "net.ipv4.tcp_window_scaling"},
        {"/proc/sys/net/ipv4", "tcp_ecn", "net.ipv4.tcp_ecn"},
        {"/proc/sys/net/ipv4", "tcp_mtu_probing", "net.ipv4.tcp_mtu_probing"},
        {"/proc/sys/net/ipv4", "ip_default_ttl", "net.ipv4.ip_default_ttl"},
        {"/proc/sys/net/ipv4", "ip_local_port_range", "net.ipv4.ip_local_port_range"},
        {"/proc/sys/net/ipv4", "icmp_echo_ignore_broadcasts", "net.ipv4.icmp_echo_ignore_broadcasts"},
        {"/proc/sys/net/ipv4", "icmp_ignore_bogus_error_responses",
         "net.ipv4.icmp_ignore_bogus_error_responses"},
        {"/proc/sys/net/ipv4/conf/all", "rp_filter", "net.ipv4.conf.all.rp_filter"},
        {"/proc/sys/net/ipv4/conf/all", "accept_redirects", "net.ipv4.conf.all.accept_redirects"},
        {"/proc/sys/net/ipv4/conf/all", "send_redirects", "net.ipv4.conf.all.send_redirects"},
        {"/proc/sys/net/ipv4/conf/all", "accept_source_route", "net.ipv4.conf.all.accept_source_route"},
        {"/proc/sys/net/ipv4/conf/all", "log_martians", "net.ipv4.conf.all.log_martians"},
        {"/proc/sys/net/ipv6/conf/all", "accept_ra", "net.ipv6.conf.all.accept_ra"},
        {"/proc/sys/net/core", "somaxconn", "net.core.somaxconn"},
        {"/proc/sys/net/netfilter", "nf_conntrack_generic_timeout",
         "net.netfilter.nf_conntrack_generic_timeout"},
        {"/proc/sys/net/netfilter", "nf_conntrack_icmp_timeout", "net.netfilter.nf_conntrack_icmp_timeout"},
        {"/proc/sys/net/netfilter", "nf_conntrack_tcp_timeout_time_wait",
         "net.netfilter.nf_conntrack_tcp_timeout_time_wait"},
        {"/proc/sys/vm", "swappiness", "vm.swappiness"},
        {"/proc/sys/vm", "min_free_kbytes", "vm.min_free_kbytes"},
        {"/proc/sys/vm", "overcommit_memory", "vm.overcommit_memory"},
        {"/proc/sys/kernel", "panic", "kernel.panic"},
};

// Each conntrack setting goes to every file that a kernel of one generation or another has.
struct ConntrackFile {
	const char* key;
	const char* file; // below /proc/sys/net
};

constexpr ConntrackFile kConntrackFiles[] = {
        {"ip_conntrack_max", "ipv4/ip_conntrack_max"},
        {"ip_conntrack_max", "ipv4/netfilter/ip_conntrack_max"},
        {"ip_conntrack_max", "nf_conntrack_max"},
        {"ip_conntrack_tcp_timeouts", "ipv4/netfilter/ip_conntrack_tcp_timeout_established"},
        {"ip_conntrack_tcp_timeouts", "netfilter/nf_conntrack_tcp_timeout_established"},
        {"ip_conntrack_udp_timeouts", "ipv4/netfilter/ip_conntrack_udp_timeout"},
        {"ip_conntrack_udp_timeouts", "netfilter/nf_conntrack_udp_timeout"},
};

// Kernels before selectable congestion control have one switch per algorithm.
void set_congestion_switches(const std::string& algorithm)
{
	bool westwood = algorithm == "westwood", bic = algorithm == "bic";
	writeprocsysnet("ipv4/tcp_westwood", westwood ? "1" : "0");
	writeprocsysnet("ipv4/tcp_bic", bic ? "1" : "0");
	writeprocsysnet("ipv4/tcp_vegas_cong_avoid", !westwood && !bic ? "1" : "0");
	writeprocsysnet("ipv4/tcp_vegas_alpha", nvram_default_get("net.ipv4.vegas_alpha", "3"));
	writeprocsysnet("ipv4/tcp_vegas_beta", nvram_default_get("net.ipv4.vegas_beta", "3"));
}

} // namespace

void sysctl_apply(int cleanup, sysctl_callback callback)
{
	for (const auto& t : kSysctlTunables)
		callback(t.directory, t.key, t.file, cleanup);
}

void sysctl_file_callback(const char* directory, const char* key, const char* file, int cleanup)
{
	if (!directory)
		return;
	if (cleanup) {
		nvram_unset(key);
		return;
	}
	std::string value = nvram_safe_get(key);
	if (!value.empty())
		writeproc(strprintf("%s/%s", directory, file).c_str(), value);
}

int start_sysctl_config()
{
	sysctl_apply(0, sysctl_file_callback);
	return 0;
}

int start_sysctl_cleanup()
{
	sysctl_apply(1, sysctl_file_callback);
	return 0;
}

int start_conntrack()
{
	for (const auto& c : kConntrackFiles)
		writeprocsysnet(c.file, nvram_safe_get(c.key));
	return 0;
}

int stop_conntrack() { return 0; }

int apply_kernel_tunables()
{
	eval_va("/etc/preinit");
	start_conntrack();
	// An unset algorithm is seeded, so the store shows what the kernel was given.
	std::string algorithm = nvram_default_get("tcp_congestion_control", "westwood");
	if (read_file(hw_path("/proc/sys/net/ipv4/tcp_available_congestion_control").c_str()))
		writeprocsysnet("ipv4/tcp_congestion_control", algorithm);
	else
		set_congestion_switches(algorithm);
	return 0;
}
