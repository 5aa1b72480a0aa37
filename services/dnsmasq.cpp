// services/dnsmasq.cpp: the DNS forwarder and DHCP server: started from a configuration written
// afresh each time, stopped, restarted, and the resolver file blanked.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "core/core.h"
#include "platform/router/board.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/store/nvram.h"
#include "platform/router/resolv.h"
#include "services/dnsmasq_conf.h"
#include "services/services.h"

int start_dnsmasq()
{
	// A LAN that hands out addresses needs the server: switching the LAN to DHCP turns it on.
	if (nvram_match("lan_proto", "dhcp") && nvram_match("dnsmasq_enable", "0")) {
		nvram_seti("dnsmasq_enable", 1);
		nvram_async_commit();
	}
	if (!nvram_match("dnsmasq_enable", "1"))
		return stop_dnsmasq();
	bool leases_changed = nvram_state_change("static_leases") != 0;
	update_timezone();
	std::string text = dnsmasq_conf_text(leases_changed);
	if (write_file_mode(kDnsmasqConf, text, 0644) != 0) {
		perror(kDnsmasqConf);
		return -1;
	}
	// A copy still running holds the DNS and DHCP ports: the new one could not bind them.
	stop_dnsmasq();
	dns_to_resolv();
	chmod(kLeaseScript, 0700);
	std::string conf = getdefaultconfig("dnsmasq", "dnsmasq.conf");
	log_eval_va("dnsmasq", "-u", "root", "-g", "root", "-C", conf);
	return 0;
}

int stop_dnsmasq()
{
	if (stop_daemon("dnsmasq", "daemon", false) > 0)
		unlink(kResolvDnsmasq);
	return 0;
}

int restart_dnsmasq()
{
	stop_dnsmasq();
	return start_dnsmasq();
}

int main_restart_dns(int, char**)
{
	restart_dnsmasq();
	return 0;
}

int start_dns_clear_resolv()
{
	stop_daemon("dnsmasq", "daemon", false);
	if (write_file_mode(kResolvConf, " ", 0644) != 0)
		perror(kResolvConf);
	return 0;
}

int stop_dns_clear_resolv() { return 0; }
