// wan/ppp_events.cpp: pppd's link-up and link-down events (/tmp/ppp/ip-up and ip-down, links to
// /sbin/rc), with pppd's arguments and environment.
//
// The environment is outside input: the interface is used only when it is an interface name,
// and what the peer names (access concentrator, service) only when it holds no control
// character. Addresses must make sense for a WAN: a local address that is no unicast host
// address outside the LAN makes the link-up change nothing; a peer that is no unicast address
// outside the LAN, and DNS servers that are not unicast, count as absent.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "boot/boot.h"
#include "core/core.h"
#include "platform/router/board.h"
#include "platform/system/exec.h"
#include "platform/router/lan_query.h"
#include "platform/system/log.h"
#include "platform/net/net.h"
#include "platform/store/nvram.h"
#include "platform/router/resolv.h"
#include "platform/system/text.h"
#include "wan/checks.h"
#include "wan/ppp.h"
#include "wan/wan.h"

namespace {

constexpr const char* kHostMask = "255.255.255.255";
constexpr long kUnsetClock = 1087818159; // a clock at or before this was never set

// An address variable of pppd's environment; none when unset or not an IPv4 address.
std::optional<std::string> env_address(const char* name)
{
	auto v = getenv_nospace(name);
	if (!v || v->empty())
		return std::nullopt;
	if (is_ipv4(*v))
		return v;
	kr_loginfo("pppd", "%s %s is no IPv4 address: ignored\n", name, escape_controls(*v).c_str());
	return std::nullopt;
}

// What the peer sent as one line of text, at most 127 characters; none when unset or unusable.
std::optional<std::string> env_peer_text(const char* name)
{
	const char* v = std::getenv(name);
	if (!v)
		return std::nullopt;
	std::string s(v);
	if (s.size() <= 127 && std::none_of(s.begin(), s.end(), is_control))
		return s;
	kr_loginfo("pppd", "%s from the peer is not plain text: not stored\n", name);
	return std::nullopt;
}

bool is_pppoe_type(const std::string& proto) { return proto == "pppoe" || proto == "pppoe_dual"; }

void store_local_address(const std::string& proto, const std::string& ifname, const std::string& local)
{
	ifconfig(ifname.c_str(), IFUP, local.c_str(), kHostMask);
	const char* tunnel_key = proto == "pptp" ? "pptp_get_ip" : proto == "l2tp" ? "l2tp_get_ip" : nullptr;
	if (!is_pppoe_type(proto) && !tunnel_key)
		return;
	nvram_set("wan_ipaddr_buf", nvram_safe_get("wan_ipaddr"));
	if (tunnel_key) {
		nvram_set(tunnel_key, local);
		return;
	}
	nvram_set("wan_ipaddr", local);
	nvram_set("wan_netmask", kHostMask);
}

// IPLOCAL when it is set and usable; false when it is set and unusable (logged).
bool usable_local(const std::optional<std::string>& local, const std::vector<Ipv4Net>& lan)
{
	const char* raw = std::getenv("IPLOCAL");
	if (!local)
		return !raw || !*raw;
	if (auto fault = wan_address_fault(*local, kHostMask, lan)) {
		kr_loginfo("pppd", "IPLOCAL %s refused (%s): link-up ignored\n", local->c_str(),
		           fault->c_str());
		return false;
	}
	return true;
}

std::optional<std::string> usable_peer(const std::vector<Ipv4Net>& lan)
{
	auto peer = env_address("IPREMOTE");
	if (peer && !is_wan_gateway(*peer, lan)) {
		kr_loginfo("pppd", "IPREMOTE %s refused: not a unicast address outside the LAN\n",
		           peer->c_str());
		return std::nullopt;
	}
	return peer;
}

void store_peer(const std::string& proto, const std::string& ifname, const std::string& peer)
{
	nvram_set("wan_gateway", peer);
	if (proto != "pptp")
		return;
	eval_va("route", "del", "default");
	route_add(ifname.c_str(), 0, "0.0.0.0", peer.c_str(), "0.0.0.0");
}

std::string dns_list()
{
	std::string list;
	for (const char* name : {"DNS1", "DNS2"}) {
		auto dns = env_address(name);
		if (dns && is_wan_dns(*dns))
			strspcattach(list, *dns);
		else if (dns)
			kr_loginfo("pppd", "%s %s refused: not a unicast address\n", name, dns->c_str());
	}
	return list;
}

void store_peer_names()
{
	if (auto ac = env_peer_text("AC_NAME"))
		nvram_set("ppp_get_ac", *ac);
	if (auto srv = env_peer_text("SRV_NAME"))
		nvram_set("ppp_get_srv", *srv);
	if (auto mtu = getenv_nospace("MTU"); mtu && is_decimal(*mtu, 5))
		nvram_set("wan_run_mtu", *mtu);
}

// The L2TP carrier's own uplink becomes the default route again.
void restore_l2tp_carrier()
{
	std::string port = nvram_safe_get("wan_ifname"), buf = nvram_safe_get("wan_gateway_buf");
	std::string server = nvram_safe_get("l2tp_server_ip");
	nvram_set("wan_get_dns", "");
	dns_to_resolv();
	route_del(port.c_str(), 0, server.c_str(), buf.c_str(), kHostMask);
	nvram_set("wan_gateway", buf);
	route_add(port.c_str(), 0, "0.0.0.0", buf.c_str(), "0.0.0.0");
}

void restore_pptp_carrier()
{
	std::string buf = nvram_safe_get("wan_gateway_buf"), ifname = nvram_safe_get("pptp_ifname");
	eval_va("route", "del", "default");
	nvram_set("wan_gateway", buf);
	if (is_ipv4(buf))
		eval_va("route", "add", "default", "gw", buf);
	if (is_ifname(ifname))
		eval_va("iptables", "-t", "nat", "-A", "POSTROUTING", "-o", ifname, "-j", "MASQUERADE");
}

// A counter as a 64-bit number; 0 when it is no decimal number.
long long counter(const std::string& text)
{
	if (!is_decimal(text, 19))
		return 0;
	errno = 0;
	long long n = std::strtoll(text.c_str(), nullptr, 10);
	return errno ? 0 : n;
}

void add_counter(const char* key, const char* env)
{
	long long total = counter(nvram_safe_get(key));
	long long bytes = counter(getenv_nospace(env).value_or("0"));
	long long sum = 0;
	if (__builtin_add_overflow(total, bytes, &sum))
		sum = total;
	nvram_set(key, strprintf("%lld", sum));
}

void add_traffic()
{
	add_counter("ppp_byte_in", "BYTES_RCVD");
	add_counter("ppp_byte_out", "BYTES_SENT");
	long long now = static_cast<long long>(time(nullptr));
	nvram_set("ppp_byte_stamp", strprintf("%lld", now > kUnsetClock ? now : 0LL));
	nvram_async_commit();
}

void restart_listener()
{
	stop_daemon("listen", "activity listener", false);
	std::string lan = nvram_safe_get("lan_ifname");
	if (is_ifname(lan))
		launch_daemon_va("listen", lan);
}

} // namespace

int main_ipup(int argc, char** argv)
{
	std::string ifname = getenv_nospace("IFNAME").value_or("");
	std::string arg1 = argc > 1 && argv[1] ? argv[1] : "";
	if (arg1 == "wwan0" && argc > 2 && argv[2] && std::string(argv[2]) == "fastpath") {
		wan_done("wwan0");
		return 0;
	}
	if (!ifname.empty() && !is_ifname(ifname)) {
		kr_loginfo("pppd", "IFNAME %s is no interface name: link-up ignored\n",
		           escape_controls(ifname).c_str());
		return -1;
	}
	auto lan = lan_subnets();
	auto local = env_address("IPLOCAL");
	if (!usable_local(local, lan))
		return -1;
	auto peer = usable_peer(lan);
	stop_daemon("listen", "activity listener", false);
	nvram_set("wan_iface", ifname);
	if (check_action())
		return -1;
	prepare_ppp_dir(false);
	if (int err = append_link_file(arg1); err != 0)
		return err;
	std::string proto = nvram_safe_get("wan_proto");
	nvram_set("pppd_pppifname", ifname);
	if (is_pppoe_type(proto))
		nvram_set("pppoe_ifname", ifname);
	if (local)
		store_local_address(proto, ifname, *local);
	if (peer)
		store_peer(proto, ifname, *peer);
	nvram_set("wan_get_dns", dns_list());
	store_peer_names();
	wan_done(ifname.c_str());
	return 0;
}

int main_ipdown(int, char**)
{
	if (check_action())
		return -1;
	run_custom_scripts(".ipdown");
	led_control(4, 1);
	stop_ddns();
	stop_ntpc();
	unlink("/tmp/ppp/link");
	std::string proto = nvram_safe_get("wan_proto");
	if (proto == "l2tp")
		restore_l2tp_carrier();
	else if (proto == "pptp")
		restore_pptp_carrier();
	nvram_set("pppoe_ifname", "");
	nvram_set("pppd_pppifname", "");
	if (nvram_match("ppp_traffic", "1"))
		add_traffic();
	if (nvram_match("ppp_demand", "1") &&
	    (proto == "pptp" || proto == "l2tp" || proto == "pppoe_dual" || proto == "pppoe"))
		restart_listener();
	return 1;
}
