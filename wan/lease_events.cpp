// wan/lease_events.cpp: the DHCP client's events (`service udhcpc main <event>`, reached
// through /tmp/udhcpc -> /sbin/rc): the lease into the settings, onto the interface and into
// the routes, then the rest of the bring-up by connection type.
//
// Everything in the event's environment comes from the DHCP server: each value is checked
// and one that fails counts as absent, so it leaves its setting as it was. An address must make
// sense for a WAN (a unicast host address outside the LAN, with a real netmask); a lease without
// one changes nothing at all. The gateway and route gateways must be unicast and outside the
// LAN, routes must not reach into the LAN, loopback or multicast, DNS servers must be unicast.
//
// The work a changed lease starts (interface, routes, firewall, services) runs under a marker
// in the settings that only its end clears: an event killed halfway leaves the marker, and the
// next event, a renew with the same lease included, does the whole work again.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "boot/boot.h"
#include "core/core.h"
#include "firewall/firewall.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/router/lan_query.h"
#include "platform/system/log.h"
#include "platform/router/names.h"
#include "platform/net/net.h"
#include "platform/store/nvram.h"
#include "platform/router/resolv.h"
#include "platform/system/text.h"
#include "wan/checks.h"
#include "wan/wan.h"
#include "wan/wan_internal.h"

namespace {

constexpr int kBadEvent = 22;
constexpr const char* kStaticRoutes = "/tmp/udhcpstaticroutes";
constexpr const char* kLeaseTimeFiles[] = {"/tmp/get_lease_time", "/tmp/lease_time"};
constexpr const char* kUnfinished = "dhcpc_unfinished";

std::optional<std::string> env(const char* name)
{
	const char* v = getenv(name);
	if (!v)
		return std::nullopt;
	std::string s(v);
	while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
		s.pop_back();
	return s;
}

// A value that failed its check is logged (escaped) and dropped.
std::optional<std::string> checked(const char* name, bool (*ok)(std::string_view))
{
	auto v = env(name);
	if (v && !ok(*v)) {
		kr_loginfo("udhcpc", "lease value %s=%s refused\n", name, v->c_str());
		return std::nullopt;
	}
	return v;
}

bool is_host_address(std::string_view s) { return is_ipv4(s); }
bool is_lease_seconds(std::string_view s) { return is_decimal(s, 9); }
bool is_lease_domain(std::string_view s) { return s.empty() || is_dns_name(s); }

// udhcpc gives every router of the lease; the first is the gateway, and it must be an address
// a gateway can have (unicast, outside the LAN).
std::optional<std::string> lease_router(const std::vector<Ipv4Net>& lan)
{
	auto v = env("router");
	if (!v)
		return std::nullopt;
	auto list = words(*v);
	if (list.empty() || !is_wan_gateway(list.front(), lan)) {
		kr_loginfo("udhcpc", "lease value router=%s refused\n", v->c_str());
		return std::nullopt;
	}
	return list.front();
}

// The servers of the lease that are addresses; none at all counts as absent.
std::optional<std::string> lease_dns()
{
	auto v = env("dns");
	if (!v)
		return std::nullopt;
	std::string out;
	for (const auto& a : words(*v))
		if (is_wan_dns(a))
			strspcattach(out, a);
		else
			kr_loginfo("udhcpc", "lease DNS server %s refused\n", a.c_str());
	if (out.empty() && !v->empty())
		return std::nullopt;
	return out;
}

struct Lease {
	std::string iface;
	std::optional<std::string> ip, subnet, router, dns, domain, lease;
};

Lease read_lease(const std::vector<Ipv4Net>& lan)
{
	Lease l;
	auto iface = env("interface");
	l.iface = iface && is_ifname(*iface) ? *iface : "";
	l.ip = checked("ip", is_host_address);
	l.subnet = checked("subnet", is_netmask);
	l.router = lease_router(lan);
	l.dns = lease_dns();
	l.domain = checked("domain", is_lease_domain);
	l.lease = checked("lease", is_lease_seconds);
	return l;
}

// A route's gateway: on-link ("0.0.0.0", classless routes only) or a WAN gateway.
bool route_gateway_ok(const std::string& gw, bool on_link_ok, const std::vector<Ipv4Net>& lan)
{
	return (on_link_ok && gw == "0.0.0.0") || is_wan_gateway(gw, lan);
}

void add_route(std::vector<Argv>& routes, const std::string& dst, const std::string& gw,
               const std::string& iface)
{
	Argv r{"ip", "route", "add", dst};
	if (gw != "0.0.0.0")
		r.insert(r.end(), {"via", gw});
	r.insert(r.end(), {"dev", iface});
	routes.push_back(r);
}

// Classless static routes (option 121, else the older 249): "dst/len gw" pairs.
void classless_routes(const std::string& text, const std::string& iface, const std::vector<Ipv4Net>& lan,
                      std::vector<Argv>& routes)
{
	auto w = words(text);
	for (size_t i = 0; i + 1 < w.size(); i += 2) {
		const auto &dst = w[i], &gw = w[i + 1];
		if (dst.find('/') == std::string::npos || !is_wan_route_destination(dst, lan) ||
		    !route_gateway_ok(gw, true, lan)) {
			kr_loginfo("udhcpc", "lease static route %s %s refused\n", dst.c_str(), gw.c_str());
			continue;
		}
		add_route(routes, dst, gw, iface);
	}
}

// The destination of an option 33 route with its classful length: a host route when the
// address has bits beyond its class's network part, else the class's network.
std::optional<std::string> classful_destination(const std::string& dst)
{
	unsigned a = 0;
	if (!is_unicast_ipv4(dst) || inet_aton_host(dst, &a) != 0)
		return std::nullopt;
	unsigned first = a >> 24;
	int prefix = first < 128 ? 8 : first < 192 ? 16 : 24;
	unsigned host_bits = ~(~0u << (32 - prefix));
	if (a & host_bits)
		prefix = 32;
	return dst + "/" + std::to_string(prefix);
}

// Static routes (option 33), which udhcpc gives as "dst/gw" words.
void classful_routes(const std::string& text, const std::string& iface, const std::vector<Ipv4Net>& lan,
                     std::vector<Argv>& routes)
{
	for (const auto& word : words(text)) {
		size_t slash = word.find('/');
		std::string gw = slash == std::string::npos ? "" : word.substr(slash + 1);
		auto dst = classful_destination(word.substr(0, slash));
		if (!dst || !is_wan_route_destination(*dst, lan) || !route_gateway_ok(gw, false, lan)) {
			kr_loginfo("udhcpc", "lease route %s refused\n", word.c_str());
			continue;
		}
		add_route(routes, *dst, gw, iface);
	}
}

// The lease's routes as route commands: the script is written from the parsed numbers alone,
// so the DHCP server never writes a word of a line that sh runs. A lease with classless routes
// has its option 33 routes ignored, as clients of classless routes do.
std::vector<Argv> lease_routes(const std::string& iface, const std::vector<Ipv4Net>& lan)
{
	auto text = env("staticroutes");
	if (!text || text->empty())
		text = env("msstaticroutes");
	std::vector<Argv> routes;
	if (text && !text->empty())
		classless_routes(*text, iface, lan, routes);
	else if (auto classful = env("routes"))
		classful_routes(*classful, iface, lan, routes);
	return routes;
}

void apply_lease_routes(const std::string& iface, const std::vector<Ipv4Net>& lan)
{
	auto routes = lease_routes(iface, lan);
	if (routes.empty()) {
		unlink(kStaticRoutes);
		return;
	}
	std::string script;
	for (const auto& r : routes) {
		std::string line;
		for (const auto& word : r)
			strspcattach(line, word);
		script += line + "\n";
	}
	write_file_mode(kStaticRoutes, script, 0600);
	for (const auto& r : routes)
		eval_argv(r);
}

bool carrier_mode()
{
	std::string proto = nvram_safe_get("wan_proto");
	if (proto == "pptp" || proto == "pppoe_dual")
		return nvram_matchi("pptp_use_dhcp", 1);
	return proto == "l2tp" && nvram_matchi("l2tp_use_dhcp", 1);
}

// Stores a value; true when it differs from what was stored.
bool store(const char* key, const std::string& v)
{
	bool changed = nvram_safe_get(key) != v;
	nvram_set(key, v);
	return changed;
}

struct Held {
	std::string ip, mask;
};

// Records the lease; true when the uplink changed. In carrier mode the address and mask only
// address the port, so they are compared with what the port has now.
bool record_lease(const Lease& l, bool carrier, Held& held)
{
	bool changed = false;
	if (l.ip) {
		held.ip = *l.ip;
		changed |= carrier ? get_ipfrominterface(l.iface) != *l.ip
		                   : nvram_safe_get("wan_ipaddr") != *l.ip;
		nvram_set("wan_ipaddr", *l.ip);
	}
	if (l.subnet) {
		held.mask = *l.subnet;
		if (carrier)
			changed |= get_netmask_of_interface(l.iface) != *l.subnet;
		else
			changed |= store("wan_netmask", *l.subnet);
	}
	if (l.router)
		changed |= store("wan_gateway", *l.router);
	// New DNS servers alone are a change: the resolver files must follow them.
	if (l.dns)
		changed |= store("wan_get_dns", *l.dns);
	if (l.domain)
		changed |= store("wan_get_domain", *l.domain);
	if (l.lease) {
		nvram_set("wan_lease", *l.lease);
		write_dhcpc_expires(std::stol(*l.lease));
	}
	if (!carrier) {
		held.ip = nvram_safe_get("wan_ipaddr");
		held.mask = nvram_safe_get("wan_netmask");
	}
	return changed;
}

void host_routes_to_dns(const std::string& iface, const std::string& gw)
{
	for (const auto& s : get_dns_list(DnsList::in_use))
		if (is_ipv4(s))
			route_add(iface.c_str(), 0, s.c_str(), gw.c_str(), "255.255.255.255");
}

void keep_gateway_copy()
{
	std::string gw = nvram_safe_get("wan_gateway");
	if (!gw.empty())
		nvram_set("wan_gateway_buf", gw);
	else
		nvram_unset("wan_gateway_buf");
}

void resolve_server(const char* name_key, const char* ip_key)
{
	std::string ip = getIPFromName(nvram_safe_get(name_key));
	if (ip != "0.0.0.0")
		nvram_set(ip_key, ip);
}

void heartbeat_lease(const std::string& iface)
{
	std::string gw = nvram_safe_get("wan_gateway");
	route_del_default(iface);
	if (is_ipv4(gw))
		route_add(iface.c_str(), 0, "0.0.0.0", gw.c_str(), "0.0.0.0");
	dns_to_resolv();
	start_firewall();
	stop_wland();
	start_wland();
	start_heartbeat_boot();
}

void pptp_carrier_lease(const std::string& iface)
{
	std::string gw = nvram_safe_get("wan_gateway");
	dns_to_resolv();
	host_routes_to_dns(iface, gw);
	route_add(iface.c_str(), 0, "0.0.0.0", gw.c_str(), "0.0.0.0");
	keep_gateway_copy();
	resolve_server("pptp_server_name", "pptp_server_ip");
	std::string server = nvram_safe_get("pptp_server_ip");
	if (!is_ipv4(server))
		return;
	std::string mask = nvram_safe_get("wan_netmask");
	if (gw == "0.0.0.0" || mask == "0.0.0.0")
		route_add(iface.c_str(), 0, server.c_str(), nvram_safe_get("wan_gateway_buf").c_str(),
		          "255.255.255.255");
	else
		route_add(iface.c_str(), 0, server.c_str(), gw.c_str(), mask.c_str());
}

void l2tp_carrier_lease(const std::string& iface)
{
	std::string gw = nvram_safe_get("wan_gateway");
	dns_to_resolv();
	host_routes_to_dns(iface, gw);
	keep_gateway_copy();
	resolve_server("l2tp_server_name", "l2tp_server_ip");
	route_del(iface.c_str(), 0, gw.c_str(), nullptr, "255.255.255.255");
	std::string server = nvram_safe_get("l2tp_server_ip");
	if (is_ipv4(server))
		route_add(iface.c_str(), 0, server.c_str(), nvram_safe_get("wan_gateway_buf").c_str(),
		          "255.255.255.255");
	start_firewall();
	start_l2tp_boot();
}

void finish_by_type(const std::string& iface, bool carrier)
{
	std::string proto = nvram_safe_get("wan_proto");
	if (proto == "heartbeat") {
		heartbeat_lease(iface);
	} else if (carrier && proto == "pptp") {
		pptp_carrier_lease(iface);
	} else if (carrier && proto == "l2tp") {
		l2tp_carrier_lease(iface);
	} else if (carrier && proto == "pppoe_dual") {
		dns_to_resolv();
		start_firewall();
		start_pppoe_dual_link(0);
	} else {
		wan_done(iface.c_str());
	}
}

// The types whose WAN address comes from this client: a deconfig of a client that is still
// going away after a switch to another type must not clear the address the user set.
bool dhcp_type()
{
	std::string proto = nvram_safe_get("wan_proto");
	return proto == "dhcp" || proto == "dhcp_auth" || proto == "heartbeat" || proto == "iphone" ||
	       carrier_mode();
}

int deconfig()
{
	if (!dhcp_type()) {
		kr_loginfo("udhcpc", "deconfig ignored: the WAN is not of a DHCP type\n");
		return 0;
	}
	auto iface = env("interface");
	if (iface && is_ifname(*iface))
		ifconfig(iface->c_str(), IFUP, "0.0.0.0", nullptr);
	write_dhcpc_expires(0);
	for (const char* key : {"wan_ipaddr", "wan_netmask", "wan_gateway"})
		nvram_set(key, "0.0.0.0");
	nvram_set("wan_get_dns", "");
	nvram_set("wan_lease", "0");
	for (const char* f : kLeaseTimeFiles)
		unlink(f);
	return 0;
}

// The address is judged with the mask it will be given: the lease's, else the one stored.
bool usable_address(const Lease& l, const std::vector<Ipv4Net>& lan)
{
	if (!l.ip) {
		kr_loginfo("udhcpc", "lease without a usable address ignored\n");
		return false;
	}
	// A netmask the lease gave but that failed its check is judged as it is, not replaced.
	std::string mask = l.subnet.value_or(env("subnet").value_or(nvram_safe_get("wan_netmask")));
	if (auto fault = wan_address_fault(*l.ip, mask, lan)) {
		kr_loginfo("udhcpc", "lease address %s/%s refused (%s): lease ignored\n", l.ip->c_str(),
		           mask.c_str(), fault->c_str());
		return false;
	}
	return true;
}

// Stores what differs; the interface, routes and services stay as they are.
int update()
{
	auto lan = lan_subnets();
	Lease l = read_lease(lan);
	if (l.ip && !usable_address(l, lan))
		return 0;
	bool changed = false;
	const std::pair<const char*, const std::optional<std::string>&> values[] = {
	        {"wan_ipaddr", l.ip},   {"wan_netmask", l.subnet},    {"wan_gateway", l.router},
	        {"wan_get_dns", l.dns}, {"wan_get_domain", l.domain}, {"wan_lease", l.lease},
	};
	for (const auto& [key, v] : values)
		if (v && nvram_safe_get(key) != *v) {
			nvram_set(key, *v);
			changed = true;
		}
	if (l.lease)
		write_dhcpc_expires(std::stol(*l.lease));
	if (changed)
		set_host_domain_name();
	return 0;
}

int mbim()
{
	stop_firewall_keep_rules();
	wan_done(nvram_safe_get("wan_ifname").c_str());
	nvram_set("dhcpc_done", "1");
	return 0;
}

} // namespace

int dhcpc_bound()
{
	nvram_unset("dhcpc_done");
	auto lan = lan_subnets();
	Lease l = read_lease(lan);
	if (l.iface.empty()) {
		kr_loginfo("udhcpc", "lease for no usable interface ignored\n");
		return 0;
	}
	if (!usable_address(l, lan))
		return 0;
	if (nvram_match("wan_proto", "iphone"))
		stop_daemon("ipheth-loop", "IPhone Pairing Daemon", false);
	apply_lease_routes(l.iface, lan);
	bool carrier = carrier_mode();
	bool unfinished = nvram_match(kUnfinished, "1");
	// Set before the lease is stored, so that no moment has a stored lease without its work.
	nvram_set(kUnfinished, "1");
	Held held;
	if (!record_lease(l, carrier, held) && !unfinished) {
		nvram_unset(kUnfinished);
		return 0;
	}
	if (unfinished)
		kr_loginfo("udhcpc", "finishing the work of an earlier lease event\n");
	stop_firewall_keep_rules();
	ifconfig(l.iface.c_str(), IFUP, held.ip.c_str(), held.mask.c_str());
	finish_by_type(l.iface, carrier);
	nvram_unset(kUnfinished);
	nvram_set("dhcpc_done", "1");
	return 0;
}

int main_udhcpc(int argc, char** argv)
{
	if (check_action())
		return -1;
	if (argc < 2 || !argv[1])
		return kBadEvent;
	std::string_view event = argv[1];
	// Matched by the first word the event contains, in this order.
	if (event.find("deconfig") != event.npos)
		return deconfig();
	if (event.find("bound") != event.npos)
		return dhcpc_bound();
	if (event.find("renew") != event.npos) {
		dhcpc_bound();
		return 0;
	}
	if (event.find("update") != event.npos)
		return update();
	if (event.find("mbim") != event.npos)
		return mbim();
	return kBadEvent;
}
