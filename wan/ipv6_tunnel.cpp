// wan/ipv6_tunnel.cpp: the 6in4 tunnel to a tunnel broker, and the removal of the tunnels of
// every kind.
#include <arpa/inet.h>

#include <cstdlib>
#include <string>

#include "platform/net/wireless_query.h"
#include "platform/store/nvram.h"
#include "platform/system/exec.h"
#include "platform/system/log.h"
#include "platform/system/text.h"
#include "wan/checks.h"
#include "wan/wan.h"

namespace {

constexpr const char* kTunnel = "ip6tun";
constexpr int kEncapsulation = 20; // the IPv4 header around each IPv6 packet

bool is_ipv6(const std::string& s)
{
	struct in6_addr a {};
	return inet_pton(AF_INET6, s.c_str(), &a) == 1;
}

bool is_prefix_len(const std::string& s) { return is_decimal(s, 3) && atoi(s.c_str()) <= 128; }

// "address/len" when both parts read as such, "" otherwise (logged).
std::string address6(const char* addr_key, const char* len_key)
{
	std::string addr = nvram_safe_get(addr_key);
	std::string len = nvram_safe_get(len_key);
	if (is_ipv6(addr) && is_prefix_len(len))
		return addr + "/" + len;
	kr_loginfo("ipv6", "%s/%s is not an IPv6 address and length, not set\n", addr_key, len_key);
	return "";
}

int tunnel_mtu()
{
	int wan_mtu = nvram_default_geti("wan_mtu", 1500);
	if (!nvram_empty("ipv6_mtu"))
		return atoi(nvram_safe_get("ipv6_mtu").c_str());
	return wan_mtu - kEncapsulation;
}

} // namespace

void stop_ipv6_tunnel(const std::string& ifname)
{
	std::string typ = nvram_safe_get("ipv6_typ");
	bool base_tunnel = typ == "ipv6rd" || typ == "ipv6to4";
	if (base_tunnel && is_ifname(ifname))
		eval_va("ip", "tunnel", "del", ifname);
	if (typ == "ipv6in4")
		eval_va("ip", "tunnel", "del", kTunnel);
	std::string lan = nvram_safe_get("lan_ifname");
	if (base_tunnel && is_ifname(lan))
		eval_va("ip", "-6", "addr", "flush", "dev", lan, "scope", "global");
}

void start_ipv6_tunnel(const std::string& ifname)
{
	std::string remote = nvram_safe_get("ipv6_tun_end_ipv4");
	int mtu = tunnel_mtu();
	stop_ipv6_tunnel(ifname);
	std::string local = get_wan_ipaddr();
	if (!is_unicast_ipv4(remote) || !is_ipv4(local)) {
		kr_loginfo("ipv6", "the tunnel end or the WAN address is not an IPv4 address, no tunnel\n");
		return;
	}
	eval_va("ip", "tunnel", "add", kTunnel, "mode", "sit", "ttl", "64", "local", local, "remote", remote);
	eval_va("ip", "link", "set", kTunnel, "mtu", strprintf("%d", mtu));
	eval_va("ip", "link", "set", kTunnel, "up");
	if (std::string own = address6("ipv6_tun_client_addr", "ipv6_tun_client_addr_pref"); !own.empty())
		eval_va("ip", "-6", "addr", "add", own, "dev", kTunnel);
	std::string lan = nvram_safe_get("lan_ifname");
	if (std::string pfx = address6("ipv6_prefix", "ipv6_pf_len"); !pfx.empty() && is_ifname(lan))
		eval_va("ip", "-6", "addr", "add", pfx, "dev", lan);
	eval_va("ip", "-6", "route", "add", "2000::/3", "dev", kTunnel);
}
