// wan/checks.cpp: value checks shared by the route, WAN and lease code.
#include "wan/checks.h"

#include "platform/net/net.h"
#include "platform/system/text.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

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
