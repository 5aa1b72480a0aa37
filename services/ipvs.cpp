// services/ipvs.cpp: the kernel's IP virtual server: the virtual services of `ipvs`, their real
// servers of `ipvstarget`, and the synchronisation daemon.
#include <strings.h>

#include <optional>
#include <string>
#include <vector>

#include "core/core.h"
#include "platform/net/net.h"
#include "platform/net/wireless_query.h"
#include "platform/router/board.h"
#include "platform/store/nvram.h"
#include "platform/system/exec.h"
#include "platform/system/log.h"
#include "platform/system/text.h"
#include "services/services.h"

namespace {

constexpr const char* kTag = "ipvs";

struct Service {
	std::string name, source, port, scheduler, protocol;
};

bool is_number(const std::string& s)
{
	return !s.empty() && s.size() <= 5 && s.find_first_not_of("0123456789") == std::string::npos;
}

std::optional<Service> parse_service(const std::string& word)
{
	Service s;
	std::string* fields[] = {&s.name, &s.source, &s.port, &s.scheduler, &s.protocol};
	for (int i = 0; i < 5; i++) {
		auto f = getentrybyidx(word, i);
		if (!f || f->empty())
			return std::nullopt;
		*fields[i] = *f;
	}
	return s;
}

bool same_word(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The service's own address: the WAN's or the LAN's for those words, else the address given.
std::string service_address(const Service& s)
{
	if (same_word(s.source, "wan"))
		return get_wan_ipaddr();
	if (same_word(s.source, "lan"))
		return nvram_safe_get("lan_ipaddr");
	return s.source;
}

bool usable(const Service& s, const std::string& addr)
{
	if (is_dotted_quad(addr) && is_number(s.port) && is_module_name(s.scheduler))
		return true;
	kr_loginfo(kTag, "virtual service '%s' has no usable address, port or scheduler, left out\n",
	           escape_controls(s.name).c_str());
	return false;
}

// One virtual service; true when it was added.
bool add_service(const Service& s)
{
	std::string addr = service_address(s);
	insmod("ip_vs_" + s.scheduler);
	if (!usable(s, addr))
		return false;
	if (same_word(s.source, "wan") && s.port != "0")
		eval_va("iptables", "-I", "INPUT", "-p", s.protocol == "sip" ? "udp" : s.protocol, "--dport",
		        s.port, "-d", addr + "/32", "-j", "ACCEPT");
	std::string svc = addr + ":" + s.port;
	if (s.protocol == "tcp" || s.protocol == "udp") {
		Argv argv{"ipvsadm", "-A", s.protocol == "tcp" ? "-t" : "-u", svc, "-s", s.scheduler};
		if (s.port == "0")
			argv.push_back("-p");
		eval_argv(argv);
		return true;
	}
	if (s.protocol == "sip") {
		insmod("nf_conntrack_sip");
		insmod("ip_vs_pe_sip");
		eval_va("ipvsadm", "-A", "-u", svc, "-p", "60", "-M", "0.0.0.0", "-o", "--pe", "sip", "-s",
		        s.scheduler);
		return true;
	}
	return false;
}

std::vector<Service> services_of(const std::string& list)
{
	std::vector<Service> out;
	for (const auto& word : words(list)) {
		auto s = parse_service(word);
		if (!s)
			break;
		out.push_back(*s);
	}
	return out;
}

void add_target(const std::string& word, const std::vector<Service>& services)
{
	auto name = getentrybyidx(word, 0), addr = getentrybyidx(word, 1), port = getentrybyidx(word, 2);
	auto weight = getentrybyidx(word, 3), fwd = getentrybyidx(word, 4);
	for (const auto& s : services) {
		if (s.name != *name)
			continue;
		std::string svc_addr = service_address(s);
		if (!is_dotted_quad(svc_addr) || !is_dotted_quad(*addr) || !is_number(*port) ||
		    (weight && !weight->empty() && !is_number(*weight))) {
			kr_loginfo(kTag, "real server of '%s' is not valid, left out\n",
			           escape_controls(*name).c_str());
			return;
		}
		Argv argv{"ipvsadm",
		          "-a",
		          "-t",
		          svc_addr + ":" + s.port,
		          "-r",
		          *addr + ":" + *port,
		          *fwd == "1" ? "-m" : "-g"};
		if (weight && !weight->empty()) {
			argv.push_back("-w");
			argv.push_back(*weight);
		}
		eval_argv(argv);
		return;
	}
}

} // namespace

int start_ipvs()
{
	std::string list = nvram_safe_get("ipvs"), targets = nvram_safe_get("ipvstarget");
	if (list.empty() || targets.empty())
		return 0;
	auto services = services_of(list);
	if (!services.empty()) {
		insmod("libcrc32c ipv6 ip_vs ip_ftp ip_pe_sip");
		// Services of an earlier start (an old WAN address among them) go first.
		eval_va("ipvsadm", "-C");
	}
	int added = 0;
	for (const auto& s : services)
		added += add_service(s) ? 1 : 0;
	for (const auto& word : words(targets)) {
		auto name = getentrybyidx(word, 0), addr = getentrybyidx(word, 1),
		     port = getentrybyidx(word, 2), fwd = getentrybyidx(word, 4);
		if (!name || !addr || !port || !fwd || name->empty() || addr->empty() || port->empty() ||
		    fwd->empty())
			break;
		add_target(word, services);
	}
	if (added == 0)
		return 0;
	std::string role = nvram_default_get("ipvs_role", "master");
	std::string lan = nvram_safe_get("lan_ifname");
	if ((role != "master" && role != "backup") || !is_link_name(lan)) {
		kr_loginfo(kTag, "ipvs_role or lan_ifname is not valid, no synchronisation daemon\n");
		return 0;
	}
	return launch_daemon_va("ipvsadm", "--start-daemon", role, "--mcast-interface", lan);
}

int stop_ipvs()
{
	stop_daemon("ipvsadm", "ipvs daemon");
	return 0;
}
