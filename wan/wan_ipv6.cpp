// wan/wan_ipv6.cpp: the IPv6 part of a WAN bring-up: router advertisements accepted on the
// uplink, the native LAN address and default route, the prefix-delegation client and the
// DHCPv6 server restarted.
#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"
#include "wan/checks.h"
#include "wan/wan.h"
#include "wan/wan_internal.h"

namespace {

void accept_ra(const std::string& dev)
{
	if (is_ifname(dev))
		writeprocsysnet(strprintf("ipv6/conf/%s/accept_ra", dev.c_str()).c_str(), "2");
}

void default_route6(const std::string& dev)
{
	if (is_ifname(dev))
		eval_va("ip", "route", "add", "::/0", "dev", dev, "metric", "2048");
}

std::string ntop6(const struct in6_addr& a)
{
	char buf[INET6_ADDRSTRLEN];
	return inet_ntop(AF_INET6, &a, buf, sizeof buf) ? buf : "";
}

// The LAN address: ipv6_addr, else the prefix with its last 16 bits set to 1.
std::optional<struct in6_addr> lan_address6()
{
	struct in6_addr a {};
	std::string addr = nvram_safe_get("ipv6_addr");
	if (!addr.empty())
		return inet_pton(AF_INET6, addr.c_str(), &a) == 1 ? std::optional(a) : std::nullopt;
	std::string prefix = nvram_safe_get("ipv6_prefix");
	if (prefix.empty() || inet_pton(AF_INET6, prefix.c_str(), &a) != 1)
		return std::nullopt;
	a.s6_addr[14] = 0;
	a.s6_addr[15] = 1;
	return a;
}

struct in6_addr masked(struct in6_addr a, int len)
{
	for (int i = 0; i < 16; i++) {
		int bits = std::clamp(len - 8 * i, 0, 8);
		a.s6_addr[i] &= static_cast<unsigned char>(0xff00 >> bits);
	}
	return a;
}

void native_lan_address()
{
	std::string lan = nvram_safe_get("lan_ifname");
	auto a = lan_address6();
	int len = nvram_geti("ipv6_pf_len");
	if (len <= 0 || len > 128)
		len = 64;
	if (!a || !is_ifname(lan))
		return;
	eval_va("ip", "-6", "addr", "add", strprintf("%s/%d", ntop6(*a).c_str(), len), "dev", lan);
	// The rest of the LAN prefix is unreachable rather than sent back out of the uplink.
	eval_va("ip", "-6", "route", "add", "unreachable",
	        strprintf("%s/%d", ntop6(masked(*a, len)).c_str(), len), "dev", "lo");
}

} // namespace

void wan_ipv6_setup(const std::string& ifname)
{
	if (nvram_match("ipv6_enable", "0"))
		return;
	std::string proto = nvram_safe_get("wan_proto");
	std::string typ = nvram_safe_get("ipv6_typ");
	std::string dev = proto == "disabled" ? nvram_safe_get("lan_ifname") : ifname;
	eval_va("ip", "-6", "addr", "flush", "scope", "global");
	if (typ == "ipv6native") {
		accept_ra(dev);
		native_lan_address();
		default_route6(dev);
	} else if (typ == "ipv6pd") {
		accept_ra(ifname);
		eval_va("stopservice", "dhcp6c", "-f");
		eval_va("startservice", "dhcp6c", "-f");
		default_route6(dev);
	} else if (typ == "ipv6in4") {
		stop_ipv6_tunnel(ifname);
		start_ipv6_tunnel(ifname);
	}
	eval_va("stopservice", "dhcp6s", "-f");
	eval_va("startservice", "dhcp6s", "-f");
}
