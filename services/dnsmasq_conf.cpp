// services/dnsmasq_conf.cpp: /tmp/dnsmasq.conf, written whole from the settings on every start.
//
// Every value that comes from the settings, a DHCP lease of the WAN or the kernel is checked
// before it reaches the file: a newline in one would start a directive of its own (a
// dhcp-script= line runs as root). A value that fails its check is left out and logged;
// dnsmasq_options alone is the administrator's own text and goes in as stored.
#include "services/dnsmasq_conf.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "lan/lan.h"
#include "platform/net/net.h"
#include "platform/net/wireless_query.h"
#include "platform/router/board.h"
#include "platform/router/lan_query.h"
#include "platform/router/resolv.h"
#include "platform/store/nvram.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/system/text.h"
#include "services/services.h"

namespace {

// Turns the stored settings into one configuration string, which start_dnsmasq writes to disk and
// also scans for lease files. dnsmasq_conf_text checks the LAN values and the extra LANs once,
// then hands them to the helpers for the listen line and the DHCP block. Helpers return complete
// lines ending in a newline, or "" when there is nothing to say, so their results can simply be
// appended. Building the text also has side effects: static leases go into the hosts file, and
// stored leases may be dropped from the settings.
constexpr const char* kTag = "dnsmasq";
constexpr const char* kJffsLeases = "/jffs/dnsmasq.leases";
constexpr const char* kTmpLeases = "/tmp/dnsmasq.leases";
// Browsers look this name up before they switch to their own encrypted DNS; when it does not
// resolve they keep using the network's resolver.
constexpr const char* kEncryptedDnsCanary = "use-application-dns.net";
// The web proxy's own configuration page, reachable only through the proxy.
constexpr const char* kProxyConfigPage = "http://config.privoxy.org";
constexpr int kMaxListEntries = 256;
constexpr const char* kMdhcpdLeaseDefault = "3660";

// --- checks on values before they reach the file -------------------------------------------

bool ipv4(std::string_view s) { return is_dotted_quad(s); }

bool ip_any(std::string_view s)
{
	// inet_pton needs a terminated string, and a view may be a slice from the middle of a list.
	std::string t(s);
	in6_addr a;
	return is_dotted_quad(s) || inet_pton(AF_INET6, t.c_str(), &a) == 1;
}

// Nine digits at most, so the largest value, 999999999, fits a 32-bit unsigned and a later
// std::stoul cannot throw. Empty text fails; callers that accept an unset number test for that
// themselves.
bool decimal(std::string_view s)
{
	return !s.empty() && s.size() <= 9 &&
	       std::all_of(s.begin(), s.end(), [](unsigned char c) { return isdigit(c); });
}

// Letters, digits, hyphens and dots, starting with a letter or digit.
bool domain_text(std::string_view s)
{
	// 253 characters is the longest domain name in text form. The cast matters because isalnum is
	// undefined for a negative char.
	if (s.empty() || s.size() > 253 || !isalnum(static_cast<unsigned char>(s[0])))
		return false;
	return std::all_of(s.begin(), s.end(),
	                   [](unsigned char c) { return isalnum(c) || c == '-' || c == '.'; });
}

// A host name of a static lease: one label.
bool host_label(std::string_view s)
{
	// 63 characters is the DNS limit for one label; a dot is refused, since it would make a second
	// label.
	return !s.empty() && s.size() <= 63 && s[0] != '-' &&
	       std::all_of(s.begin(), s.end(), [](unsigned char c) { return isalnum(c) || c == '-'; });
}

// Interface names as dnsmasq takes them in its interface list: plain names, '*' as a wildcard.
bool ifname_pattern(std::string_view s)
{
	// The wildcard is swapped for a letter so that the ordinary name check can judge the rest:
	// "eth*" is tested as "ethx". Only the copy changes; the caller keeps the text with its '*'.
	std::string t(s);
	std::replace(t.begin(), t.end(), '*', 'x');
	return is_link_name(t);
}

// A comma-separated list whose every element passes `ok`.
bool comma_list_of(std::string_view s, bool (*ok)(std::string_view))
{
	// An empty list fails here, but an empty element, as in "a,,b" or after a trailing comma, is
	// passed to `ok` like the others.
	if (s.empty())
		return false;
	size_t pos = 0;
	while (true) {
		size_t comma = s.find(',', pos);
		// For the last element `comma` is npos, so the length is huge and substr cuts it at the
		// end of the text. With "br0,br1" the first pass takes 3 characters from 0, the second
		// everything from 4.
		if (!ok(s.substr(pos, comma - pos)))
			return false;
		if (comma == std::string_view::npos)
			return true;
		pos = comma + 1;
	}
}
bool ifname_list(std::string_view s) { return comma_list_of(s, ifname_pattern); }
bool address_list(std::string_view s) { return comma_list_of(s, ip_any); }

void left_out(std::string_view key, const char* what)
{
	// A view has no terminator, so its length is passed along with the pointer.
	kr_logwarn(kTag, "%.*s is not %s, left out\n", static_cast<int>(key.size()), key.data(), what);
}

// The value of a setting when it passes its check; "" (logged) when set but failing it.
std::string checked(const std::string& key, bool (*ok)(std::string_view), const char* what)
{
	// Unset and rejected both come back as "", so callers need one test only; just the rejected
	// value is logged.
	std::string v = nvram_safe_get(key);
	if (v.empty() || ok(v))
		return v;
	left_out(key, what);
	return "";
}

std::string join(const std::vector<std::string>& items, const char* sep)
{
	std::string out;
	for (const auto& s : items) {
		if (!out.empty())
			out += sep;
		out += s;
	}
	return out;
}

// --- address arithmetic ----------------------------------------------------------------------

unsigned to_u32(std::string_view dotted)
{
	unsigned a = 0;
	inet_aton_host(dotted, &a);
	return a;
}

std::string dotted(unsigned a)
{
	// The shifts bind tighter than the masks. The address is in host order, first octet on top:
	// 0xC0A80164 gives 192.168.1.100.
	return strprintf("%u.%u.%u.%u", a >> 24 & 255, a >> 16 & 255, a >> 8 & 255, a & 255);
}

// "FIRST,LAST," of a range.
std::string range_ends(unsigned first, unsigned last) { return dotted(first) + "," + dotted(last) + ","; }

// A range of `count` addresses from `first`, carried over the whole 32-bit address, kept to the
// host addresses of the subnet of `ipaddr`/`netmask`: dnsmasq refuses a range that leaves the
// subnet, and with it the whole file. A range cut short is logged; one with no address in the
// subnet is left out (logged).
std::optional<std::pair<unsigned, unsigned>> range_in_subnet(const std::string& what, unsigned first,
                                                             unsigned long count, const std::string& ipaddr,
                                                             const std::string& netmask)
{
	uint64_t last = uint64_t(first) + count - 1;
	// Without a subnet to compare with, the range is only stopped at the last 32-bit address. The
	// LAN's range gets here when lan_ipaddr is unset or was rejected.
	if (ipaddr.empty() || netmask.empty())
		return std::make_pair(first, unsigned(std::min<uint64_t>(last, 0xffffffffu)));
	unsigned mask = to_u32(netmask), net = to_u32(ipaddr) & mask;
	uint64_t lo = uint64_t(net) + 1, hi = uint64_t(net | ~mask) - 1;
	if (lo > hi || last < lo || first > hi) {
		kr_loginfo(kTag, "the DHCP range of %s has no address in the subnet %s/%s, left out\n",
		           what.c_str(), dotted(net).c_str(), netmask.c_str());
		return std::nullopt;
	}
	uint64_t a = std::max<uint64_t>(first, lo), b = std::min(last, hi);
	if (a != first || b != last)
		kr_loginfo(kTag, "the DHCP range of %s is kept to the subnet %s/%s: %s to %s\n", what.c_str(),
		           dotted(net).c_str(), netmask.c_str(), dotted(unsigned(a)).c_str(),
		           dotted(unsigned(b)).c_str());
	return std::make_pair(unsigned(a), unsigned(b));
}

// --- the multi-DHCP list ---------------------------------------------------------------------

struct ExtraLan {
	// `lease` stays text because it is only copied into the range line, as minutes.
	std::string ifname, ipaddr, netmask, lease;
	bool on = false;
	// `start` is the value of the last octet, 0 to 255; a `count` of 0 means no range line.
	unsigned start = 0, count = 0;
};

std::optional<ExtraLan> checked_entry(int i)
{
	ExtraLan e;
	e.ifname = mdhcpd_field(0, i);
	// Address and netmask are not in the list itself but in settings named after the interface:
	// "br1" reads br1_ipaddr and br1_netmask.
	std::string ip = nvram_safe_get(e.ifname + "_ipaddr");
	std::string mask = nvram_safe_get(e.ifname + "_netmask");
	if (e.ifname.empty() || ip.empty() || mask.empty())
		return std::nullopt; // not in use
	std::string start = mdhcpd_field(2, i), count = mdhcpd_field(3, i);
	e.lease = mdhcpd_field(4, i);
	// Only the exact text "On" enables the range. An entry that is off is still returned: it is
	// listened on, gets its gateway option and counts towards the lease maximum.
	e.on = mdhcpd_field(1, i) == "On";
	bool ok = is_link_name(e.ifname) && ipv4(ip) && ipv4(mask) && (start.empty() || decimal(start)) &&
	          (count.empty() || decimal(count)) && decimal(e.lease);
	// `ok` is tested first, so std::stoul sees digits only. The limit of 255 keeps the start from
	// spilling into the third octet when extra_range_line ORs it in.
	if (!ok || (!start.empty() && std::stoul(start) > 255)) {
		kr_logwarn(kTag, "mdhcpd entry %d is not a valid entry, left out\n", i);
		return std::nullopt;
	}
	e.ipaddr = ip;
	e.netmask = mask;
	e.start = start.empty() ? 0 : static_cast<unsigned>(std::stoul(start));
	e.count = count.empty() ? 0 : static_cast<unsigned>(std::stoul(count));
	return e;
}

std::vector<ExtraLan> extra_lans()
{
	std::vector<ExtraLan> list;
	// The counter may exceed the entries really in the list: fields past the end are empty, and
	// checked_entry drops such an entry silently.
	int n = nvram_count("mdhcpd_count", kMaxListEntries);
	for (int i = 0; i < n; i++)
		if (auto e = checked_entry(i))
			list.push_back(*e);
	return list;
}

// --- the listen line -------------------------------------------------------------------------

struct OtherInterface {
	std::string name, ipaddr;
};

// The kernel's interfaces besides the WAN face and the LAN that have an address in the settings.
std::vector<OtherInterface> other_interfaces(const std::string& lan)
{
	std::vector<OtherInterface> list;
	std::string wan = safe_get_wan_face();
	for (const auto& name : words(getIfLists())) {
		if (name == wan || name == lan || !is_link_name(name))
			continue;
		std::string ip = nvram_safe_get(name + "_ipaddr");
		// No address is a normal state and is skipped quietly; only malformed text is logged.
		if (ip.empty() || ip == "0.0.0.0")
			continue;
		if (ipv4(ip))
			list.push_back({name, ip});
		else
			left_out(name + "_ipaddr", "an IPv4 address");
	}
	return list;
}

std::optional<std::string> ipv6_of(const std::string& ifname)
{
	if (ifname.empty() || !nvram_match("ipv6_enable", "1"))
		return std::nullopt;
	return getifaddr_any(ifname, AF_INET6);
}

// interface= or listen-address=: the list is joined with commas, so an entry never runs into
// the one before it whichever of them are present.
std::string listen_line(const std::string& lan, const std::vector<ExtraLan>& extra)
{
	bool served = lan_dns_served();
	std::vector<std::string> items;
	// Decides both the directive and the kind of items: addresses for listen-address=, names for
	// interface=. A branch must not mix the two.
	bool addresses = false;
	if (nvram_match("chilli_enable", "1") || nvram_match("hotss_enable", "1")) {
		// With both hotspots enabled, hotss_interface wins. In hotspot mode the other interfaces
		// and the administrator's additions are not listed.
		std::string key = nvram_match("hotss_enable", "1") ? "hotss_interface" : "chilli_interface";
		std::string hotspot = checked(key, is_link_name, "an interface name");
		if (!hotspot.empty())
			items.push_back(hotspot);
		if (served && !lan.empty() && lan != hotspot)
			items.push_back(lan);
	} else if (nvram_match("pptpd_enable", "1")) {
		addresses = true;
		// dnsmasq adds loopback by itself for interface=, but not for listen-address=, so the
		// router's own lookups need it named here.
		items.push_back("127.0.0.1");
		std::string lan_ip = checked("lan_ipaddr", ipv4, "an IPv4 address");
		if (served && !lan_ip.empty())
			items.push_back(lan_ip);
		if (auto v6 = served ? ipv6_of(lan) : std::nullopt)
			items.push_back(*v6);
		for (const auto& o : other_interfaces(lan))
			items.push_back(o.ipaddr);
		// The value may hold several addresses; it is already comma-separated, so it joins the
		// list as one item.
		std::string add = checked("dnsmasq_addlisten", address_list, "a list of addresses");
		if (!add.empty())
			items.push_back(add);
	} else {
		if (served && !lan.empty())
			items.push_back(lan);
		for (const auto& o : other_interfaces(lan))
			items.push_back(o.name);
		std::string add = checked("dnsmasq_addif", ifname_list, "a list of interface names");
		if (!add.empty())
			items.push_back(add);
	}
	for (const auto& e : extra) {
		if (!addresses) {
			items.push_back(e.ifname);
			continue;
		}
		items.push_back(e.ipaddr);
		if (auto v6 = ipv6_of(e.ifname))
			items.push_back(*v6);
	}
	return (addresses ? "listen-address=" : "interface=") + join(items, ",") + "\n";
}

// --- the other lines ---------------------------------------------------------------------------

std::string domain_line()
{
	std::string d;
	if (nvram_match("dhcp_domain", "wan")) {
		// The stored wan_domain comes first; wan_get_domain is used when that is unset or fails
		// its check.
		d = checked("wan_domain", domain_text, "a domain name");
		if (d.empty())
			d = checked("wan_get_domain", domain_text, "a domain name");
	} else {
		d = checked("lan_domain", domain_text, "a domain name");
	}
	return d.empty() ? "" : "domain=" + d + "\n";
}

const char* lease_file()
{
	// can_append is tried only once the flash file system is mounted and wanted. The fallback lies
	// directly in /tmp, which is what makes start_dnsmasq prepare it before launch.
	if (jffs_mounted() && nvram_match("dhcpd_usejffs", "1") && can_append(kJffsLeases))
		return kJffsLeases;
	return kTmpLeases;
}

// The LAN's values after their checks; a part that was unset or rejected is empty, and users must
// test for that.
struct LanRange {
	std::string ifname, ipaddr, netmask;
};

// The LAN's own range; each part checked once here.
std::string lan_range_line(const LanRange& lan)
{
	std::string start = checked("dhcp_start", ipv4, "an IPv4 address");
	std::string num = checked("dhcp_num", decimal, "a number");
	std::string lease = checked("dhcp_lease", decimal, "a number of minutes");
	// One missing part drops the whole range, because the line has no meaning without it. The
	// conversion stands last so that it never sees empty text.
	if (lan.ifname.empty() || lan.netmask.empty() || start.empty() || lease.empty() || num.empty() ||
	    std::stoul(num) == 0)
		return "";
	unsigned first = 0;
	for (int i = 0; i < 4; i++)
		first = first << 8 | static_cast<unsigned>(get_single_ip(start, i));
	auto r = range_in_subnet(lan.ifname, first, std::stoul(num), lan.ipaddr, lan.netmask);
	if (!r)
		return "";
	return "dhcp-range=" + lan.ifname + "," + range_ends(r->first, r->second) + lan.netmask + "," +
	       lease + "m\n";
}

std::string extra_range_line(const ExtraLan& e)
{
	if (!e.on || e.count == 0)
		return "";
	unsigned first = (to_u32(e.ipaddr) & to_u32(e.netmask) & 0xffffff00u) | e.start;
	auto r = range_in_subnet(e.ifname, first, e.count, e.ipaddr, e.netmask);
	if (!r)
		return "";
	return "dhcp-range=" + e.ifname + "," + range_ends(r->first, r->second) + e.netmask + "," + e.lease +
	       "m\n";
}

// MAC=name=address=minutes, blank-separated; `static_leasenum` of them read.
std::string static_lease_lines(bool leases_changed)
{
	std::string out;
	auto entries = words(nvram_safe_get("static_leases"));
	// The smaller of the stored counter and the real number of words, so the index below stays
	// within the list.
	int n = std::min(nvram_count("static_leasenum", kMaxListEntries), static_cast<int>(entries.size()));
	bool hosts_written = false;
	for (int i = 0; i < n; i++) {
		const auto& w = entries[i];
		std::string mac = getentrybyidx_d(w, 0, "=").value_or("");
		std::string name = getentrybyidx_d(w, 1, "=").value_or("");
		std::string ip = getentrybyidx_d(w, 2, "=").value_or("");
		std::string minutes = getentrybyidx_d(w, 3, "=").value_or("");
		if (mac.empty() || name.empty() || ip.empty())
			continue;
		if (!is_mac_text(mac) || !host_label(name) || !ipv4(ip) ||
		    !(minutes.empty() || decimal(minutes))) {
			kr_logwarn(kTag, "static lease %d is not a valid entry, left out\n", i);
			continue;
		}
		out += "dhcp-host=" + mac + "," + name + "," + ip + "," +
		       (minutes.empty() ? "infinite" : minutes + "m") + "\n";
		if (leases_changed && nvram_exists("dnsmasq_lease_" + ip))
			nvram_unset("dnsmasq_lease_" + ip);
		// The hosts file is written once, before the first name is added, and left alone here when
		// no entry passes.
		if (!hosts_written) {
			write_hosts_file();
			hosts_written = true;
		}
		add_hosts_entry(name, ip, true);
	}
	return out;
}

std::string dhcp_block(const LanRange& lan, const std::vector<ExtraLan>& extra, bool leases_changed)
{
	bool lan_dhcp = lan_dhcp_served();
	// Returning here also skips port=0 and the static leases with their hosts entries, since they
	// all belong to this block.
	if (!lan_dhcp && nvram_count("mdhcpd_count", kMaxListEntries) == 0)
		return "";
	std::string out;
	// With leasefile-ro dnsmasq keeps no lease file and leaves the storing to the script, so no
	// dhcp-leasefile line is written.
	if (nvram_match("dhcpd_usenvram", "1"))
		out += std::string("leasefile-ro\ndhcp-script=") + kLeaseScript + "\n";
	else
		out += std::string("dhcp-leasefile=") + lease_file() + "\n";

	unsigned long max = 0;
	if (lan_dhcp) {
		std::string num = checked("dhcp_num", decimal, "a number");
		// Room for the pool plus the static leases, then the extra LANs: 50 + 3 + 20 gives 73.
		max = (num.empty() ? 0 : std::stoul(num)) + nvram_count("static_leasenum", kMaxListEntries);
	}
	for (const auto& e : extra)
		max += e.count;
	out += strprintf("dhcp-lease-max=%lu\n", max);

	// Option 3 is the default gateway. The interface name before it is a tag that dnsmasq sets by
	// where the request arrived, so each LAN is told its own router.
	if (lan_dhcp && !lan.ifname.empty() && !lan.ipaddr.empty())
		out += "dhcp-option=" + lan.ifname + ",3," + lan.ipaddr + "\n";
	for (const auto& e : extra)
		out += "dhcp-option=" + e.ifname + ",3," + e.ipaddr + "\n";
	std::string wins = nvram_safe_get("wan_wins");
	if (!wins.empty() && wins != "0.0.0.0") {
		if (ipv4(wins))
			out += "dhcp-option=44," + wins + "\n";
		else
			left_out("wan_wins", "an IPv4 address");
	}
	if (nvram_match("dns_dnsmasq", "0")) {
		// port=0 turns off the DNS half of dnsmasq, so clients are given the upstream servers
		// directly in option 6, which carries IPv4 addresses only.
		out += "port=0\n";
		std::vector<std::string> v4;
		for (const auto& s : get_dns_list(DnsList::in_use))
			if (ipv4(s))
				v4.push_back(s);
		if (!v4.empty())
			out += "dhcp-option=6," + join(v4, ",") + "\n";
	}
	if (nvram_match("auth_dnsmasq", "1"))
		out += "dhcp-authoritative\n";
	if (lan_dhcp)
		out += lan_range_line(lan);
	for (const auto& e : extra)
		out += extra_range_line(e);
	out += static_lease_lines(leases_changed);
	return out;
}

std::string proxy_autoconfig_line()
{
	// Option 252 is the proxy autoconfiguration address. A lone newline as the answer keeps
	// Windows clients from asking again and again; the file gets the two characters \n, which
	// dnsmasq expands.
	if (!nvram_match("privoxy_enable", "1"))
		return "dhcp-option=252,\"\\n\"\n";
	if (nvram_match("privoxy_transp_enable", "1"))
		return std::string("dhcp-option=252,") + kProxyConfigPage + "/wpad.dat\n";
	std::string ip = checked("lan_ipaddr", ipv4, "an IPv4 address");
	return ip.empty() ? "" : "dhcp-option=252,http://" + ip + "/wpad.dat\n";
}

std::string cache_size_line(const std::string& options)
{
	// The administrator's own cache size takes precedence. This is a plain text search, so a
	// commented-out cache-size= suppresses the line too.
	if (options.find("cache-size=") != std::string::npos)
		return "";
	std::string v = nvram_default_get("dnsmasq_cachesize", "1500");
	if (!decimal(v)) {
		left_out("dnsmasq_cachesize", "a number");
		v = "1500";
	}
	return "cache-size=" + std::to_string(std::stoul(v)) + "\n";
}

std::string sink_lines(std::span<const std::string_view> hosts)
{
	std::string out;
	// A server= line with a name but no address makes dnsmasq answer that name and its subdomains
	// from local data only and never forward them.
	for (auto h : hosts)
		out += "server=/" + std::string(h) + "/\n";
	return out;
}

} // namespace

// DNS is still served with the DHCP forwarder on if dns_crypt is enabled, so this can hold while
// lan_dhcp_served does not.
bool lan_dns_served() { return nvram_match("dhcpfwd_enable", "0") || nvram_match("dns_crypt", "1"); }

bool lan_dhcp_served()
{
	return !getWET() && nvram_match("lan_proto", "dhcp") && nvram_match("dhcpfwd_enable", "0");
}

std::string mdhcpd_field(int field, int index)
{
	auto entries = words(nvram_safe_get("mdhcpd"));
	// An index past the end returns before the lease default below, so a missing entry is empty in
	// each field.
	if (index < 0 || index >= static_cast<int>(entries.size()) || field < 0 || field > 4)
		return "";
	std::string v = getentrybyidx(entries[index], field).value_or("");
	if (field == 4 && v.empty())
		return kMdhcpdLeaseDefault;
	return v;
}

std::string dnsmasq_conf_text(bool leases_changed)
{
	LanRange lan{checked("lan_ifname", is_link_name, "an interface name"),
	             checked("lan_ipaddr", ipv4, "an IPv4 address"),
	             checked("lan_netmask", ipv4, "an IPv4 netmask")};
	auto extra = extra_lans();
	// Read before the lines are built because cache_size_line has to look into it.
	std::string options = nvram_safe_get("dnsmasq_options");

	std::string out = listen_line(lan.ifname, extra);
	out += std::string("resolv-file=") + kResolvDnsmasq + "\n";
	if (nvram_match("dnsmasq_strict", "1"))
		out += "strict-order\n";
	out += domain_line();
	out += dhcp_block(lan, extra, leases_changed);
	out += "bogus-priv\nconf-file=/etc/rfc6761.conf\nclear-on-reload\n";
	if (nvram_match("dnssec_proxy", "1"))
		out += "proxy-dnssec\n";
	if (nvram_match("dnsmasq_rc", "1"))
		out += "dhcp-rapid-commit\n";
	if (nvram_match("dnsmasq_no_dns_rebind", "1"))
		out += "stop-dns-rebind\n";
	if (nvram_match("dnsmasq_add_mac", "1"))
		out += "add-mac\n";
	out += proxy_autoconfig_line();
	out += cache_size_line(options);
	if (nvram_match("dnsmasq_ms_telemetry", "1"))
		out += sink_lines(telemetry_os_vendor_hosts());
	if (nvram_match("dnsmasq_ubnt_telemetry", "1"))
		out += sink_lines(telemetry_network_vendor_hosts());
	if (nvram_match("dns_redirectdot", "1"))
		out += std::string("address=/") + kEncryptedDnsCanary + "/\n";
	// Goes last and gets no newline added, so anything appended after it would run into the
	// administrator's final line.
	out += options;
	return out;
}
