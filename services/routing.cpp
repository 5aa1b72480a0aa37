// services/routing.cpp: dynamic routing. The routing manager zebra with ospfd, ospf6d, bgpd and
// ripd under the supervisor watchfrr, chosen by the words of `wk_mode`; their files generated
// from the settings or taken whole from the user's stored text; the mesh daemon olsrd.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "boot/boot.h"
#include "core/core.h"
#include "platform/net/net.h"
#include "platform/net/wireless_query.h"
#include "platform/router/board.h"
#include "platform/store/nvram.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/system/text.h"
#include "services/services.h"

namespace {

constexpr const char* kTag = "zebra";
constexpr const char* kZebraConf = "/tmp/zebra.conf";
constexpr const char* kOspfdConf = "/tmp/ospfd.conf";
constexpr const char* kOspf6dConf = "/tmp/ospf6d.conf";
constexpr const char* kBgpdConf = "/tmp/bgpd.conf";
constexpr const char* kRipdConf = "/tmp/ripd.conf";
constexpr const char* kOlsrdConf = "/tmp/olsrd.conf";
constexpr const char* kZebraLogLine = "log file /var/log/zebra.log";

// The daemons a stop ends, in this order; the same names (but watchfrr) are those whose files
// the write-memory step stores.
constexpr const char* kStopOrder[] = {"watchfrr", "zebra", "ripd", "ospfd", "ospf6d", "bgpd"};
constexpr const char* kStoredFiles[] = {"zebra", "ospfd", "ospf6d", "bgpd", "ripd"};

// Public resolvers the mesh gateway plugin pings to see whether the uplink works.
constexpr const char* kGatewayPings[] = {"1.1.1.1", "8.8.8.8", "9.9.9.9"};

// One line per field of an olsrd_interfaces entry after the interface name.
constexpr const char* kOlsrInterfaceKeys[] = {"HelloInterval",  "HelloValidityTime", "TcInterval",
                                              "TcValidityTime", "MidInterval",       "MidValidityTime",
                                              "HnaInterval",    "HnaValidityTime"};

bool set_address(const std::string& a) { return !a.empty() && a != "0.0.0.0"; }

// A value that goes into one line of a daemon file: no line break, or it is left out and logged.
std::string line_value(const char* key)
{
	std::string v = nvram_safe_get(key);
	if (is_single_line(v))
		return v;
	kr_loginfo(kTag, "%s holds a line break, left out\n", key);
	return "";
}

// An interface name for a daemon file; "" (left out, logged) when it is not one.
std::string ifname_value(const std::string& name, const char* what)
{
	if (name.empty() || is_ifname(name))
		return name;
	kr_loginfo(kTag, "%s '%s' is not an interface name, left out\n", what, escape_controls(name).c_str());
	return "";
}

std::string address_value(const std::string& a) { return is_dotted_quad(a) ? a : std::string(); }

bool is_number(const std::string& s)
{
	return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// The bridges the kernel has now.
std::vector<std::string> bridge_interfaces()
{
	std::vector<std::string> out;
	for (auto& w : words(getIfLists()))
		if (isbridge(w))
			out.push_back(w);
	return out;
}

bool all_dynamic_routing_off()
{
	return nvram_match("dr_lan_tx", "0") && nvram_match("dr_lan_rx", "0") &&
	       nvram_match("dr_wan_tx", "0") && nvram_match("dr_wan_rx", "0");
}

// Opens one of the daemon files, reporting a failure with the file's name as perror does.
FilePtr open_conf(const char* path)
{
	FilePtr f = open_private(path, 0644);
	if (!f)
		perror(path);
	return f;
}

// The routing manager's file, written before each daemon's own: the custom text, after the log
// line when logging is asked for and the text does not already hold it (it does once the files
// were stored back by the write-memory step).
int write_zebra_conf()
{
	FilePtr f = open_conf(kZebraConf);
	if (!f)
		return errno ? errno : EIO;
	std::string text = nvram_safe_get("zebra_conf");
	if (nvram_match("zebra_copt", "1") && nvram_match("zebra_log", "1") &&
	    text.find(kZebraLogLine) == std::string::npos)
		fprintf(f.get(), "%s\n", kZebraLogLine);
	fputs(text.c_str(), f.get());
	return close_file(std::move(f)) == 0 ? 0 : EIO;
}

int write_custom(const char* path, const char* key)
{
	FilePtr f = open_conf(path);
	if (!f)
		return errno ? errno : EIO;
	fputs(nvram_safe_get(key).c_str(), f.get());
	return close_file(std::move(f)) == 0 ? 0 : EIO;
}

// --- OSPF -------------------------------------------------------------------------------------

struct Net {
	std::string addr, mask;
};

// The interfaces OSPF may speak on: every interface, then the PPP links and the tunnels.
std::vector<std::string> ospf_interfaces()
{
	std::string list = getIfLists() + " " + getIfList("ppp") + " " + getIfList("tun");
	return words(list);
}

void ospf_interface_lines(FILE* f, const std::vector<std::string>& links,
                          const std::vector<std::string>& bridges, const std::string& wan_face)
{
	std::string wan_ip = nvram_safe_get("wan_ipaddr");
	for (const auto& w : links) {
		if (w == "etherip0" || !is_ifname(w))
			continue;
		if (nvram_prefix_get("bridged", w) == "0" && set_address(nvram_prefix_get("ipaddr", w)))
			fprintf(f, "interface %s\n", w.c_str());
		else if (w == wan_face && set_address(wan_ip))
			fprintf(f, "interface %s\n", w.c_str());
	}
	for (const auto& w : bridges) {
		if (w == "br0") {
			if (set_address(nvram_safe_get("lan_ipaddr")))
				fputs("interface br0\n", f);
		} else if (set_address(nvram_prefix_get("ipaddr", w)) ||
		           (w == wan_face && set_address(wan_ip))) {
			fprintf(f, "interface %s\n", w.c_str());
		}
	}
}

void ospf_network_line(FILE* f, const Net& n)
{
	if (!set_address(n.addr) || !is_dotted_quad(n.addr))
		return;
	fprintf(f, " network %s/%d area 0.0.0.0\n", n.addr.c_str(), getmask(n.mask));
}

void ospf_network_lines(FILE* f, const std::vector<std::string>& links,
                        const std::vector<std::string>& bridges, const std::string& wan_face)
{
	Net wan{nvram_safe_get("wan_ipaddr"), nvram_safe_get("wan_netmask")};
	for (const auto& w : links) {
		if (w == wan_face)
			ospf_network_line(f, wan);
		else if (nvram_prefix_get("bridged", w) == "0")
			ospf_network_line(f, {nvram_prefix_get("ipaddr", w), nvram_prefix_get("netmask", w)});
	}
	for (const auto& w : bridges) {
		if (wan_face != "br0" && w == wan_face)
			ospf_network_line(f, wan);
		else if (w == "br0")
			ospf_network_line(f, {nvram_safe_get("lan_ipaddr"), nvram_safe_get("lan_netmask")});
		else
			ospf_network_line(f, {nvram_prefix_get("ipaddr", w), nvram_prefix_get("netmask", w)});
	}
}

void write_generated_ospfd(FILE* f)
{
	std::string wan_face = safe_get_wan_face();
	auto links = ospf_interfaces();
	auto bridges = bridge_interfaces();
	ospf_interface_lines(f, links, bridges, wan_face);
	fputs("router ospf\n passive-interface lo\n passive-interface br0:0\n", f);
	fprintf(f, " ospf router-id %s\n", address_value(nvram_safe_get("lan_ipaddr")).c_str());
	fputs(" redistribute kernel metric-type 1\n redistribute connected metric-type 1\n"
	      " redistribute static metric-type 1\n",
	      f);
	ospf_network_lines(f, links, bridges, wan_face);
	fputs(nvram_match("ospfd_default_route", "1") ? " default-information originate\n"
	                                              : " no default-information originate\n",
	      f);
	if (std::string name = line_value("router_name"); !name.empty())
		fprintf(f, "hostname %s\n", name.c_str());
	if (nvram_match("zebra_log", "1"))
		fputs("!\nlog file /var/log/ospf.log\n", f);
	fputs("!\nline vty\n!\n", f);
}

// --- IPv6 OSPF, BGP, RIP ----------------------------------------------------------------------

void ospf6_radio_lines(FILE* f, int r)
{
	if (nvram_nmatch("1", "wlan%d_br1_enable", r))
		fputs("!\n! 'Subnet' WDS bridge\ninterface br1\n", f);
	if (nvram_nmatch("ap", "wlan%d_mode", r)) {
		for (int k = 1; k <= 10; k++) {
			if (!nvram_nmatch("1", "wlan%d_wds%d_enable", r, k))
				continue;
			std::string desc = nvram_nget("wlan%d_wds%d_desc", r, k);
			std::string ifname =
			        ifname_value(nvram_nget("wlan%d_wds%d_if", r, k), "WDS interface");
			std::string cost = nvram_nget("wlan%d_wds%d_ospf", r, k);
			fprintf(f, "!\n! WDS: %s\n", is_single_line(desc) ? desc.c_str() : "");
			fprintf(f, "interface %s\n", ifname.c_str());
			if (atoi(cost.c_str()) > 0)
				fprintf(f, " ip ospf cost %d\n", atoi(cost.c_str()));
		}
	}
	fputs("!\n", f);
}

void write_generated_ospf6d(FILE* f)
{
	fputs("!\n!\n!\n!\n", f);
	fprintf(f, "interface %s\n!\n", ifname_value(nvram_safe_get("lan_ifname"), "lan_ifname").c_str());
	if (std::string wan = ifname_value(safe_get_wan_face(), "WAN interface"); !wan.empty())
		fprintf(f, "interface %s\n", wan.c_str());
	for (int r = 0; r < getdevicecount(); r++)
		ospf6_radio_lines(f, r);
	fputs("router ospf6\n redistribute kernel\n redistribute connected\n redistribute static\n", f);
	for (int k = 1; k <= 10; k++) {
		if (nvram_ngeti("wl_wds%d_ospf", k) >= 0)
			continue;
		std::string ifname = ifname_value(nvram_nget("wl_wds%d_if", k), "WDS interface");
		if (!ifname.empty())
			fprintf(f, " passive-interface %s\n", ifname.c_str());
	}
	if (nvram_match("zebra_log", "1"))
		fputs("!\nlog file /var/log/ospf6.log\n", f);
	fputs("!\nline vty\n!\n", f);
}

// BGP needs the router's own AS number: without one there is no file to write.
bool bgp_as_valid()
{
	if (is_number(nvram_safe_get("routing_bgp_as")))
		return true;
	kr_loginfo(kTag, "routing_bgp_as is not an AS number, bgpd is left out\n");
	fputs("routing_bgp_as is not an AS number, bgpd is left out\n", stderr);
	return false;
}

void write_generated_bgpd(FILE* f)
{
	std::string as = nvram_safe_get("routing_bgp_as");
	std::string lan = ifname_value(nvram_safe_get("lan_ifname"), "lan_ifname");
	std::string wan = ifname_value(safe_get_wan_face(), "WAN interface");
	fprintf(f, "router bgp %s\n", as.c_str());
	fprintf(f, "  network %s/%d\n", address_value(nvram_safe_get("lan_ipaddr")).c_str(),
	        getmask(nvram_safe_get("lan_netmask")));
	std::string wan_ip = get_wan_ipaddr();
	if (!wan.empty() && wan_ip != "0.0.0.0" && is_dotted_quad(wan_ip))
		fprintf(f, "  network %s/%d\n", wan_ip.c_str(), getmask(nvram_safe_get("wan_netmask")));
	fprintf(f, "neighbor %s local-as %s\n", lan.c_str(), as.c_str());
	if (!wan.empty())
		fprintf(f, "neighbor %s local-as %s\n", wan.c_str(), as.c_str());
	std::string peer = nvram_safe_get("routing_bgp_neighbor_ip");
	std::string peer_as = nvram_safe_get("routing_bgp_neighbor_as");
	if (is_dotted_quad(peer) && is_number(peer_as))
		fprintf(f, "neighbor %s remote-as %s\n", peer.c_str(), peer_as.c_str());
	else
		kr_loginfo(kTag, "the BGP neighbour's address or AS number is not valid, left out\n");
	fputs("access-list all permit any\n", f);
}

// A RIP version setting: "0" is off; anything else is the version text, which must be a number.
std::string rip_version(const char* key)
{
	std::string v = nvram_safe_get(key);
	return is_number(v) ? v : std::string("0");
}

void rip_side(FILE* f, const std::string& ifname, const char* tx, const char* rx, bool name_line)
{
	if (name_line)
		fprintf(f, "interface %s\n", ifname.c_str());
	if (std::string v = rip_version(tx); v != "0")
		fprintf(f, "  ip rip send version %s\n", v.c_str());
	if (std::string v = rip_version(rx); v != "0")
		fprintf(f, "  ip rip receive version %s\n", v.c_str());
}

void rip_filters(FILE* f, const std::string& ifname, const char* tx, const char* rx)
{
	if (rip_version(tx) == "0")
		fprintf(f, "  distribute-list private out %s\n", ifname.c_str());
	if (rip_version(rx) == "0")
		fprintf(f, "  distribute-list private in  %s\n", ifname.c_str());
}

void write_generated_ripd(FILE* f)
{
	std::string lan = ifname_value(nvram_safe_get("lan_ifname"), "lan_ifname");
	std::string wan = ifname_value(safe_get_wan_face(), "WAN interface");
	fprintf(f, "router rip\n  network %s\n", lan.c_str());
	if (!wan.empty())
		fprintf(f, "  network %s\n", wan.c_str());
	fputs("redistribute connected\n", f);
	rip_side(f, lan, "dr_lan_tx", "dr_lan_rx", true);
	rip_side(f, wan, "dr_wan_tx", "dr_wan_rx", !wan.empty());
	fputs("router rip\n", f);
	rip_filters(f, lan, "dr_lan_tx", "dr_lan_rx");
	if (!wan.empty())
		rip_filters(f, wan, "dr_wan_tx", "dr_wan_rx");
	fputs("access-list private deny any\n", f);
}

// The routing manager's file, then the daemon's own: the custom text when `<d>_copt` is 1, else
// the generated one. 0 on success, the error number of the failed open otherwise.
int write_daemon_conf(const char* path, const char* copt, const char* conf, void (*generate)(FILE*))
{
	if (int err = write_zebra_conf())
		return err;
	if (nvram_match(copt, "1"))
		return write_custom(path, conf);
	FilePtr f = open_conf(path);
	if (!f)
		return errno ? errno : EIO;
	generate(f.get());
	return close_file(std::move(f)) == 0 ? 0 : EIO;
}

// --- olsrd ------------------------------------------------------------------------------------

// The LAN's network as the mesh daemon takes it: a /24 of the LAN address.
std::string olsr_network()
{
	std::string lan = nvram_safe_get("lan_ipaddr");
	if (!is_dotted_quad(lan))
		return "";
	return lan.substr(0, lan.rfind('.')) + ".0";
}

// A value of the mesh daemon's file: one word, or it is left out (logged).
std::string olsr_value(const char* key)
{
	std::string v = nvram_safe_get(key);
	if (v.empty() || is_plain_word(v))
		return v;
	kr_loginfo("olsrd", "%s is not a plain value, left out\n", key);
	return "";
}

void olsr_smart_gateway(FILE* f)
{
	if (!nvram_matchi("olsrd_smartgw", 1)) {
		fputs("SmartGateway no\n", f);
		return;
	}
	nvram_seti("ipv6_enable", 1);
	start_ipv6();
	fputs("RtTable auto\nRtTableDefault auto\nRtTableTunnel auto\nRtTablePriority auto\n"
	      "RtTableDefaultOlsrPriority auto\nRtTableTunnelPriority auto\n"
	      "RtTableDefaultPriority auto\nSmartGateway yes\nSmartGatewayAllowNAT yes\n"
	      "SmartGatewayUplink \"both\"\nSmartGatewayUplinkNAT yes\nSmartGatewaySpeed 128 1024\n",
	      f);
}

// One Interface block per olsrd_interfaces entry: the name and its nine values. An entry that
// lacks a field, or holds one that is not a plain value, is left out whole.
void olsr_interfaces(FILE* f)
{
	for (const auto& entry : words(nvram_safe_get("olsrd_interfaces"))) {
		std::vector<std::string> fields;
		for (int i = 0; i < 10; i++)
			if (auto v = getentrybyidx(entry, i); v && is_plain_word(*v))
				fields.push_back(*v);
		if (fields.size() != 10 || !is_ifname(fields[0])) {
			kr_loginfo("olsrd", "olsrd_interfaces entry '%s' is incomplete, left out\n",
			           escape_controls(entry).c_str());
			continue;
		}
		fprintf(f, "Interface \"%s\"\n{\n", fields[0].c_str());
		for (int i = 0; i < 8; i++)
			fprintf(f, "\t%s\t%s\n", kOlsrInterfaceKeys[i], fields[i + 1].c_str());
		fprintf(f, "\tLinkQualityMult\tdefault\t%s\n}\n", fields[9].c_str());
	}
}

void write_generated_olsrd(FILE* f, const std::string& net)
{
	fputs("DebugLevel\t0\nIpVersion\t4\nAllowNoInt\tyes\n", f);
	fprintf(f, "Pollrate\t%s\n", olsr_value("olsrd_pollsize").c_str());
	fprintf(f, "TcRedundancy\t%s\n", olsr_value("olsrd_redundancy").c_str());
	fprintf(f, "MprCoverage\t%s\n", olsr_value("olsrd_coverage").c_str());
	fprintf(f, "MainIp %s\n", address_value(nvram_safe_get("lan_ipaddr")).c_str());
	olsr_smart_gateway(f);
	fprintf(f, "LinkQualityFishEye\t%s\n", olsr_value("olsrd_lqfisheye").c_str());
	fprintf(f, "LinkQualityAging\t%s\n", olsr_value("olsrd_lqaging").c_str());
	fputs("LinkQualityAlgorithm    \"etx_ff\"\n", f);
	bool hysteresis = nvram_matchi("olsrd_hysteresis", 1);
	fprintf(f, "UseHysteresis\t%s\n", hysteresis ? "yes" : "no");
	fprintf(f, "LinkQualityLevel\t%s\n", hysteresis ? "0" : olsr_value("olsrd_lqlevel").c_str());
	fputs("LoadPlugin \"olsrd_dyn_gw.so\"\n{\n", f);
	for (const char* a : kGatewayPings)
		fprintf(f, "\tPlParam \"ping\"\t\"%s\"", a);
	fputs("\n}\n", f);
	fputs("LoadPlugin \"olsrd_httpinfo.so\"\n{\n\tPlParam \"port\"\t\"8080\"\n"
	      "\tPlParam \"Host\"\t\"127.0.0.1\"\n",
	      f);
	fprintf(f, "\tPlParam \"Net\"\t\"%s 255.255.255.0\"\n}\n", net.c_str());
	fprintf(f, "IpcConnect\n{\n\tMaxConnections\t1\n\tHost\t127.0.0.1\n\tNet\t%s 255.255.255.0\n}\n",
	        net.c_str());
	olsr_interfaces(f);
	// The announced networks are one block; a brace in them would end it early.
	std::string hna = nvram_safe_get("olsrd_hna");
	if (hna.find_first_of("{}") != std::string::npos) {
		kr_loginfo("olsrd", "olsrd_hna holds a brace, left out\n");
		hna.clear();
	}
	if (!hna.empty())
		fprintf(f, "Hna4{\n%s\n}\n", hna.c_str());
}

} // namespace

int write_ospfd_conf()
{
	if (int err = write_zebra_conf())
		return err;
	if (nvram_match("ospfd_copt", "1"))
		return write_custom(kOspfdConf, "ospfd_conf");
	FilePtr f = open_conf(kOspfdConf);
	if (!f)
		return errno ? errno : EIO;
	write_generated_ospfd(f.get());
	return close_file(std::move(f)) == 0 ? 0 : EIO;
}

int start_zebra()
{
	std::string cmd = "watchfrr -d -s '%s -d' -k 'killall %s' -r '%s -d' zebra";
	bool ospf = false, ospf6 = false, bgp = false, rip = false;
	bool dynamic = !all_dynamic_routing_off() || nvram_match("zebra_copt", "1");
	for (const auto& w : words(nvram_safe_get("wk_mode"))) {
		if (w == "ospf" && !ospf && write_ospfd_conf() == 0) {
			cmd += " ospfd";
			ospf = true;
		} else if (w == "ospf6" && !ospf6 &&
		           write_daemon_conf(kOspf6dConf, "ospf6d_copt", "ospf6d_conf",
		                             write_generated_ospf6d) == 0) {
			cmd += " ospf6d";
			ospf6 = true;
		} else if (w == "bgp" && !bgp && dynamic && bgp_as_valid() &&
		           write_daemon_conf(kBgpdConf, "bgpd_copt", "bgpd_conf", write_generated_bgpd) ==
		                   0) {
			cmd += " bgpd";
			bgp = true;
		} else if (w == "router" && !rip) {
			if (!dynamic) {
				fputs("zebra disabled.\n", stderr);
				continue;
			}
			if (write_daemon_conf(kRipdConf, "ripd_copt", "ripd_conf", write_generated_ripd) ==
			    0) {
				cmd += " ripd";
				rip = true;
			}
		}
	}
	if (!ospf && !ospf6 && !bgp && !rip)
		return 0;
	launch_daemon_va("zebra", "-d");
	if (ospf)
		launch_daemon_va("ospfd", "-d");
	if (ospf6)
		launch_daemon_va("ospf6d", "-d");
	if (bgp)
		launch_daemon_va("bgpd", "-d");
	if (rip)
		launch_daemon_va("ripd", "-d");
	kr_loginfo(kTag, "(%s) successfully initiated\n", cmd.c_str());
	kr_system(cmd);
	return 0;
}

int stop_zebra()
{
	for (const char* name : kStopOrder)
		stop_daemon(name, "daemon", false);
	return 0;
}

int start_quagga_writememory()
{
	for (const char* d : kStoredFiles) {
		std::string path = std::string("/tmp/") + d + ".conf";
		std::string copt = std::string(d) + "_copt", conf = std::string(d) + "_conf";
		if (auto text = read_file(path.c_str())) {
			nvram_set(copt, "1");
			nvram_set(conf, *text);
		} else {
			nvram_set(copt, "0");
			nvram_unset(conf);
		}
	}
	nvram_async_commit();
	return 0;
}

int start_olsrd()
{
	if (!nvram_match("wk_mode", "olsr"))
		return 0;
	stop_olsrd();
	insmod("ipip");
	std::string net = olsr_network();
	FilePtr f = open_conf(kOlsrdConf);
	if (!f)
		return -1;
	if (std::string own = nvram_safe_get("olsrd_conf"); !own.empty())
		fputs(own.c_str(), f.get());
	else
		write_generated_olsrd(f.get(), net);
	if (close_file(std::move(f)) != 0) {
		perror(kOlsrdConf);
		return -1;
	}
	launch_daemon_va("olsrd");
	return 0;
}

int stop_olsrd()
{
	stop_daemon("olsrd", "daemon", false);
	return 0;
}
