// wan/checks.cpp: value checks shared by the route, WAN and lease code.
#include "wan/checks.h"

#include "platform/net/net.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"

namespace {

// Pure text predicates: each looks only at the string it is given, keeps no state and can be
// called in any order. The character tests compare ASCII ranges, so the locale has no influence.
// The larger checks split a value at its separator, test the parts, and convert to a number only
// after the digit count is bounded.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// True for empty text, so callers must refuse an empty value themselves.
bool all_of(std::string_view s, bool (*pred)(char))
{
	for (char c : s)
		if (!pred(c))
			return false;
	return true;
}

bool is_number_text(std::string_view s)
{
	if (s.starts_with("0x") || s.starts_with("0X"))
		return s.size() > 2 && s.size() <= 10 && all_of(s.substr(2), is_hex);
	return is_decimal(s);
}

unsigned prefix_mask(int prefix) { return prefix <= 0 ? 0 : ~0u << (32 - prefix); }

std::optional<Ipv4Net> net_of(std::string_view ip, std::string_view mask)
{
	unsigned a = 0;
	if (!is_ipv4(ip) || !is_netmask(mask) || inet_aton_host(ip, &a) != 0)
		return std::nullopt;
	int prefix = getmask(mask);
	if (prefix <= 0)
		return std::nullopt;
	return Ipv4Net{a & prefix_mask(prefix), prefix};
}

// Whether all of `inner` lies inside `outer`.
bool within(const Ipv4Net& inner, const Ipv4Net& outer)
{
	return inner.prefix >= outer.prefix && (inner.addr & prefix_mask(outer.prefix)) == outer.addr;
}

bool in_lan(unsigned a, const std::vector<Ipv4Net>& lan)
{
	for (const auto& n : lan)
		if (within({a, 32}, n))
			return true;
	return false;
}

void add_subnet(std::vector<Ipv4Net>& out, const std::string& ip, const std::string& mask)
{
	if (auto n = net_of(ip, mask))
		out.push_back(*n);
}

constexpr Ipv4Net kLoopback{0x7f000000u, 8};
constexpr Ipv4Net kMulticastAndAbove{0xe0000000u, 3};

} // namespace

bool is_ipv4(std::string_view s)
{
	// inet_pton alone accepts nothing but four dotted decimals, which is what we want.
	return s.size() <= 15 && is_dotted_quad(s);
}

bool is_unicast_ipv4(std::string_view s)
{
	unsigned a = 0;
	if (!is_ipv4(s) || inet_aton_host(s, &a) != 0)
		return false;
	unsigned first = a >> 24;
	return a != 0 && first != 127 && first < 224;
}

bool is_ipv4_prefix(std::string_view s)
{
	size_t slash = s.find('/');
	if (slash == std::string_view::npos)
		return is_ipv4(s);
	std::string_view len = s.substr(slash + 1);
	return is_ipv4(s.substr(0, slash)) && is_decimal(len, 2) && std::stoi(std::string(len)) <= 32;
}

bool is_netmask(std::string_view s) { return is_ipv4(s) && getmask(s) >= 0; }

bool is_decimal(std::string_view s, size_t digits)
{
	return !s.empty() && s.size() <= digits && all_of(s, is_digit);
}

bool is_mark(std::string_view s)
{
	size_t slash = s.find('/');
	if (slash == std::string_view::npos)
		return is_number_text(s);
	// A second slash stays in the mask part and fails there, as in "1/2/3".
	return is_number_text(s.substr(0, slash)) && is_number_text(s.substr(slash + 1));
}

bool is_table_word(std::string_view s)
{
	if (s.empty() || s.size() > 31 || s.front() == '-')
		return false;
	return all_of(s, [](char c) { return is_alpha(c) || is_digit(c) || c == '_' || c == '-'; });
}

bool is_port_range(std::string_view s)
{
	auto port = [](std::string_view p) { return is_decimal(p, 5) && std::stoi(std::string(p)) <= 65535; };
	size_t dash = s.find('-');
	if (dash == std::string_view::npos)
		return port(s);
	return port(s.substr(0, dash)) && port(s.substr(dash + 1));
}

bool is_hex_option(std::string_view s)
{
	// Groups of whole bytes, optionally separated by ':' ("0a0b" or "0a:0b").
	if (s.empty())
		return false;
	size_t start = 0;
	for (;;) {
		size_t colon = s.find(':', start);
		std::string_view group =
		        s.substr(start, colon == std::string_view::npos ? s.npos : colon - start);
		// A leading, doubled or trailing ':' gives an empty group and is refused: "0a:" leaves
		// nothing after the colon.
		if (group.empty() || group.size() % 2 != 0 || !all_of(group, is_hex))
			return false;
		if (colon == std::string_view::npos)
			return true;
		start = colon + 1;
	}
}

std::optional<std::string> entry_field(std::string_view entry, int n)
{
	auto f = getentrybyidx_d(entry, n, "><:,");
	if (f && f->empty())
		return std::nullopt;
	return f;
}

std::vector<Ipv4Net> lan_subnets()
{
	std::vector<Ipv4Net> out;
	add_subnet(out, nvram_safe_get("lan_ipaddr"), nvram_safe_get("lan_netmask"));
	for (const auto& word : words(nvram_safe_get("bridges")))
		if (auto br = getentrybyidx(word, 0); br && is_ifname(*br))
			add_subnet(out, nvram_nget("%s_ipaddr", br->c_str()),
			           nvram_nget("%s_netmask", br->c_str()));
	for (const auto& port : words(nvram_safe_get("lan_ifnames")))
		if (is_ifname(port) && nvram_nmatch("0", "%s_bridged", port.c_str()))
			add_subnet(out, nvram_nget("%s_ipaddr", port.c_str()),
			           nvram_nget("%s_netmask", port.c_str()));
	return out;
}

std::optional<std::string> wan_address_fault(std::string_view ip, std::string_view mask,
                                             const std::vector<Ipv4Net>& lan)
{
	if (auto fault = host_address_fault(ip, mask))
		return fault;
	unsigned a = 0;
	if (inet_aton_host(ip, &a) != 0 || in_lan(a, lan))
		return "inside the LAN";
	return std::nullopt;
}

bool is_wan_gateway(std::string_view gw, const std::vector<Ipv4Net>& lan)
{
	unsigned a = 0;
	return is_unicast_ipv4(gw) && inet_aton_host(gw, &a) == 0 && !in_lan(a, lan);
}

bool is_wan_route_destination(std::string_view prefix, const std::vector<Ipv4Net>& lan)
{
	unsigned a = 0, m = 0;
	if (!is_ipv4_prefix(prefix) || inet_cidr_to_addr(prefix, &a, &m) != 0)
		return false;
	Ipv4Net dst{a & m, __builtin_popcount(m)};
	if (dst.addr != a)
		return false;
	if (within(dst, kLoopback) || within(dst, kMulticastAndAbove))
		return false;
	for (const auto& n : lan)
		if (within(dst, n))
			return false;
	return true;
}

bool is_wan_dns(std::string_view ip) { return is_unicast_ipv4(ip); }
