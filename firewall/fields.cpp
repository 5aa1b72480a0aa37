// firewall/fields.cpp: field checks for the rule file.
#include "firewall/fields.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/system/log.h"
#include "platform/router/router_state.h"
#include "platform/system/text.h"

// Decides whether a settings value may stand in a rule, and words the log entry when it may not.
// The checks for combined values split the text at its separator and pass each side to the simpler
// check, so a missing side is judged as an empty field.
bool valid_addr(std::string_view s) { return sv_valid_ipaddr(s); }

bool valid_addr_or_net(std::string_view s)
{
	size_t slash = s.find('/');
	if (slash == std::string_view::npos)
		return valid_addr(s);
	return valid_addr(s.substr(0, slash)) && sv_valid_range(s.substr(slash + 1), 0, 32);
}

bool valid_port(std::string_view s) { return s.size() <= 5 && sv_valid_range(s, 1, 65535); }

std::string port_fault(std::string_view s)
{
	if (valid_port(s))
		return "";
	std::string shown(s.substr(0, 20));
	// "80800" gives "port 80800 out of range", while "80a" gives "\"80a\" is not a port". A text
	// over 20 bytes is quoted, cut to its first 20, even when it is all digits.
	bool digits = !s.empty() && s.size() <= 20 &&
	              std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
	return digits ? "port " + shown + " out of range" : "\"" + shown + "\" is not a port";
}

bool valid_port_or_range(std::string_view s)
{
	size_t sep = s.find_first_of(":-");
	if (sep == std::string_view::npos)
		return valid_port(s);
	return valid_port(s.substr(0, sep)) && valid_port(s.substr(sep + 1));
}

bool valid_rule_ifname(std::string_view s) { return is_link_name(s); }

bool valid_proto(std::string_view s) { return s == "tcp" || s == "udp" || s == "both"; }

bool valid_host_number(std::string_view s) { return s.size() <= 3 && sv_valid_range(s, 1, 254); }

bool valid_plain_field(std::string_view s)
{
	for (char c : s)
		if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '"' || c == '\'' || c == '#')
			return false;
	return true;
}

std::vector<std::string> list_entries(std::string_view list)
{
	std::vector<std::string> out;
	while (!list.empty()) {
		size_t blank = list.find(' ');
		// A blank at position 0 means an empty entry, from a leading or doubled blank, and is
		// passed over.
		if (blank != 0)
			out.emplace_back(list.substr(0, blank));
		list = blank == std::string_view::npos ? "" : list.substr(blank + 1);
	}
	return out;
}

void log_skipped(std::string_view setting, std::string_view entry, const char* why)
{
	// Works on a copy cut to 200 bytes, so the caller's text stays as it was.
	std::string shown(entry.substr(0, 200));
	for (char& c : shown)
		if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
			c = '?';
	kr_logwarn("firewall", "%.*s: left out the entry \"%s\": %s\n", static_cast<int>(setting.size()),
	           setting.data(), shown.c_str(), why);
}
