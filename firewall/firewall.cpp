// firewall/firewall.cpp: the firewall service: kernel tunables, the rule file generated in
// memory and loaded in one step, and the follow-ups that build on the loaded rules.
#include "firewall/firewall.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "boot/boot.h"
#include "core/core.h"
#include "firewall/generation.h"
#include "firewall/load.h"
#include "firewall/rules.h"
#include "platform/router/board.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/store/nvram.h"
#include "platform/system/service_lock.h"
#include "services/services.h"

namespace {

struct Tunable {
	const char* key;
	const char* path; // under /proc/sys/net/
	const char* dflt;
};

constexpr Tunable kTunables[] = {
        {"net.core.netdev_max_backlog", "core/netdev_max_backlog", "2048"},
        {"net.ipv4.tcp_fin_timeout", "ipv4/tcp_fin_timeout", "40"},
        {"net.ipv4.tcp_keepalive_intvl", "ipv4/tcp_keepalive_intvl", "30"},
        {"net.ipv4.tcp_keepalive_probes", "ipv4/tcp_keepalive_probes", "5"},
        {"net.ipv4.tcp_keepalive_time", "ipv4/tcp_keepalive_time", "120"},
        {"net.ipv4.tcp_retries2", "ipv4/tcp_retries2", "5"},
        {"net.ipv4.tcp_syn_retries", "ipv4/tcp_syn_retries", "3"},
        {"net.ipv4.tcp_synack_retries", "ipv4/tcp_synack_retries", "3"},
        {"net.ipv4.tcp_tw_recycle", "ipv4/tcp_tw_recycle", "0"},
        {"net.ipv4.tcp_tw_reuse", "ipv4/tcp_tw_reuse", "1"},
        {"net.ipv4.icmp_ignore_bogus_error_responses", "ipv4/icmp_ignore_bogus_error_responses", "1"},
        {"net.ipv4.icmp_echo_ignore_broadcasts", "ipv4/icmp_echo_ignore_broadcasts", "1"},
        {"net.ipv4.tcp_rfc1337", "ipv4/tcp_rfc1337", "1"},
        {"net.ipv4.tcp_syncookies", "ipv4/tcp_syncookies", "1"},
        {"net.netfilter.nf_conntrack_checksum", "netfilter/nf_conntrack_checksum", "0"},
        {"net.ipv4.conf.default.arp_ignore", "ipv4/conf/default/arp_ignore", "1"},
        {"net.ipv4.conf.all.arp_ignore", "ipv4/conf/all/arp_ignore", "1"},
};

// Scripts that other services leave for the firewall to run after each load.
struct FirewallScript {
	const char* enable;
	const char* path;
};

constexpr FirewallScript kServiceScripts[] = {
        {"openvpncl_enable", "/tmp/openvpncl_fw.sh"},
        {"openvpn_enable", "/tmp/openvpnsrv_fw.sh"},
};

void prepare_kernel()
{
	run_custom_scripts(".prewall");
	start_loadfwmodules();
	// Reading either file empties the connection table; the one that is missing only complains.
	read_control_file("/proc/net/ip_conntrack_flush");
	read_control_file("/proc/sys/net/netfilter/nf_conntrack_flush");
	writeproc("/proc/net/arp_spoofing_enable", is_on("arp_spoofing") ? "1" : "0");
	writeint("/sys/fast_classifier/skip_to_bridge_ingress", 1);
	for (const auto& t : kTunables)
		writeprocsysnet(t.path, nvram_default_get(t.key, t.dflt));
}

bool g_reload_pending = false; // a stop that kept the rules waits for this process's next load

constexpr const char* kRawHeader = "*raw\n:PREROUTING ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]";

// After a stop that kept the rules, the raw table the stop would have flushed is replaced in
// the same restore (with router mode's one rule in it).
void write_raw_section(const Generation& g)
{
	add_raw_line("%s", kRawHeader);
	if (router_mode_notrack(g))
		add_raw_line("-A PREROUTING -j NOTRACK");
	add_raw_line("COMMIT");
}

// Generates the whole file in memory; false when a file the generation keeps beside the rules
// (/tmp/.rule, /tmp/crontab) could not be written.
bool generate_rules(Generation& g)
{
	rules_reset();
	set_verdict_targets(nvram_geti("log_level"));
	g = fix_generation();
	g.raw_in_file = g_reload_pending;
	if (g.raw_in_file)
		write_raw_section(g);
	write_mangle_section(g);
	write_nat_section(g);
	bool ok = write_filter_section(g);
	if (std::string missing = features_left_out(); !missing.empty())
		kr_loginfo("firewall", "rules left out, not supported by this kernel or iptables: %s\n",
		           missing.c_str());
	return ok;
}

void run_user_hooks()
{
	run_firewall_hooks();
	start_wanup();
}

void enable_forwarding()
{
	if (writeproc("/proc/sys/net/ipv4/ip_forward", "1") != 0)
		perror("/proc/sys/net/ipv4/ip_forward");
	if (is_on("ipv6_enable"))
		writeprocsysnet("ipv6/conf/all/forwarding",
		                nvram_default_get("net.ipv6.conf.all.forwarding", "1"));
}

// A script another service left in /tmp runs only when it is ours (checked on the open
// descriptor, which is what runs).
void run_service_scripts()
{
	for (const auto& s : kServiceScripts) {
		if (!is_on(s.enable))
			continue;
		int fd = open_own_file(s.path);
		if (fd < 0)
			continue;
		eval_fd(fd, {s.path});
		close(fd);
	}
}

void restart_dependents()
{
	// The portals put their own rules on top of the table the restore just replaced.
	if (nvram_matchi("wd_enable", 1)) {
		stop_wifidog();
		start_wifidog();
	}
	if (nvram_matchi("chilli_enable", 1) || nvram_matchi("hotss_enable", 1)) {
		stop_chilli();
		start_chilli();
	}
	run_service_scripts();
	// The PPPoE server's FORWARD rules for its client links go on top of the new table too.
	if (nvram_matchi("pppoeserver_enabled", 1)) {
		stop_pppoeserver();
		start_pppoeserver();
	}
	start_sfe();
	start_sysctl_config();
	eval_va("wrtbwmon", "setup", "/tmp/bw.db");
	// Shaping rebuilds its mangle chains on top of the table the restore just replaced.
	start_qos();
}

} // namespace

void run_firewall_hooks()
{
	run_custom_scripts(".firewall");
	if (!nvram_empty("rc_firewall"))
		setenv("PATH", "/sbin:/bin:/usr/sbin:/usr/bin", 1);
	run_rc_script("rc_firewall");
}

int start_firewall()
{
	ServiceLock lock("firewall"); // also when another service calls this directly
	if (!lock_firewall()) {
		fprintf(stderr, "firewall: the firewall lock is held, the rules were left as they are\n");
		return -1;
	}
	if (nvram_match("sfe", "1"))
		stop_sfe();
	prepare_kernel();
	Generation g;
	bool generated = generate_rules(g);
	int result = load_rule_file(rules_text(), g.lan_if);
	g_reload_pending = false;
	if (!generated)
		result = -1;
	start_firewall6();
	run_user_hooks();
	enable_forwarding();
	restart_dependents();
	unlock_firewall();
	return result;
}

namespace {

// What a stop does besides emptying the tables, in its order; `flush` runs where the tables
// are emptied.
int stop_steps(void (*flush)())
{
	ServiceLock lock("firewall");
	if (!lock_firewall()) {
		fprintf(stderr, "firewall: the firewall lock is held, the rules were left as they are\n");
		return -1;
	}
	stop_qos();
	if (flush)
		eval_va("iptables", "-t", "raw", "-F");
	if (nvram_match("sfe", "1"))
		stop_sfe();
	if (flush) {
		flush();
		for (const char* m : {"ipt_webstr", "ipt_layer7", "xt_layer7", "ipt_ipp2p", "xt_ipp2p"})
			rmmod(m);
		if (!is_off("apd_enable"))
			for (const char* m : {"ipt_mark", "xt_mark", "ipt_mac", "xt_mac"})
				rmmod(m);
	}
	clear_one_to_one_aliases(firewall_wan_if());
	stop_firewall6();
	start_sfe();
	unlock_firewall();
	eval_va("wrtbwmon", "setup", "/tmp/bw.db");
	return 0;
}

void flush_tables()
{
	eval_va("iptables", "-F");
	eval_va("iptables", "-t", "nat", "-F");
	eval_va("iptables", "-t", "mangle", "-F");
}

} // namespace

int stop_firewall() { return stop_steps(flush_tables); }

int stop_firewall_keep_rules()
{
	// Set first: shaping's stop leaves its mangle rules to the restore that replaces the table.
	g_reload_pending = true;
	return stop_steps(nullptr);
}

bool firewall_reload_pending() { return g_reload_pending; }

int restart_firewall()
{
	if (!lock_firewall()) {
		fprintf(stderr, "firewall: the firewall lock is held, the rules were left as they are\n");
		return -1;
	}
	stop_firewall_keep_rules();
	int result = start_firewall();
	unlock_firewall();
	return result;
}
