// wan/radvd.cpp: the router advertisements on the LAN: the daemon's file, its launch once and
// its reload by SIGHUP afterwards.
#include <arpa/inet.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/core.h"
#include "platform/net/wireless_query.h"
#include "platform/router/resolv.h"
#include "platform/store/nvram.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/system/text.h"
#include "wan/wan.h"

namespace {

constexpr const char* kConf = "/tmp/radvd.conf";
constexpr const char* kPidFile = "/var/run/radvd.pid";
constexpr int kMinIpv6Mtu = 1280;

bool managed_mode()
{
	return nvram_matchi("dhcp6s_enable", 1) &&
	       (nvram_matchi("dhcp6s_seq_ips", 1) || !nvram_empty("dhcp6s_hosts"));
}

// The advertised MTU: ipv6_mtu, else the WAN's less the tunnel's IPv4 header (none for native
// IPv6). IPv6 needs at least 1280: below that radvd refuses the interface, so 0 (not announced)
// is written instead.
int link_mtu()
{
	int mtu;
	if (!nvram_empty("ipv6_mtu"))
		mtu = atoi(nvram_safe_get("ipv6_mtu").c_str());
	else
		mtu = nvram_geti("wan_mtu") - (nvram_match("ipv6_typ", "ipv6native") ? 0 : 20);
	return mtu < kMinIpv6Mtu ? 0 : mtu;
}

std::string prefix()
{
	if (nvram_match("ipv6_typ", "ipv6to4"))
		return "0:0:0:1::";
	std::string p = nvram_safe_get("ipv6_prefix");
	if (p.empty())
		return "::";
	struct in6_addr a {};
	if (inet_pton(AF_INET6, p.c_str(), &a) != 1) {
		kr_loginfo("radvd", "ipv6_prefix is not an IPv6 prefix, :: announced\n");
		return "::";
	}
	return p;
}

std::string radvd_conf(const std::string& lan)
{
	bool managed = managed_mode();
	std::string c = strprintf("interface %s\n{\n", lan.c_str());
	c += " IgnoreIfMissing on;\n AdvSendAdvert on;\n MinRtrAdvInterval 3;\n"
	     " MaxRtrAdvInterval 10;\n AdvHomeAgentFlag off;\n";
	c += strprintf(" AdvManagedFlag %s;\n", managed ? "on" : "off");
	c += " AdvOtherConfigFlag on;\n";
	c += strprintf(" AdvLinkMTU %d;\n", link_mtu());
	c += strprintf(" prefix %s/64 \n {\n", prefix().c_str());
	c += "  AdvOnLink on;\n";
	c += strprintf("  AdvAutonomous %s;\n", managed ? "off" : "on");
	c += "  AdvValidLifetime 30;\n  AdvPreferredLifetime 20;\n";
	std::string face = safe_get_wan_face();
	if (nvram_match("ipv6_typ", "ipv6to4") && is_ifname(face))
		c += strprintf("  Base6to4Interface %s;\n", face.c_str());
	c += " };\n";
	auto dns = get_dns_list(DnsList::radvd);
	if (!dns.empty()) {
		c += " RDNSS";
		for (const auto& d : dns)
			c += " " + d;
		c += "{};\n";
	}
	c += "};\n";
	return c;
}

} // namespace

int start_radvd()
{
	if (!nvram_matchi("ipv6_enable", 1) || !nvram_matchi("radvd_enable", 1)) {
		stop_radvd();
		return 0;
	}
	std::string lan = nvram_safe_get("lan_ifname");
	writeprocsysnet("ipv6/conf/all/forwarding", "1");
	if (nvram_matchi("radvd_custom", 1)) {
		writenvram("radvd_conf", kConf);
	} else {
		if (!is_ifname(lan)) {
			kr_loginfo("radvd", "lan_ifname is not an interface name, not started\n");
			return -1;
		}
		if (write_file_mode(kConf, radvd_conf(lan), 0644) != 0) {
			kr_loginfo("radvd", "cannot write %s, not started\n", kConf);
			return -1;
		}
	}
	// A running daemon rereads its file on SIGHUP; only a missing one is launched.
	if (reload_daemon("radvd") != 0)
		log_eval_va("radvd", "-C", kConf);
	return 0;
}

int stop_radvd()
{
	stop_daemon("radvd", "daemon", false);
	unlink(kPidFile);
	return 0;
}

int restart_radvd() { return start_radvd(); }
