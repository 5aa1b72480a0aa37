// platform/router/resolv.cpp: DNS server lists from the settings and the resolver files.
#include "platform/router/resolv.h"

#include <arpa/inet.h>

#include <algorithm>

#include "platform/system/files.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"

namespace {

bool is_ipv4(const std::string& s)
{
	in_addr a;
	return inet_pton(AF_INET, s.c_str(), &a) == 1;
}

bool is_ipv6(const std::string& s)
{
	in6_addr a;
	return inet_pton(AF_INET6, s.c_str(), &a) == 1;
}

// The words of a setting that are addresses of the wanted family, added once each.
void add_servers(std::vector<std::string>& list, const char* key, bool v4, bool v6)
{
	for (const auto& w : words(nvram_safe_get(key))) {
		bool ok = (v4 && is_ipv4(w) && w != "0.0.0.0") || (v6 && is_ipv6(w) && w != "::");
		if (ok && std::find(list.begin(), list.end(), w) == list.end())
			list.push_back(w);
	}
}

std::string nameserver_lines(const std::vector<std::string>& servers)
{
	std::string text;
	for (const auto& s : servers)
		text += "nameserver " + s + "\n";
	return text;
}

} // namespace

std::vector<std::string> get_dns_list(DnsList which)
{
	std::vector<std::string> list;
	switch (which) {
	case DnsList::in_use:
		add_servers(list, "wan_dns", true, true);
		add_servers(list, "wan_get_dns", true, true);
		add_servers(list, "openvpn_get_dns", true, true);
		break;
	case DnsList::dhcp6s:
	case DnsList::radvd:
		add_servers(list, "ipv6_get_dns", false, true);
		break;
	}
	return list;
}

int dns_to_resolv()
{
	const auto servers = get_dns_list(DnsList::in_use);
	bool local = nvram_match("dnsmasq_enable", "1") && !nvram_match("dns_dnsmasq", "0");
	int a = write_file_mode(kResolvDnsmasq, nameserver_lines(servers), 0644);
	int b = write_file_mode(kResolvConf, local ? "nameserver 127.0.0.1\n" : nameserver_lines(servers),
	                        0644);
	return a == 0 && b == 0 ? 0 : -1;
}
