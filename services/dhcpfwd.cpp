// services/dhcpfwd.cpp: the DHCP relay, which forwards the LAN's DHCP requests to another
// server instead of answering them with the router's own.
#include <string>

#include "core/core.h"
#include "platform/net/net.h"
#include "platform/net/wireless_query.h"
#include "platform/store/nvram.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/system/service_lock.h"
#include "platform/system/text.h"
#include "services/services.h"

namespace {

constexpr const char* kTag = "dhcpfwd";
constexpr const char* kConfDir = "/tmp/dhcp-fwd";
constexpr const char* kChroot = "/var/run/dhcp-fwd";
constexpr const char* kConf = "/tmp/dhcp-fwd/dhcp-fwd.conf";
// The relay (as root) opens its log by this name in the shared /tmp.
constexpr const char* kLog = "/tmp/dhcp-fwd.log";

// The chroot path in this text is the literal value of kChroot, which start_dhcpfwd creates before
// the relay starts, so the two must change together.
constexpr const char* kHeader =
        "user\t\troot\ngroup\t\troot\nchroot\t\t/var/run/dhcp-fwd\n"
        "logfile\t\t/tmp/dhcp-fwd.log\nloglevel\t1\npidfile\t\t/var/run/dhcp-fwd.pid\n"
        "ulimit core\t0\nulimit stack\t64K\nulimit data\t32K\nulimit rss\t200K\n"
        "ulimit nproc\t0\nulimit nofile\t0\nulimit as\t0\n";

// The first two flags are the reverse of those on the LAN line in start_dhcpfwd: false, true here
// against true, false there.
std::string server_if(const std::string& name) { return "if\t" + name + "\tfalse\ttrue\ttrue\n"; }

// The relay's server side: the interface the DHCP server is reached through.
std::string server_side_line()
{
	std::string own = nvram_safe_get("dhcpfwd_ifname");
	if (!own.empty()) {
		if (is_link_name(own))
			return server_if(own);
		kr_logwarn(kTag, "dhcpfwd_ifname is not an interface name, left out\n");
	}
	std::string proto = nvram_safe_get("wan_proto");
	if (proto == "pppoe")
		return server_if("ppp0");
	if (getWET())
		return "";
	if (proto == "pptp" || proto == "pppoe_dual" || proto == "l2tp" || proto == "heartbeat")
		return server_if("ppp0");
	// "dhcp", "static", "dhcp_auth" and every other type: the WAN port itself.
	std::string port = getSTA().value_or(nvram_safe_get("wan_ifname"));
	if (is_link_name(port))
		return server_if(port);
	kr_logwarn(kTag, "the WAN port is not an interface name, left out\n");
	return "";
}

} // namespace

int start_dhcpfwd()
{
	ServiceLock lock("dhcpfwd"); // also when another service calls this directly
	if (getWET()) {
		nvram_set("lan_proto", "static");
		return 0;
	}
	if (!nvram_match("dhcpfwd_enable", "1"))
		return 0;
	nvram_set("lan_proto", "static");
	ensure_dir(kConfDir, 0700);
	ensure_dir(kChroot, 0700);
	std::string lan = nvram_safe_get("lan_ifname");
	std::string server = nvram_safe_get("dhcpfwd_ip");
	if (!is_link_name(lan) || !is_dotted_quad(server)) {
		kr_logwarn(kTag, "lan_ifname or dhcpfwd_ip is not valid, the relay is not started\n");
		return -1;
	}
	std::string text = kHeader;
	text += "if\t" + lan + "\ttrue\tfalse\ttrue\n";
	text += server_side_line();
	text += "name\t" + lan + "\tws-c\nserver\tip\t" + server + "\n";
	if (write_file_mode(kConf, text, 0644) != 0) {
		perror(kConf);
		return -1;
	}
	if (ensure_own_file(kLog, 0644) != 0) {
		kr_logfailure(kTag, "%s cannot be made a log file of ours, the relay is not started\n", kLog);
		return -1;
	}
	launch_daemon_va("dhcpfwd", "-c", kConf);
	return 0;
}

int stop_dhcpfwd()
{
	ServiceLock lock("dhcpfwd");
	stop_daemon("dhcpfwd", "dhcp forwarder", false);
	return 0;
}
