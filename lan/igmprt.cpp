// lan/igmprt.cpp: the multicast proxy: /tmp/igmpproxy.conf with the upstream, the LAN bridge
// and every other interface, and the daemon's start.
#include <cstdio>

#include "core/core.h"
#include "lan/lan.h"
#include "lan/lan_lists.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/net/net.h"
#include "platform/store/nvram.h"
#include "platform/system/proc.h"
#include "platform/system/text.h"
#include "platform/net/wireless_query.h"
#include "platform/system/service_lock.h"

namespace {

// Writes the multicast proxy's configuration and starts the daemon when at least one interface is
// to receive streams. start_igmprt picks the upstream, either the WAN or a separate IPTV
// interface, and write_config gives the remaining interfaces a downstream or disabled line. The
// count it returns decides whether the daemon is needed. An empty tv name means that the WAN is
// the upstream.
constexpr const char* kConf = "/tmp/igmpproxy.conf";

// Connection types whose IPTV runs on an interface of its own.
constexpr std::string_view kTvTypes[] = {"pptp", "l2tp", "pppoe_dual", "dhcp_auth"};

bool iptv_upstream(const std::string& proto)
{
	// This test has to come first: with dtag_bng, dtag_vlan8 and wan_vdsl all 1, pppoe keeps the
	// WAN as upstream, while another protocol goes on to the next test and gets the IPTV
	// interface.
	if (nvram_matchi("dtag_bng", 1) && nvram_matchi("wan_vdsl", 1) && proto == "pppoe")
		return false;
	if (nvram_matchi("dtag_vlan8", 1) && nvram_matchi("wan_vdsl", 1))
		return true;
	for (auto t : kTvTypes)
		if (proto == t && nvram_exists("tvnicfrom"))
			return true;
	return false;
}

void downstream(FILE* f, const std::string& ifname)
{
	fprintf(f, "phyint %s downstream  ratelimit 0  threshold 1\n", ifname.c_str());
}

void disabled(FILE* f, const std::string& ifname) { fprintf(f, "phyint %s disabled\n", ifname.c_str()); }

// Returns the number of downstream interfaces written.
int write_config(FILE* f, const std::string& wan, const std::string& tv, const std::string& lan)
{
	fprintf(f, "quickleave\n");
	if (!tv.empty()) {
		fprintf(f, "phyint %s upstream  ratelimit 0  threshold 1 altnet 0.0.0.0/0\n", tv.c_str());
		disabled(f, wan);
	} else {
		fprintf(f, "phyint %s upstream  ratelimit 0  threshold 1\n", wan.c_str());
	}
	int count = 0;
	// Only the exact value "0" opens the LAN; any other value disables the bridge and its ":0"
	// alias.
	if (nvram_match("block_multicast", "0")) {
		downstream(f, lan);
		count++;
	} else {
		disabled(f, lan);
		disabled(f, lan + ":0");
	}
	for (const auto& ifname : words(getIfLists())) {
		// lo has its line at the end.
		if (ifname == wan || ifname == lan || ifname == tv || ifname == "lo" || !is_link_name(ifname))
			continue;
		// An interface qualifies if it is unbridged or is itself a bridge, and its multicast flag
		// must be 1 as well. Others still get a disabled line.
		bool own_network = nvram_nmatch("0", "%s_bridged", ifname.c_str()) || isbridge(ifname);
		if (own_network && nvram_nmatch("1", "%s_multicast", ifname.c_str())) {
			downstream(f, ifname);
			count++;
		} else {
			disabled(f, ifname);
		}
	}
	fprintf(f, "phyint lo disabled\n");
	return count;
}

} // namespace

int start_igmprt()
{
	ServiceLock lock("igmprt"); // also when another service calls this directly
	std::string proto = nvram_safe_get("wan_proto");
	std::string wan = safe_get_wan_face();
	std::string lan = nvram_safe_get("lan_ifname");
	if (proto == "disabled" || !is_link_name(wan) || !is_link_name(lan))
		return 0;
	std::string tv = nvram_safe_get("tvnicfrom");
	if (!iptv_upstream(proto) || !is_link_name(tv))
		tv.clear();
	FilePtr f = open_private(kConf, 0644);
	if (!f)
		return 0;
	int count = write_config(f.get(), wan, tv, lan);
	if (close_file(std::move(f)) != 0)
		return 0;
	if (count > 0 && pidof("igmprt") <= 0) {
		pid_t pid = 0;
		launch_daemon_nowait({"igmprt", kConf}, &pid);
	}
	return 0;
}

int stop_igmprt()
{
	ServiceLock lock("igmprt");
	stop_daemon("igmprt", "multicast daemon", false);
	return 0;
}
