// wan/dhcp6.cpp: the DHCPv6 prefix-delegation client towards the provider, its event routine,
// and the LAN's DHCPv6 server.
//
// What the provider's server sends (prefix, DNS servers, domain, SIP servers) arrives through the
// client's environment: every value is checked as an address or a DNS name before it reaches a
// setting, and again where it is written into the server's file.
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/core.h"
#include "lan/lan.h"
#include "platform/net/net.h"
#include "platform/net/wireless_query.h"
#include "platform/router/names.h"
#include "platform/router/resolv.h"
#include "platform/router/router_state.h"
#include "platform/store/nvram.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/system/text.h"
#include "wan/checks.h"
#include "wan/wan.h"
#include "wan/wan_internal.h"

namespace {

constexpr const char* kClientDuid = "/var/dhcp6c_duid";
constexpr const char* kServerDuid = "/var/dhcp6s_duid";
// The client reads this file, generated or custom alike.
constexpr const char* kClientConf = "/tmp/dhcp6c.conf";
constexpr const char* kServerConf = "/tmp/dhcp6s.conf";
constexpr int kRefreshTime = 900;

bool ipv6_on() { return nvram_matchi("ipv6_enable", 1); }

bool is_ipv6(const std::string& s)
{
	struct in6_addr a {};
	return inet_pton(AF_INET6, s.c_str(), &a) == 1;
}

// A DNS name, in the fully qualified form with its final dot too (the client passes names so).
bool valid_name(const std::string& s)
{
	std::string_view v = s;
	if (v.size() > 1 && v.back() == '.')
		v.remove_suffix(1);
	return is_dns_name(v);
}

std::optional<std::array<unsigned char, 6>> mac_bytes(const std::string& text)
{
	unsigned b[6];
	char tail;
	if (text.size() != 17 || sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3],
	                                &b[4], &b[5], &tail) != 6)
		return std::nullopt;
	std::array<unsigned char, 6> out{};
	for (int i = 0; i < 6; i++)
		out[i] = static_cast<unsigned char>(b[i]);
	return out;
}

} // namespace

// A link-layer DUID as the DHCPv6 daemons keep it: its length in the machine's byte order, then
// type 3 and hardware type 1 in network order, then the MAC. No file when the MAC is unreadable.
int write_duid_file(const char* path, const std::string& mac)
{
	unlink(path);
	auto bytes = mac_bytes(mac);
	if (!bytes)
		return -1;
	uint16_t len = 10;
	std::string duid(reinterpret_cast<const char*>(&len), 2);
	duid += std::string("\x00\x03\x00\x01", 4);
	duid.append(reinterpret_cast<const char*>(bytes->data()), 6);
	return write_file_mode(path, duid, 0644);
}

namespace {

// Hexadecimal text of whole bytes, as the raw options carry it.
bool is_hex_bytes(const std::string& s)
{
	if (s.empty() || s.size() % 2)
		return false;
	return s.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

std::string hex_groups(const std::string& v)
{
	std::string out;
	for (size_t i = 0; i < v.size(); i += 2)
		out += (i ? ":" : "") + v.substr(i, 2);
	return out;
}

std::string byte_list(const std::string& v)
{
	std::string out = strprintf("%02X:%02X", static_cast<unsigned>(v.size() >> 8 & 0xff),
	                            static_cast<unsigned>(v.size() & 0xff));
	for (unsigned char c : v)
		out += strprintf(":%02X", c);
	return out;
}

void hex_raw_option(std::string& conf, int code, const char* key)
{
	std::string v = nvram_safe_get(key);
	if (v.empty())
		return;
	if (!is_hex_bytes(v)) {
		kr_loginfo("dhcp6c", "%s is not hexadecimal bytes, option %d left out\n", key, code);
		return;
	}
	conf += strprintf("send raw-option %d %s;\n", code, hex_groups(v).c_str());
}

void auth_options(std::string& conf)
{
	conf += "send raw-option 6 00:0b:00:11:00:17:00:18;\n";
	hex_raw_option(conf, 11, "dhcp6c_authentication");
	hex_raw_option(conf, 1, "dhcp6c_clientid");
	std::string vendor = nvram_safe_get("dhcp6c_vendorclass");
	if (!vendor.empty())
		conf += "send raw-option 16 00:00:04:0e:" + byte_list(vendor) + ";\n";
	std::string user = nvram_safe_get("dhcp6c_userclass");
	if (!user.empty())
		conf += "send raw-option 15 " + byte_list(user) + ";\n";
}

int sla_len()
{
	int len = atoi(nvram_safe_get("ipv6_pf_len").c_str());
	if (len == 0)
		return 0;
	return std::max(64 - len, 0);
}

std::string client_conf(const std::string& face, const std::string& lan)
{
	std::string conf = strprintf("interface %s {\n", face.c_str());
	conf += " send ia-pd 0;\n send rapid-commit;\n request domain-name-servers;\n";
	conf += " script \"/sbin/dhcp6c-state\";\n";
	if (nvram_match("wan_proto", "dhcp_auth"))
		auth_options(conf);
	conf += "};\n";
	conf += "id-assoc pd 0 {\n";
	conf += strprintf(" prefix-interface %s {\n", lan.c_str());
	conf += strprintf("  sla-id 0;\n  sla-len %d;\n };\n};\n", sla_len());
	conf += "id-assoc na 0 { };\n";
	return conf;
}

void client_duid()
{
	std::string mac = get_lan_side_mac();
	if (mac.empty())
		mac = nvram_safe_get("et0macaddr_safe");
	write_duid_file(kClientDuid, mac);
}

} // namespace

int start_dhcp6c()
{
	if (!ipv6_on() || !nvram_match("ipv6_typ", "ipv6pd"))
		return 0;
	std::string face = safe_get_wan_face();
	std::string lan = nvram_safe_get("lan_ifname");
	if (!is_ifname(face) || !is_ifname(lan)) {
		kr_loginfo("dhcp6c", "WAN or LAN interface is not an interface name, not started\n");
		return -1;
	}
	for (const char* key : {"ipv6_prefix", "ipv6_rtr_addr", "ipv6_get_dns"})
		nvram_unset(key);
	client_duid();
	if (nvram_matchi("dhcp6c_custom", 1)) {
		if (nvram_exists("dhcp6c_conf"))
			writenvram("dhcp6c_conf", kClientConf);
	} else if (write_file_mode(kClientConf, client_conf(face, lan), 0644) != 0) {
		kr_loginfo("dhcp6c", "cannot write %s\n", kClientConf);
	}
	if (nvram_match("wan_priority", "1") && isvlan(face))
		give_wan_priority(face);
	log_eval_va("dhcp6c", "-c", kClientConf, "-T", "LL", face);
	return 0;
}

int stop_dhcp6c()
{
	// Killed outright, the client sends no release and the provider keeps the prefix for us.
	stop_daemon("dhcp6c", "daemon", nvram_match("dhcp6c_norelease", "1"));
	return 0;
}

namespace {

// The words of a list that are IPv6 addresses, blank-separated; what is not is logged and left
// out. Null when the variable is absent or nothing in it is valid.
std::optional<std::string> checked_list(const char* var, bool (*valid)(const std::string&))
{
	const char* raw = getenv(var);
	if (!raw)
		return std::nullopt;
	std::string out;
	for (const auto& w : words(raw)) {
		if (!valid(w)) {
			kr_loginfo("dhcp6c", "%s from the DHCPv6 server is not valid, left out\n", var);
			continue;
		}
		out += (out.empty() ? "" : " ") + w;
	}
	if (out.empty())
		return std::nullopt;
	return out;
}

int set_checked(const char* key, const char* var, bool (*valid)(const std::string&))
{
	auto v = checked_list(var, valid);
	return set_if_changed(key, v ? v->c_str() : nullptr);
}

// The prefix of the router's LAN address: the address with its last 128 - len bits cleared.
std::string prefix_of(const std::string& addr, int len)
{
	struct in6_addr a {};
	if (inet_pton(AF_INET6, addr.c_str(), &a) != 1)
		return "";
	for (int i = 15; i >= 0; i--) {
		int keep = std::clamp(len - 8 * i, 0, 8);
		a.s6_addr[i] &= static_cast<unsigned char>(0xff00 >> keep);
	}
	char buf[INET6_ADDRSTRLEN];
	return inet_ntop(AF_INET6, &a, buf, sizeof buf) ? buf : "";
}

} // namespace

int main_dhcp6c_state(int, char**)
{
	std::string lan = nvram_safe_get("lan_ifname");
	auto addr = is_ifname(lan) ? getifaddr_any(lan, AF_INET6) : std::nullopt;
	int changed = set_if_changed("ipv6_rtr_addr", addr ? addr->c_str() : nullptr);
	std::string rtr = nvram_safe_get("ipv6_rtr_addr");
	if (is_ipv6(rtr)) {
		int len = nvram_geti("ipv6_pf_len");
		if (len <= 0 || len > 128)
			len = 64;
		changed |= set_if_changed("ipv6_prefix", prefix_of(rtr, len).c_str());
	}
	changed |= set_checked("ipv6_get_dns", "new_domain_name_servers", is_ipv6);
	changed |= set_checked("ipv6_get_domain", "new_domain_name", valid_name);
	changed |= set_checked("ipv6_get_sip_name", "new_sip_name", valid_name);
	changed |= set_checked("ipv6_get_sip_servers", "new_sip_servers", is_ipv6);
	if (!changed)
		return 0;
	dns_to_resolv();
	stop_radvd();
	start_radvd();
	stop_dhcp6s();
	start_dhcp6s();
	return 0;
}

namespace {

std::string dns_option(const std::string& lan)
{
	std::string line = "option domain-name-servers";
	if (nvram_matchi("dnsmasq_enable", 1)) {
		// Without an IPv6 address on the LAN yet, the router has nothing to announce.
		auto own = getifaddr_any(lan, AF_INET6);
		if (own)
			line += " " + *own;
	} else {
		for (const auto& dns : get_dns_list(DnsList::dhcp6s))
			if (is_ipv6(dns))
				line += " " + dns;
	}
	return line + ";\n";
}

std::string domain_option()
{
	std::string domain = nvram_safe_get("ipv6_get_domain");
	if (domain.empty())
		return "";
	// Several names may have been learned; the option takes one, and only a plain DNS name
	// (anything else would close the quotes and add statements of its own).
	std::string first = words(domain).empty() ? "" : words(domain).front();
	if (!valid_name(first)) {
		kr_loginfo("dhcp6s", "ipv6_get_domain is not a DNS name, left out\n");
		return "";
	}
	return strprintf("option domain-name \"%s\";\n", first.c_str());
}

std::string server_conf(const std::string& lan)
{
	std::string conf = strprintf("option refreshtime %d;\n", kRefreshTime);
	conf += dns_option(lan);
	conf += domain_option();
	conf += strprintf("\ninterface %s {\n", lan.c_str());
	std::string prefix = nvram_safe_get("ipv6_prefix");
	bool pool = nvram_matchi("dhcp6s_seq_ips", 1);
	if (pool && !(is_ipv6(prefix + "1000") && prefix.ends_with("::"))) {
		kr_loginfo("dhcp6s", "ipv6_prefix is not an IPv6 prefix, no address pool\n");
		pool = false;
	}
	if (pool) {
		conf += "\tallow rapid-commit;\n\taddress-pool pool1 30 86400;\n};\n";
		conf += "pool pool1 {\n";
		conf += strprintf(" \t range %s1000 to %sffff;\n", prefix.c_str(), prefix.c_str());
		conf += "};\n";
	} else {
		conf += "\tallow rapid-commit;\n};\n";
	}
	std::string hosts = nvram_safe_get("dhcp6s_hosts");
	if (!hosts.empty())
		conf += "\n" + hosts + "\n";
	return conf;
}

} // namespace

int start_dhcp6s()
{
	if (!ipv6_on() || !nvram_matchi("dhcp6s_enable", 1))
		return 0;
	std::string lan = nvram_safe_get("lan_ifname");
	if (!is_ifname(lan)) {
		kr_loginfo("dhcp6s", "lan_ifname is not an interface name, not started\n");
		return -1;
	}
	write_duid_file(kServerDuid, nvram_safe_get("lan_hwaddr"));
	if (nvram_matchi("dhcp6s_custom", 1)) {
		if (nvram_exists("dhcp6s_conf"))
			writenvram("dhcp6s_conf", kServerConf);
	} else if (write_file_mode(kServerConf, server_conf(lan), 0644) != 0) {
		kr_loginfo("dhcp6s", "cannot write %s, not started\n", kServerConf);
		return -1;
	}
	log_eval_va("dhcp6s", "-c", kServerConf, lan);
	return 0;
}

int stop_dhcp6s()
{
	stop_daemon("dhcp6s", "daemon", false);
	return 0;
}
