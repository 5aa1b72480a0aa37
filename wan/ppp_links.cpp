// wan/ppp_links.cpp: the L2TP link, the PPPoE link over an addressed port ("pppoe_dual"), the
// stops of every PPP link, the redial daemon, the forced dial of a demand link and the PPPoE
// relay.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "boot/boot.h"
#include "core/core.h"
#include "platform/router/board.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/router/names.h"
#include "platform/net/net.h"
#include "platform/store/nvram.h"
#include "platform/system/proc.h"
#include "platform/router/resolv.h"
#include "platform/system/symlink.h"
#include "platform/system/text.h"
#include "platform/net/wireless_query.h"
#include "wan/checks.h"
#include "wan/ppp.h"
#include "wan/wan.h"

namespace {

constexpr const char* kPppDir = "/tmp/ppp";
// Every PPP link type shares this one file: append_link_file adds to it, and each stop function
// for a PPP link removes it whichever link wrote it.
constexpr const char* kLinkFile = "/tmp/ppp/link";
// The target of the ip-up, ip-down and redial links.
constexpr const char* kHookProgram = "/sbin/rc";
constexpr const char* kRedial = "/tmp/ppp/redial";
constexpr const char* kL2tpControl = "/var/run/xl2tpd/l2tp-control";
constexpr const char* kXl2tpdConf = "/tmp/xl2tpd/xl2tpd.conf";
constexpr const char* kL2tpOptions = "/tmp/ppp/options.l2tp";
constexpr const char* kHostMask = "255.255.255.255";
constexpr const char* kL2tpModules = "ipv6 udp_tunnel ip6_udp_tunnel l2tp_core l2tp_netlink l2tp_ppp";
constexpr const char* kPppLeftovers[] = {"/tmp/ppp/log", "/tmp/ppp/connect-log", "/tmp/ppp/set-pppoepid"};
constexpr const char* kPppoeOptions = "/tmp/ppp/options.pppoe";
constexpr int kDefaultRedialPeriod = 30;

// Whatever does not match "0" gives "yes", so each xl2tpd switch is on until it is set to 0.
std::string yes_no(const char* key) { return nvram_match(key, "0") ? "no" : "yes"; }

// A value of an xl2tpd.conf line: one line, and no ']' that could close a section header.
bool l2tp_text_ok(const char* what, const std::string& v)
{
	// Control characters go first, newlines among them; ppp_text_ok logs that refusal itself.
	if (!ppp_text_ok(what, v))
		return false;
	if (v.find(']') == std::string::npos)
		return true;
	kr_loginfo("xl2tpd", "the L2TP %s holds ']': no link\n", what);
	return false;
}

// Dials the L2TP tunnel named by l2tp_server_name through xl2tpd's control pipe.
void dial_l2tp()
{
	std::string name = nvram_safe_get("l2tp_server_name");
	if (!l2tp_text_ok("server name", name))
		return;
	// "c" is xl2tpd's connect command and takes the name of a [lac] section, so this name must be
	// the one xl2tpd_conf wrote. The daemon has to be running, as it serves the pipe.
	if (write_fifo(kL2tpControl, "c " + name) != 0)
		perror(kL2tpControl);
}

// The values go in unquoted, so write_l2tp_files checks name, user and address before calling
// this. The section is named after l2tp_server_name for dial_l2tp, while lns takes the resolved
// address.
std::string xl2tpd_conf(const std::string& user)
{
	return strprintf("[global]\nport = 1701\ndebug avp = no\ndebug network = no\ndebug packet = no\n"
	                 "debug state = no\ndebug tunnel = no\n[lac %s]\nlns = %s\nrequire chap = %s\n"
	                 "refuse pap = %s\nredial = yes\nredial timeout = 15\nrequire authentication = %s\n"
	                 "name = %s\npppoptfile = /tmp/ppp/options.l2tp\nlength bit = yes\n",
	                 nvram_safe_get("l2tp_server_name").c_str(), nvram_safe_get("l2tp_server_ip").c_str(),
	                 yes_no("l2tp_req_chap").c_str(), yes_no("l2tp_ref_pap").c_str(),
	                 yes_no("l2tp_req_auth").c_str(), user.c_str());
}

std::string l2tp_options(const std::string& user, bool demand)
{
	std::string o;
	// One MTU serves both directions; at 0 or below both lines are left out and pppd keeps its
	// defaults.
	if (int mtu = nvram_geti("wan_mtu"); nvram_match("mtu_enable", "1") && mtu > 0)
		o += strprintf("mtu %d\nmru %d\n", mtu, mtu);
	o += "defaultroute\nusepeerdns\nuser " + ppp_word(user) + "\n";
	// The idle time is stored in minutes and written in seconds: a ppp_idletime of 5 gives "idle
	// 300".
	if (demand)
		o += strprintf("idle %d\nipcp-accept-remote\nipcp-accept-local\nnoipdefault\nconnect true\n"
		               "ktune\n",
		               ppp_idle_seconds());
	o += "default-asyncmap\ncrtscts\nnopcomp\nrefuse-eap\nnoaccomp\n";
	// MPPE takes its keys from the MS-CHAP exchange, so requiring encryption also requires MS-CHAP
	// v2.
	o += nvram_match("l2tp_encrypt", "0") ? "nomppe\nnoccp\n"
	                                      : "mppe required,stateless\nrequire-mschap-v2\n";
	o += "novj\nnobsdcomp\nnodeflate\nlcp-echo-failure 12\nlcp-echo-interval 30\nlcp-echo-adaptive\n"
	     "lock\nnoauth\n";
	if (nvram_match("ipv6_enable", "1"))
		o += "+ipv6\n";
	return o;
}

// xl2tpd.conf, options.l2tp and the secrets; false (after perror) when one cannot be written.
bool write_l2tp_files()
{
	std::string user = ppp_user(), password = ppp_password();
	// All checks come before the first write, so a refused value leaves the files of the previous
	// start untouched.
	if (!l2tp_text_ok("server name", nvram_safe_get("l2tp_server_name")) || !l2tp_text_ok("user", user) ||
	    !ppp_text_ok("password", password))
		return false;
	if (!is_ipv4(nvram_safe_get("l2tp_server_ip"))) {
		kr_loginfo("xl2tpd", "the L2TP server address is no IPv4 address: no link\n");
		return false;
	}
	bool demand = ppp_on_demand();
	if (write_file_mode(kXl2tpdConf, xl2tpd_conf(user), 0600) != 0) {
		perror(kXl2tpdConf);
		return false;
	}
	if (write_file_mode(kL2tpOptions, l2tp_options(user, demand), 0600) != 0) {
		perror(kL2tpOptions);
		return false;
	}
	// A demand link is dialled by traffic or by start_force_to_dial; only a permanent one gets the
	// redial daemon.
	if (!demand)
		start_redial();
	return write_ppp_secrets(user, password) == 0;
}

// Done on a first start only. A redial skips it and relies on the modules, links and files left by
// that start.
bool prepare_l2tp()
{
	start_pppmodules();
	insmod(kL2tpModules);
	for (const char* dir : {"/var/run/xl2tpd", "/tmp/xl2tpd"})
		ensure_dir(dir, 0755);
	if (prepare_ppp_dir(true) != 0)
		return false;
	// Text written to connect-errors is discarded, so the file cannot grow.
	ensure_symlink("/tmp/ppp/connect-errors", "/dev/null");
	if (!write_l2tp_files())
		return false;
	// A failure here is reported but does not stop the link.
	if (writeprocsysnet("ipv4/ip_forward", "1") != 0)
		perror("/proc/sys/net/ipv4/ip_forward");
	return true;
}

// A tunnel's stop: the host route to its server on the WAN port (the mask is the host's:
// without one the route would read as the default route), the link file, pppd, the tunnel's
// daemon and the demand listener.
void stop_tunnel(const std::string& proto, const char* daemon, const char* listener)
{
	// proto is also the prefix of the nvram key: "l2tp" reads l2tp_server_ip, the address
	// static_tunnel_carrier stored.
	std::string ifname = nvram_safe_get("wan_ifname"), server = nvram_safe_get(proto + "_server_ip");
	if (is_ipv4(server))
		route_del(ifname.c_str(), 0, server.c_str(), nullptr, kHostMask);
	unlink(kLinkFile);
	stop_daemon("pppd", "daemon", false);
	stop_daemon(daemon, "daemon", false);
	stop_daemon("listen", listener, false);
}

} // namespace

// Adds or removes a host route through the gateway for each DNS server in use. A removal must get
// the same port and gateway as the add to match its routes; entries that are not IPv4 are skipped
// both times.
void dns_host_routes(bool add, const std::string& port, const std::string& gateway)
{
	for (const auto& dns : get_dns_list(DnsList::in_use)) {
		if (!is_ipv4(dns))
			continue;
		if (add)
			route_add(port.c_str(), 0, dns.c_str(), gateway.c_str(), kHostMask);
		else
			route_del(port.c_str(), 0, dns.c_str(), gateway.c_str(), kHostMask);
	}
}

void static_tunnel_carrier(const std::string& port, const std::string& proto)
{
	std::string ip = nvram_safe_get("wan_ipaddr"), mask = nvram_safe_get("wan_netmask");
	std::string gw = nvram_safe_get(proto + "_wan_gateway");
	ifconfig(port.c_str(), IFUP, ip.c_str(), mask.c_str());
	// The resolver file must name the DNS servers before the lookup below uses it.
	dns_to_resolv();
	std::string server = resolve_over_carrier(port, gw, nvram_safe_get(proto + "_server_name"));
	// Kept for later steps: xl2tpd_conf writes it as lns, and stop_tunnel uses it to find the host
	// route.
	nvram_set(proto + "_server_ip", server);
	if (gw != "0.0.0.0")
		route_add(port.c_str(), 0, server.c_str(), gw.c_str(), kHostMask);
}

// Looks the name up over the carrier port before the tunnel exists. The DNS host routes and a
// default route are there only for the lookup and are removed in reverse order, which leaves the
// default route free for the PPP link.
std::string resolve_over_carrier(const std::string& port, const std::string& gw, const std::string& name)
{
	dns_host_routes(true, port, gw);
	route_add(port.c_str(), 0, "0.0.0.0", gw.c_str(), "0.0.0.0");
	std::string ip = getIPFromName(name);
	route_del(port.c_str(), 0, "0.0.0.0", gw.c_str(), "0.0.0.0");
	dns_host_routes(false, port, gw);
	return ip;
}

// Used for a demand L2TP link that is not told to dial at once; stop_tunnel ends the process.
void start_listen()
{
	std::string lan = nvram_safe_get("lan_ifname");
	if (is_ifname(lan))
		eval_va("listen", lan);
}

void remove_vdsl_vlans(const std::string& port)
{
	// A port such as "vlan2" is mapped to eth0, giving eth0.0008 and eth0.0007; "eth1" gives
	// eth1.0008 and eth1.0007.
	std::string base = port.starts_with("vlan") ? "eth0" : port;
	for (const char* vid : {"0008", "0007"}) {
		std::string vlan = base + "." + vid;
		if (ifexists(vlan))
			eval_va("vconfig", "rem", vlan);
	}
}

void launch_pppoe(const char* description)
{
	prepare_ppp_dir(true);
	for (const char* f : kPppLeftovers)
		unlink(f);
	stop_dhcpc();
	stop_pptp();
	stop_daemon("pppd", description, false);
	start_pppmodules();
	launch_daemon_va("pppd", "file", kPppoeOptions);
}

std::string ppp_link_address(const std::string& ifname, bool peer)
{
	constexpr int kAttempts = 4;
	for (int attempt = 1; attempt <= kAttempts; attempt++) {
		std::string addr = peer ? get_peer_of_interface(ifname) : get_ipfrominterface(ifname);
		if (addr != "0.0.0.0")
			return addr;
		if (attempt < kAttempts) {
			perror(ifname.c_str());
			sleep(1);
		}
	}
	return "0.0.0.0";
}

int append_link_file(const std::string& text)
{
	std::string old = read_file(kLinkFile).value_or("");
	// Cleared so that an old errno is not reported as this failure. If a step fails without
	// setting it, EIO is returned, so a failure never looks like 0.
	errno = 0;
	if (ensure_dir(kPppDir, 0755) != 0 || write_file_mode(kLinkFile, old + text, 0644) != 0) {
		int err = errno ? errno : EIO;
		perror(kLinkFile);
		return err;
	}
	return 0;
}

int prepare_ppp_dir(bool hook_links)
{
	if (ensure_dir(kPppDir, 0755) != 0) {
		perror(kPppDir);
		return -1;
	}
	if (!hook_links)
		return 0;
	int rc = 0;
	// The results are or-ed, so ip-down is still tried when ip-up fails and either failure makes
	// the result nonzero.
	for (const char* hook : {"/tmp/ppp/ip-up", "/tmp/ppp/ip-down"})
		rc |= ensure_symlink(hook, kHookProgram);
	return rc;
}

int start_l2tp_link(int redial)
{
	std::string port = ppp_wan_port();
	stop_pppoe();
	stop_pptp();
	stop_l2tp();
	insmod("n_hdlc");
	if (nvram_match("l2tp_use_dhcp", "0"))
		static_tunnel_carrier(port, "l2tp");
	if (redial != 1 && !prepare_l2tp())
		return -1;
	launch_daemon({"xl2tpd"});
	sleep(1);
	if (!ppp_on_demand()) {
		dial_l2tp();
	} else if (nvram_match("action_service", "start_l2tp")) {
		start_force_to_dial();
		nvram_unset("action_service");
	} else {
		start_listen();
	}
	return 0;
}

int start_l2tp_boot() { return start_l2tp_link(0); }
int start_l2tp_redial() { return start_l2tp_link(1); }

int start_pppoe_dual_link(int redial)
{
	std::string port = ppp_wan_port(), wan_ifname = nvram_safe_get("wan_ifname");
	stop_pppoe();
	stop_pptp();
	stop_l2tp();
	stop_pppoe_dual();
	// This link takes its static address setting from the pptp_use_dhcp key.
	if (nvram_match("pptp_use_dhcp", "0")) {
		std::string ip = nvram_safe_get("wan_ipaddr_static"),
		            mask = nvram_safe_get("wan_netmask_static");
		ifconfig(port.c_str(), IFUP, ip.c_str(), mask.c_str());
	}
	if (prepare_ppp_dir(false) != 0)
		return -1;
	remove_vdsl_vlans(wan_ifname);
	// The dual variant is never on demand, whatever ppp_demand says, so the redial daemon below is
	// started on each first start.
	if (write_pppoe_options(wan_ifname, PppoeVariant::dual) != 0)
		return -1;
	launch_pppoe("daemon");
	if (redial != 1)
		start_redial();
	wan_done(nvram_safe_get("pppoe_ifname").c_str());
	return 0;
}

int start_redial()
{
	std::string period = nvram_safe_get("ppp_redialperiod");
	// A period that is not a decimal of up to five digits, or is 0, becomes 30.
	if (!is_decimal(period, 5) || std::stoi(period) == 0)
		period = std::to_string(kDefaultRedialPeriod);
	if (pidof("redial") > 0)
		stop_redial();
	if (prepare_ppp_dir(false) != 0 || ensure_symlink(kRedial, kHookProgram) != 0) {
		kr_logstart("ppp_redial", -1);
		return -1;
	}
	// Run through the link so that the process is called redial, the name pidof and stop_redial
	// look for. A failed launch shows only in the logged status.
	int status = _evalpid({kRedial, period}, nullptr, 0, nullptr);
	kr_logstart("ppp_redial", status);
	return 0;
}

int stop_redial()
{
	stop_daemon("redial", "ppp redial daemon", false);
	return 0;
}

int start_force_to_dial()
{
	std::string gateway = nvram_safe_get("wan_gateway");
	sleep(1);
	if (nvram_match("wan_proto", "l2tp")) {
		dial_l2tp();
		return 0;
	}
	if (nvram_match("wan_proto", "heartbeat")) {
		// This is the whole login, not just a dial: it picks the server and rewrites the client's
		// file.
		start_heartbeat_boot();
		return 0;
	}
	// One packet to the gateway through the demand link makes pppd dial.
	if (is_ipv4(gateway))
		_evalpid({"ping", "-c", "1", gateway}, nullptr, 3, nullptr);
	return 0;
}

int stop_force_to_dial() { return 0; }

int stop_pppoe()
{
	unlink(kLinkFile);
	stop_daemon("pppd", "pppoe process", false);
	// On VDSL the link ran over a VLAN interface, which is removed once pppd no longer uses it.
	if (nvram_match("wan_vdsl", "1")) {
		std::string vlan = nvram_safe_get("wan_iface");
		if (is_ifname(vlan)) {
			eval_va("ifconfig", vlan, "down");
			eval_va("vconfig", "rem", vlan);
		}
	}
	return 0;
}

int stop_pppoe_dual()
{
	unlink(kLinkFile);
	stop_daemon("pppd", "pppoe daemon", false);
	return 0;
}

int stop_pptp()
{
	stop_tunnel("pptp", "pptp", "activity daemon");
	return 0;
}

int stop_l2tp()
{
	stop_tunnel("l2tp", "xl2tpd", "connectivity listener");
	return 0;
}

int start_pppoerelay()
{
	// Stopping first makes this a restart too, and it ends a running relay when the setting has
	// been turned off.
	stop_pppoerelay();
	if (!nvram_match("pppoerelay_enable", "1"))
		return 0;
	// -S is the side facing the PPPoE servers and -C the side facing the clients, here the LAN
	// bridge.
	std::string server = ppp_wan_port();
	if (is_ifname(server))
		eval_va("pppoe-relay", "-S", server, "-C", "br0");
	return 0;
}

int stop_pppoerelay()
{
	stop_daemon("pppoe-relay", "daemon", false);
	return 0;
}
