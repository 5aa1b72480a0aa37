// platform/router/resolv.h: the DNS servers the router knows and the resolver files written from them.
//
// Implemented in platform/router/resolv.cpp.
#pragma once

#include <string>
#include <vector>

// What a list of DNS servers is asked for.
enum class DnsList {
	in_use = 0, // the servers the router forwards to: `wan_dns` (the user's), then `wan_get_dns`,
	            // then `openvpn_get_dns` (the VPN client's)
	dhcp6s = 1, // IPv6 servers the DHCPv6 server hands out (`ipv6_get_dns`)
	radvd = 2,  // IPv6 servers the router advertisements announce (`ipv6_get_dns`)
};

// The addresses of that list, each a valid IPv4 or IPv6 address (words that are not, and
// 0.0.0.0, are left out), each once, in the order of the settings.
std::vector<std::string> get_dns_list(DnsList which);
inline std::vector<std::string> get_dns_list(int which) { return get_dns_list(static_cast<DnsList>(which)); }

inline constexpr const char* kResolvDnsmasq = "/tmp/resolv.dnsmasq";
inline constexpr const char* kResolvConf = "/tmp/resolv.conf";

// Rewrites the resolver files: /tmp/resolv.dnsmasq, the DNS server's upstream list, holds the
// servers in use; /tmp/resolv.conf, the router's own, sends its lookups to the local DNS server
// when that serves DNS (`dnsmasq_enable` 1 and `dns_dnsmasq` not 0), else to the same servers.
// 0 when both were written.
int dns_to_resolv();
