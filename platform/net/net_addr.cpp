// platform/net/net_addr.cpp: dotted-quad arithmetic in host byte order.
#include <arpa/inet.h>

#include <cerrno>
#include <string>

#include "platform/net/net.h"
#include "platform/system/text.h"

namespace {

constexpr int kBadValue = -EINVAL; // the conversions' failure value (-22)

int prefix_of(unsigned mask)
{
	int bits = 0;
	while (bits < 32 && (mask & (0x80000000u >> bits)))
		bits++;
	unsigned contiguous = bits == 0 ? 0 : ~0u << (32 - bits);
	return mask == contiguous ? bits : kBadValue;
}

} // namespace

int inet_aton_host(std::string_view text, unsigned* addr)
{
	std::string s(text);
	struct in_addr a;
	if (inet_pton(AF_INET, s.c_str(), &a) != 1)
		return kBadValue;
	*addr = ntohl(a.s_addr);
	return 0;
}

std::string inet_ntoa_host(unsigned addr)
{
	return strprintf("%u.%u.%u.%u", addr >> 24, (addr >> 16) & 255, (addr >> 8) & 255, addr & 255);
}

int getmask(std::string_view netmask)
{
	unsigned mask = 0;
	if (inet_aton_host(netmask, &mask) != 0)
		return kBadValue;
	return prefix_of(mask);
}

int get_single_ip(std::string_view addr, int i)
{
	unsigned a = 0;
	if (i < 0 || i > 3 || inet_aton_host(addr, &a) != 0)
		return 0;
	return static_cast<int>((a >> (8 * (3 - i))) & 255);
}

int inet_cidr_to_addr(std::string_view cidr, unsigned* addr, unsigned* mask)
{
	size_t slash = cidr.find('/');
	int bits = 32;
	if (slash != std::string_view::npos) {
		std::string_view p = cidr.substr(slash + 1);
		if (p.empty() || p.size() > 2 || p.find_first_not_of("0123456789") != std::string_view::npos)
			return kBadValue;
		bits = std::stoi(std::string(p));
		if (bits > 32)
			return kBadValue;
	}
	unsigned a = 0;
	if (inet_aton_host(cidr.substr(0, slash), &a) != 0)
		return kBadValue;
	*addr = a;
	*mask = bits == 0 ? 0 : ~0u << (32 - bits);
	return 0;
}

std::string inet_addr_to_cidr(unsigned addr, unsigned mask)
{
	int bits = prefix_of(mask);
	if (bits < 0)
		return {};
	return inet_ntoa_host(addr) + "/" + std::to_string(bits);
}

bool is_dotted_quad(std::string_view text)
{
	unsigned a = 0;
	return inet_aton_host(text, &a) == 0;
}

std::string get_broadcast(std::string_view addr, std::string_view netmask)
{
	unsigned a = 0, m = 0;
	if (inet_aton_host(addr, &a) != 0 || inet_aton_host(netmask, &m) != 0)
		return {};
	return inet_ntoa_host(a | ~m);
}

std::optional<std::string> host_address_fault(std::string_view addr, std::string_view netmask)
{
	unsigned a = 0;
	if (!is_dotted_quad(addr) || inet_aton_host(addr, &a) != 0)
		return "not an IPv4 address";
	if (a == 0 || (a >> 24) == 127 || (a >> 24) >= 224)
		return "not a unicast address";
	int prefix = getmask(netmask);
	if (!is_dotted_quad(netmask) || prefix < 1)
		return "no usable netmask";
	unsigned host_mask = prefix == 32 ? 0 : ~0u >> prefix;
	unsigned host = a & host_mask;
	if (prefix <= 30 && (host == 0 || host == host_mask))
		return "the network's own or broadcast address";
	return std::nullopt;
}
