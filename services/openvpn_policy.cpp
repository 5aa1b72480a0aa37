// services/openvpn_policy.cpp: the OpenVPN client's policy list (openvpncl_route): the ip rules
// that send the listed sources through table 10, and the entries the hook scripts act on.
#include <cctype>
#include <string>

#include "platform/system/log.h"
#include "platform/system/text.h"
#include "services/openvpn_client.h"
#include "services/openvpn_common.h"

namespace {

constexpr size_t kCheckedChars = 99;
constexpr int kCheckedAddresses = 4;

bool starts_with_digit(std::string_view s) { return !s.empty() && isdigit(static_cast<unsigned char>(s[0])); }

// A port match of the way around the tunnel: "dport N" or "sport N", N a port or a range.
bool is_port_line(const std::vector<std::string>& w)
{
	if (w.size() != 2 || (w[0] != "dport" && w[0] != "sport"))
		return false;
	const std::string& p = w[1];
	return !p.empty() && isdigit(static_cast<unsigned char>(p[0])) &&
	       isdigit(static_cast<unsigned char>(p.back())) &&
	       p.find_first_not_of("0123456789:-") == std::string::npos;
}

} // namespace

std::vector<std::string> policy_lines(std::string_view value)
{
	std::vector<std::string> lines;
	for (const auto& line : split_lines(value)) {
		if (line.starts_with('#'))
			continue;
		size_t cut = line.find('#');
		if (cut == std::string::npos)
			cut = line.find('\r');
		lines.push_back(line.substr(0, cut));
	}
	return lines;
}

std::string policy_rule(std::string_view line)
{
	return starts_with_digit(line) ? "from " + std::string(line) : std::string(line);
}

bool policy_rule_valid(std::string_view rule)
{
	std::string_view head = rule.substr(0, kCheckedChars);
	int checked = 0;
	for (size_t pos = 0; checked < kCheckedAddresses;) {
		std::string_view w = next_word(head, pos);
		if (w.empty())
			break;
		if (!starts_with_digit(w) || w.find('.') == std::string_view::npos)
			continue;
		checked++;
		if (!is_address_or_net(w))
			return false;
	}
	return true;
}

std::vector<PolicyEntry> policy_entries(std::string_view value)
{
	std::vector<PolicyEntry> out;
	for (const auto& line : policy_lines(value)) {
		auto w = words(line);
		if (w.empty())
			continue;
		if (starts_with_digit(line) && w.size() == 1 && is_address_or_net(w[0]))
			out.push_back({PolicyEntry::source, w[0]});
		else if (w.size() == 2 && w[0] == "iif" && is_link_name(w[1]))
			out.push_back({PolicyEntry::iif, w[1]});
		else if (is_port_line(w))
			out.push_back({PolicyEntry::port, w[0] + " " + w[1]});
		else
			kr_loginfo("openvpn",
			           "policy line %s is neither an address, an iif nor a port: the scripts "
			           "leave it out\n",
			           line.c_str());
	}
	return out;
}
