// services/openvpn_server.cpp: the OpenVPN server for remote clients: its working directory
// /tmp/openvpn (keys, configuration, client and route hooks), the daemon run under the name
// "openvpnserver", and the launcher the client shares.
#include <unistd.h>

#include <string>
#include <utility>

#include "core/core.h"
#include "platform/router/board.h"
#include "platform/store/nvram.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/system/symlink.h"
#include "platform/system/text.h"
#include "services/openvpn_common.h"
#include "services/services.h"

namespace {

constexpr const char* kDir = "/tmp/openvpn";
constexpr const char* kCcd = "/tmp/openvpn/ccd";
constexpr const char* kJffsCcd = "/jffs/etc/openvpn/ccd";
constexpr const char* kConf = "/tmp/openvpn/openvpn.conf";
constexpr const char* kClcon = "/tmp/openvpn/clcon.sh";
constexpr const char* kCldiscon = "/tmp/openvpn/cldiscon.sh";
constexpr const char* kRouteUp = "/tmp/openvpn/route-up.sh";
constexpr const char* kRouteDown = "/tmp/openvpn/route-down.sh";
constexpr const char* kFwScript = "/tmp/openvpnsrv_fw.sh";
constexpr const char* kLauncher = "/tmp/openvpnserver";
constexpr const char* kProgram = "/usr/sbin/openvpn";

constexpr KeyFile kKeys[] = {
        {"openvpn_dh", "/tmp/openvpn/dh.pem"},       {"openvpn_ca", "/tmp/openvpn/ca.crt"},
        {"openvpn_crt", "/tmp/openvpn/cert.pem"},    {"openvpn_crl", "/tmp/openvpn/ca.crl"},
        {"openvpn_key", "/tmp/openvpn/key.pem"},     {"openvpn_tlsauth", "/tmp/openvpn/ta.key"},
        {"openvpn_pkcs12", "/tmp/openvpn/cert.p12"}, {"openvpn_static", "/tmp/openvpn/static.key"},
};

// What stop_openvpnserver removes; the client hooks, the launcher link and a per-client default
// on the flash stay.
constexpr const char* kStopFiles[] = {
        "/tmp/openvpn/ccd/DEFAULT",
        "/tmp/openvpn/dh.pem",
        "/tmp/openvpn/ca.crt",
        "/tmp/openvpn/cert.pem",
        "/tmp/openvpn/ca.crl",
        "/tmp/openvpn/key.pem",
        "/tmp/openvpn/ta.key",
        "/tmp/openvpn/cert.p12",
        "/tmp/openvpn/static.key",
        kConf,
        kRouteUp,
        kRouteDown,
        kFwScript,
};

// The rules that keep DHCP from crossing a bridged tunnel, in and out.
constexpr const char* kDhcpDrop = "-p ipv4 --ip-proto udp --ip-sport 67:68 --ip-dport 67:68 -j DROP";

bool on(const char* key) { return nvram_match(key, "1"); }
bool tap() { return nvram_match("openvpn_tuntap", "tap"); }
bool tun() { return nvram_match("openvpn_tuntap", "tun"); }
bool dhcp_blocked() { return tap() && on("openvpn_dhcpbl") && nvram_match("openvpn_proxy", "0"); }

void key_lines(OvpnConf& c)
{
	if (!nvram_safe_get("openvpn_static").empty()) {
		c.line("secret /tmp/openvpn/static.key");
	} else if (!nvram_safe_get("openvpn_pkcs12").empty()) {
		c.line("dh /tmp/openvpn/dh.pem");
		c.line("pkcs12 /tmp/openvpn/cert.p12");
	} else {
		if (!nvram_safe_get("openvpn_dh").empty() && nvram_match("openvpn_dh_btn", "0"))
			c.line("dh /tmp/openvpn/dh.pem");
		if (!nvram_safe_get("openvpn_ca").empty())
			c.line("ca /tmp/openvpn/ca.crt");
		if (!nvram_safe_get("openvpn_crt").empty())
			c.line("cert /tmp/openvpn/cert.pem");
		if (!nvram_safe_get("openvpn_key").empty())
			c.line("key /tmp/openvpn/key.pem");
	}
}

void fixed_block(OvpnConf& c)
{
	for (const char* l :
	     {"keepalive 10 120", "verb 3", "mute 3", "syslog", "writepid /var/run/openvpnd.pid",
	      "management 127.0.0.1 14", "management-log-cache 100", "topology subnet", "script-security 2"})
		c.line(l);
	if (auto v = OvpnConf::value("openvpn_port"))
		c.linef("port %s", v->c_str());
	if (auto v = OvpnConf::value("openvpn_proto"))
		c.linef("proto %s", v->c_str());
	c.set_line("auth", "openvpn_auth");
	c.set_line("cipher", "openvpn_cipher");
	if (std::string dc = data_ciphers("openvpn"); !dc.empty())
		c.linef("data-ciphers %s", dc.c_str());
}

void client_lines(OvpnConf& c, bool jffs)
{
	c.line("client-connect /tmp/openvpn/clcon.sh");
	c.line("client-disconnect /tmp/openvpn/cldiscon.sh");
	c.linef("client-config-dir %s", jffs ? kJffsCcd : kCcd);
	// An unset value writes no line: the directive alone is refused by the daemon.
	if (auto v = OvpnConf::set_value("openvpn_scramble"); v && *v != "off")
		c.linef("scramble %s", v->c_str());
	if (auto l = compression_line("openvpn_lzo"))
		c.line(*l);
	if (!nvram_match("openvpn_auth", "none"))
		c.line("tls-server");
	if (on("openvpn_dupcn"))
		c.line("duplicate-cn");
	if (nvram_match("openvpn_dupcn", "0") && nvram_match("openvpn_proxy", "0"))
		c.line("ifconfig-pool-persist /tmp/openvpn/ip-pool 86400");
	if (on("openvpn_cl2cl"))
		c.line("client-to-client");
}

// The LAN route pushed with openvpn_redirgate 2: the last octet of the LAN address becomes 0,
// whatever the netmask says.
void pushed_routes(OvpnConf& c)
{
	if (on("openvpn_redirgate")) {
		c.line("push \"redirect-gateway def1\"");
		return;
	}
	if (!nvram_match("openvpn_redirgate", "2"))
		return;
	auto ip = OvpnConf::value("lan_ipaddr");
	auto mask = OvpnConf::value("lan_netmask");
	if (!ip || !mask)
		return;
	std::string net = ip->substr(0, 31);
	size_t dot = net.rfind('.');
	if (dot == std::string::npos)
		return;
	net = net.substr(0, dot) + ".0";
	c.linef("push \"route %s %s vpn_gateway\"", net.c_str(), mask->c_str());
}

void link_lines(OvpnConf& c)
{
	if (auto v = OvpnConf::set_value("openvpn_tlscip"); v && *v != "0")
		c.linef("tls-cipher %s", v->c_str());
	bool udp = is_udp_proto(nvram_safe_get("openvpn_proto"));
	c.line(udp ? "fast-io" : "tcp-nodelay");
	if (auto v = OvpnConf::set_value("openvpn_mtu"); v && *v != "0")
		c.linef("tun-mtu %s", v->c_str());
	auto fragment = OvpnConf::set_value("openvpn_fragment");
	if (fragment && udp) {
		c.linef("fragment %s", fragment->c_str());
		if (on("openvpn_mssfix"))
			c.line("mssfix");
	} else {
		c.line("mtu-disc yes");
	}
}

void device_lines(OvpnConf& c)
{
	if (tun()) {
		auto net = OvpnConf::value("openvpn_net"), mask = OvpnConf::value("openvpn_tunmask");
		if (net && mask)
			c.linef("server %s %s", net->c_str(), mask->c_str());
		c.line("dev tun2");
		return;
	}
	bool proxy = on("openvpn_proxy");
	if (tap() && nvram_match("openvpn_proxy", "0")) {
		auto gw = OvpnConf::value("openvpn_gateway"), mask = OvpnConf::value("openvpn_mask"),
		     start = OvpnConf::value("openvpn_startip"), end = OvpnConf::value("openvpn_endip");
		if (gw && mask && start && end)
			c.linef("server-bridge %s %s %s %s", gw->c_str(), mask->c_str(), start->c_str(),
			        end->c_str());
	} else if (tap() && proxy && on("openvpn_redirgate")) {
		c.line("server-bridge");
	} else {
		c.line("server-bridge nogw");
	}
	c.line("dev tap2");
}

void tail_lines(OvpnConf& c)
{
	if (!nvram_safe_get("openvpn_tlsauth").empty())
		c.line(on("openvpn_tls_btn") ? "tls-crypt /tmp/openvpn/ta.key"
		                             : "tls-auth /tmp/openvpn/ta.key 0");
	if (on("openvpn_dh_btn")) {
		c.line("dh none");
		c.line("ecdh-curve secp384r1");
	}
	c.line("route-up /tmp/openvpn/route-up.sh");
	c.line("route-pre-down /tmp/openvpn/route-down.sh");
	if (!nvram_safe_get("openvpn_crl").empty())
		c.line("crl-verify /tmp/openvpn/ca.crl");
	if (on("wshaper_enable"))
		c.line("passtos");
}

// The client network of the routed mode as "NET/MASK" for the masquerade rules, checked here:
// it is pasted into a script. Empty, after logging, when either part is not an address.
std::string client_net()
{
	std::string net = nvram_safe_get("openvpn_net"), mask = nvram_safe_get("openvpn_tunmask");
	if (is_address_or_net(net) && net.find('/') == std::string::npos && is_address_or_net(mask))
		return net + "/" + mask;
	kr_loginfo("openvpn", "openvpn_net or openvpn_tunmask is not an address: no masquerade rules\n");
	return {};
}

std::string masquerade_wan(const std::string& net, const char* op)
{
	return strprintf("iptables -t nat -%s POSTROUTING -s %s -o %s -j MASQUERADE\n", op, net.c_str(),
	                 kWanFaceCmd);
}

std::string masquerade_lan(const std::string& net, const char* op)
{
	return strprintf("iptables -t nat -%s POSTROUTING -o br+ -s %s -j MASQUERADE\n", op, net.c_str());
}

std::string dhcp_rules(const char* op, const char* dev)
{
	return strprintf(
	        "ebtables -t nat -%s PREROUTING -i %s %s\nebtables -t nat -%s POSTROUTING -o %s %s\n", op,
	        dev, kDhcpDrop, op, dev, kDhcpDrop);
}

// The firewall script's body: heredoc lines of route-up.sh, so $dev and the addresses are those
// of the tunnel when it came up, and the script can be run again by the firewall.
std::string fw_body()
{
	std::string s = kOvpnFwHead;
	if (tap() && on("openvpn_blockmulticast")) {
		s += "insmod ebtables\ninsmod ebtable_filter\ninsmod ebtable_nat\ninsmod ebt_pkttype\n";
		s += ebt_multicast_rule("D", "$dev") + ebt_multicast_rule("I", "$dev");
	}
	if (dhcp_blocked()) {
		s += "insmod ebtables\ninsmod ebt_ip\ninsmod ebtable_filter\ninsmod ebtable_nat\n";
		s += dhcp_rules("D", "$dev") + dhcp_rules("I", "$dev");
	}
	if (on("openvpn_fw"))
		s += "iptables -I INPUT -i $dev -m state --state NEW -j DROP\n"
		     "iptables -I FORWARD -i $dev -m state --state NEW -j DROP\n";
	if (nvram_match("openvpn_mit", "1"))
		s += "iptables -t raw -D PREROUTING ! -i $dev -d $ifconfig_local/$ifconfig_netmask -j DROP\n"
		     "iptables -t raw -I PREROUTING ! -i $dev -d $ifconfig_local/$ifconfig_netmask -j DROP\n";
	if (tun() && (on("openvpn_allowcnwan") || on("openvpn_allowcnlan"))) {
		std::string net = client_net();
		if (!net.empty() && on("openvpn_allowcnwan"))
			s += masquerade_wan(net, "D") + masquerade_wan(net, "A");
		if (!net.empty() && on("openvpn_allowcnlan"))
			s += masquerade_lan(net, "D") + masquerade_lan(net, "A");
	}
	return s;
}

std::string route_up_text()
{
	std::string s;
	if (tap())
		s += "brctl addif br0 tap2\nifconfig tap2 0.0.0.0 up\n";
	if (on("wshaper_enable"))
		s += "startservice set_routes -f\n/sbin/service firewall restart\nsleep 5\n";
	s += strprintf("new_file %s || exit 1\n", kFwScript);
	s += strprintf("cat << EOF > %s\n", kFwScript);
	s += fw_body();
	s += "EOF\n";
	s += strprintf("chmod +x %s\n%s\n", kFwScript, kFwScript);
	return hook_script(s);
}

std::string route_down_text()
{
	std::string s;
	if (tap() && on("openvpn_blockmulticast"))
		s += ebt_multicast_rule("D", "\"$dev\"");
	if (dhcp_blocked())
		s += dhcp_rules("D", "\"$dev\"");
	if (on("openvpn_fw"))
		s += "iptables -D INPUT -i \"$dev\" -m state --state NEW -j DROP\n"
		     "iptables -D FORWARD -i \"$dev\" -m state --state NEW -j DROP\n";
	if (nvram_match("openvpn_mit", "1"))
		s += "iptables -t raw -D PREROUTING ! -i \"$dev\" -d \"$ifconfig_local/$ifconfig_netmask\" "
		     "-j "
		     "DROP\n";
	// Deleted in either tunnel mode, whichever added them.
	if (on("openvpn_allowcnwan") || on("openvpn_allowcnlan")) {
		std::string net = client_net();
		if (!net.empty() && on("openvpn_allowcnwan"))
			s += masquerade_wan(net, "D");
		if (!net.empty() && on("openvpn_allowcnlan"))
			s += masquerade_lan(net, "D");
	}
	if (tap())
		s += "brctl delif br0 \"$dev\"\nifconfig \"$dev\" down\n";
	return hook_script(s);
}

std::string conf_text(bool jffs)
{
	OvpnConf c;
	key_lines(c);
	if (!on("openvpn_switch")) {
		write_nvram("/tmp/openvpn/cert.pem", "openvpn_client");
	} else {
		write_nvram("/tmp/openvpn/cert.pem", "openvpn_crt");
		fixed_block(c);
		client_lines(c, jffs);
		pushed_routes(c);
		link_lines(c);
		device_lines(c);
		tail_lines(c);
	}
	// The administrator's own configuration text, last, as it stands.
	return c.text() + nvram_safe_get("openvpn_config") + "\n";
}

void write_client_default(bool jffs)
{
	std::string text = nvram_safe_get("openvpn_ccddef");
	if (jffs) {
		if (mkdir_p(kJffsCcd, 0700) == 0 && !text.empty())
			write_file_mode("/jffs/etc/openvpn/ccd/DEFAULT", text, 0700);
		return;
	}
	if (!text.empty())
		write_file_mode("/tmp/openvpn/ccd/DEFAULT", text, 0700);
}

// A client hook: the administrator's commands behind an interpreter line.
int write_hook(const char* path, const char* key)
{
	return write_file_mode(path, "#!/bin/sh\n" + nvram_safe_get(key) + "\n", 0700);
}

} // namespace

int run_openvpn(const char* program, const char* dir)
{
	std::string conf = strprintf("/tmp/%s/openvpn.conf", dir);
	int status;
	if (on("use_crypto")) {
		insmod("cryptodev");
		status = eval_va(program, "--config", conf, "--daemon", "--engine", "cryptodev");
	} else {
		rmmod("cryptodev");
		status = eval_va(program, "--config", conf, "--daemon");
	}
	kr_logstart("openvpn", status);
	return status;
}

int start_openvpnserver()
{
	if (!on("openvpn_enable"))
		return 0;
	insmod("tun");
	update_timezone();
	bool jffs = jffs_mounted();
	kr_loginfo("openvpn", "OpenVPN daemon (Server) starting/restarting...\n");
	if (ensure_dir(kDir, 0700) != 0 || ensure_dir(kCcd, 0700) != 0)
		return -1;
	write_key_files(kKeys, std::size(kKeys));
	write_client_default(jffs);
	if (write_hook(kClcon, "openvpn_clcon") != 0 || write_hook(kCldiscon, "openvpn_cldiscon") != 0)
		return -1;
	// Inline keys may stand in the administrator's text: private from the first byte.
	if (write_file_mode(kConf, conf_text(jffs), 0600) != 0)
		return -1;
	if (write_file_mode(kRouteUp, route_up_text(), 0700) != 0 ||
	    write_file_mode(kRouteDown, route_down_text(), 0700) != 0)
		return -1;
	ensure_symlink(kLauncher, kProgram);
	run_openvpn(kLauncher, "openvpn");
	return 0;
}

int stop_openvpnserver()
{
	if (stop_daemon("openvpnserver", "OpenVPN daemon (Server)", false) == 0)
		return 0;
	for (const auto& [chain, side] : {std::pair{"POSTROUTING", "-o"}, std::pair{"PREROUTING", "-i"}}) {
		Argv argv{"ebtables", "-t", "nat", "-D", chain, side, "tap2"};
		for (const auto& w : words(kDhcpDrop))
			argv.push_back(w);
		eval_argv_silence(argv); // most often there is no such rule
	}
	remove_files(kStopFiles, std::size(kStopFiles));
	return 0;
}

int start_openvpnserversys() { return nvram_match("openvpn_onwan", "0") ? start_openvpnserver() : 0; }
int stop_openvpnserversys() { return nvram_match("openvpn_onwan", "0") ? stop_openvpnserver() : 0; }
int start_openvpnserverwan() { return on("openvpn_onwan") ? start_openvpnserver() : 0; }
int stop_openvpnserverwan() { return on("openvpn_onwan") ? stop_openvpnserver() : 0; }
