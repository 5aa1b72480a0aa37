// platform/net/if_addrs.cpp: the addresses the kernel has on an interface (getifaddrs, in process).
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <string>

#include "platform/net/net.h"

namespace {

struct IfAddrs {
	ifaddrs* list = nullptr;
	IfAddrs()
	{
		if (getifaddrs(&list) != 0)
			list = nullptr;
	}
	~IfAddrs()
	{
		if (list)
			freeifaddrs(list);
	}
	IfAddrs(const IfAddrs&) = delete;
	IfAddrs& operator=(const IfAddrs&) = delete;
};

std::string addr_text(const sockaddr* sa)
{
	char buf[INET6_ADDRSTRLEN] = "";
	if (sa->sa_family == AF_INET)
		inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, buf, sizeof buf);
	else
		inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, buf, sizeof buf);
	return buf;
}

bool link_local(const sockaddr* sa)
{
	return sa->sa_family == AF_INET6 &&
	       IN6_IS_ADDR_LINKLOCAL(&reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr);
}

} // namespace

std::optional<std::string> getifaddr_any(std::string_view ifname, int family)
{
	if (family != AF_INET && family != AF_INET6)
		return std::nullopt;
	IfAddrs addrs;
	for (ifaddrs* a = addrs.list; a; a = a->ifa_next) {
		if (!a->ifa_addr || a->ifa_addr->sa_family != family || !a->ifa_name || ifname != a->ifa_name)
			continue;
		if (!link_local(a->ifa_addr))
			return addr_text(a->ifa_addr);
	}
	return std::nullopt;
}
