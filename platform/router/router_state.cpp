// platform/router/router_state.cpp: the router's role, WAN state and address texts.
#include "platform/router/router_state.h"

#include <vector>

#include "platform/router/board.h"
#include "platform/system/files.h"
#include "platform/net/net.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"

namespace {

// The dotted parts of an address text ("192", "168", "1", "5").
std::vector<std::string_view> octets(std::string_view text)
{
	std::vector<std::string_view> out;
	while (true) {
		size_t dot = text.find('.');
		out.push_back(text.substr(0, dot));
		if (dot == std::string_view::npos)
			return out;
		text.remove_prefix(dot + 1);
	}
}

} // namespace

bool has_gateway() { return nvram_match("wk_mode", "gateway"); }

bool wanactive(std::string_view ip)
{
	return !nvram_match("wan_proto", "disabled") && sv_valid_ipaddr(ip) && ip != "0.0.0.0";
}

int doMultiCast()
{
	int n = nvram_match("block_multicast", "0") ? 1 : 0;
	for (const auto& ifname : words(getIfLists()))
		if (nvram_nmatch("1", "%s_multicast", ifname.c_str()))
			n++;
	return n;
}

bool isvlan(std::string_view ifname)
{
	return is_ifname(ifname) && f_exists(hw_path("/proc/net/vlan/" + std::string(ifname)).c_str());
}

bool sv_valid_range(std::string_view text, long low, long high)
{
	if (text.empty() || text.size() > 10)
		return false;
	long n = 0;
	for (char c : text) {
		if (c < '0' || c > '9')
			return false;
		n = n * 10 + (c - '0');
	}
	return n >= low && n <= high;
}

bool sv_valid_ipaddr(std::string_view text) { return text.size() <= 15 && is_dotted_quad(text); }

std::string get_complete_ip(std::string_view first, std::string_view last)
{
	auto head = octets(first);
	auto tail = octets(last);
	if (head.size() != 4 || tail.size() > 4)
		return std::string(last);
	std::string out;
	for (size_t i = 0; i < 4 - tail.size(); i++)
		out += std::string(head[i]) + ".";
	out += last;
	return out;
}
