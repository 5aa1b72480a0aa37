// lan/hosts.cpp: /tmp/hosts, one "address<TAB>name" line per entry, read by the DNS server.
#include <algorithm>
#include <cctype>

#include "lan/lan.h"
#include "platform/net/net.h"
#include "platform/store/nvram.h"
#include "platform/system/files.h"
#include "platform/system/text.h"

namespace {

constexpr const char* kHosts = "/tmp/hosts";

// Letters, digits, hyphens and dots, not starting with a hyphen or dot: nothing that could
// start another field or line of the file.
bool is_host_name(const std::string& s)
{
	if (s.empty() || s.size() > 253 || s[0] == '-' || s[0] == '.')
		return false;
	return std::all_of(s.begin(), s.end(),
	                   [](unsigned char c) { return isalnum(c) || c == '-' || c == '.'; });
}

bool is_address(const std::string& s)
{
	if (is_dotted_quad(s))
		return true;
	return s.find(':') != std::string::npos && s.size() <= 45 &&
	       std::all_of(s.begin(), s.end(),
	                   [](unsigned char c) { return isxdigit(c) || c == ':' || c == '.'; });
}

// The file as we left it. Anything else at the path (a link, a file of another user) is not
// read; the writer replaces it.
std::string current_hosts()
{
	if (!is_own_file(kHosts))
		return {};
	return read_file(kHosts).value_or("");
}

// The text with the entry added, when it is a valid entry not there yet.
std::string with_entry(std::string text, const std::string& name, const std::string& address,
                       bool with_domain)
{
	if (name.empty() || address.empty())
		return text;
	std::string domain = nvram_safe_get("lan_domain");
	std::string entry = name;
	if (with_domain && !domain.empty() && name != "localhost")
		entry = name + "." + domain;
	if (!is_host_name(entry) || !is_address(address))
		return text;
	for (const auto& w : words(text))
		if (w == entry)
			return text;
	return text + address + "\t" + entry + "\n";
}

} // namespace

void add_hosts_entry(const std::string& name, const std::string& address, bool with_domain)
{
	std::string text = current_hosts();
	std::string added = with_entry(text, name, address, with_domain);
	if (added != text)
		write_file_mode(kHosts, added, 0644);
}

// The file is built whole and replaces the old one in one step: no moment without it in which
// someone else could put a file of their own at the path.
void write_hosts_file()
{
	std::string text = with_entry("", "localhost", "127.0.0.1", false);
	std::string lan_ip = nvram_safe_get("lan_ipaddr");
	std::string name = nvram_safe_get("wan_hostname");
	if (name.empty())
		name = nvram_safe_get("router_name");
	if (!name.empty()) {
		text = with_entry(text, name, lan_ip, false);
		text = with_entry(text, name, lan_ip, true);
	}
	write_file_mode(kHosts, text, 0644);
}
