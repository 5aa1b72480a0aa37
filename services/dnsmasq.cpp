// services/dnsmasq.cpp: the DNS forwarder and DHCP server: started from a configuration written
// afresh each time, stopped, restarted, and the resolver file blanked.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/core.h"
#include "platform/router/board.h"
#include "platform/router/resolv.h"
#include "platform/store/nvram.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/system/service_lock.h"
#include "services/dnsmasq_conf.h"
#include "services/services.h"

namespace {

// The lease files of the configuration that lie directly in the shared /tmp. dnsmasq, running
// as root, opens them by name for appending and follows a link there, so each must be our own
// regular file before it starts; a file of ours with its leases is kept as it is.
std::vector<std::string> shared_lease_files(const std::string& text)
{
	constexpr std::string_view kKey = "dhcp-leasefile=";
	std::vector<std::string> files;
	for (size_t pos = 0; pos < text.size();) {
		size_t end = std::min(text.find('\n', pos), text.size());
		std::string_view line(text.data() + pos, end - pos);
		pos = end + 1;
		if (!line.starts_with(kKey))
			continue;
		std::string_view path = line.substr(kKey.size());
		if (path.starts_with("/tmp/") && path.find('/', 5) == std::string_view::npos)
			files.emplace_back(path);
	}
	return files;
}

int prepare_lease_files(const std::string& text)
{
	for (const auto& path : shared_lease_files(text))
		if (ensure_own_file(path.c_str(), 0644) != 0) {
			kr_logfailure("dnsmasq",
			              "%s cannot be made a lease file of ours, dnsmasq is not started\n",
			              path.c_str());
			return -1;
		}
	return 0;
}

// Stops a running copy without touching its files: they are replaced in one step by the start
// that follows.
void stop_running() { stop_daemon("dnsmasq", "daemon", false); }

} // namespace

int start_dnsmasq()
{
	ServiceLock lock("dnsmasq"); // also when another service calls this directly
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
		kr_logfailure("dnsmasq", "%s cannot be written, dnsmasq is not started\n", kDnsmasqConf);
		return -1;
	}
	// A copy still running holds the DNS and DHCP ports: the new one could not bind them.
	stop_running();
	dns_to_resolv();
	chmod(kLeaseScript, 0700);
	if (prepare_lease_files(text) != 0)
		return -1;
	std::string conf = getdefaultconfig("dnsmasq", "dnsmasq.conf");
	return launch_daemon_va("dnsmasq", "-u", "root", "-g", "root", "-C", conf);
}

// A stop for good: the upstream list goes with the daemon.
int stop_dnsmasq()
{
	ServiceLock lock("dnsmasq");
	if (stop_daemon("dnsmasq", "daemon", false) > 0)
		unlink(kResolvDnsmasq);
	return 0;
}

int restart_dnsmasq()
{
	ServiceLock lock("dnsmasq");
	stop_running();
	return start_dnsmasq();
}

int main_restart_dns(int, char**) { return restart_dnsmasq() == 0 ? 0 : 1; }

int start_dns_clear_resolv()
{
	ServiceLock lock("dnsmasq");
	stop_daemon("dnsmasq", "daemon", false);
	if (write_file_mode(kResolvConf, " ", 0644) != 0)
		perror(kResolvConf);
	return 0;
}

int stop_dns_clear_resolv() { return 0; }
