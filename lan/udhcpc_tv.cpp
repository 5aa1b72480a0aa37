// lan/udhcpc_tv.cpp: lease events of the DHCP client on the IPTV interface of a VDSL line.
#include <cstdlib>
#include <cstring>

#include "lan/lan.h"
#include "lan/lan_lists.h"
#include "platform/system/exec.h"
#include "platform/router/lan_query.h"
#include "platform/system/log.h"
#include "platform/net/net.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"

namespace {

constexpr int kUnknownEvent = 22;

std::string env(const char* name)
{
	const char* v = getenv(name);
	return v ? v : "";
}

// The lease comes from the network: an interface name, an address and a netmask, or nothing.
void apply_lease()
{
	std::string ifname = env("interface");
	std::string ip = env("ip");
	std::string subnet = env("subnet");
	if (!is_link_name(ifname) || !is_dotted_quad(ip) || getmask(subnet) < 0) {
		kr_loginfo("udhcpc_tv", "lease %s %s on %s refused: no address, netmask or interface\n",
		           shell_quote(ip).c_str(), shell_quote(subnet).c_str(), shell_quote(ifname).c_str());
		return;
	}
	nvram_set("tvnicaddr", ip);
	// The kernel sets the broadcast address of the network with the address.
	ifconfig(ifname.c_str(), IFUP, ip.c_str(), subnet.c_str());
	kr_system("/etc/cidrroute.sh /tmp/tvrouting");
}

} // namespace

int main_udhcpc_tv(int argc, char** argv)
{
	if (check_action())
		return -1;
	if (argc < 2 || !argv[1])
		return kUnknownEvent;
	const char* event = argv[1];
	if (strstr(event, "deconfig"))
		return 0;
	for (const char* e : {"bound", "renew", "update"})
		if (strstr(event, e)) {
			apply_lease();
			return 0;
		}
	return kUnknownEvent;
}
