// services/portals.cpp: the two captive portals: wifidog, which asks a remote authentication
// server about each client, and the splash-page gateway splashd, which restarts the firewall
// around its own start and stop.
#include <cstdio>
#include <string>

#include "boot/boot.h"
#include "core/core.h"
#include "firewall/firewall.h"
#include "platform/net/net.h"
#include "platform/net/wireless_query.h"
#include "platform/router/board.h"
#include "platform/router/lan_query.h"
#include "platform/router/names.h"
#include "platform/router/resolv.h"
#include "platform/store/nvram.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/system/text.h"
#include "services/services.h"

namespace {

constexpr const char* kWifidogDir = "/tmp/wifidog";
constexpr const char* kWifidogConf = "/tmp/wifidog/wifidog.conf";
constexpr const char* kNocatConf = "/tmp/etc/nocat.conf";
constexpr const char* kSplashScript = "/tmp/start_splashd.sh";
constexpr const char* kPortalModules = "ipt_mark ipt_mac xt_mark xt_mac";

constexpr const char* kDefaultRuleSets =
        "FirewallRuleSet validating-users {\nFirewallRule allow to 0.0.0.0/0\n}\n"
        "FirewallRuleSet known-users {\nFirewallRule allow to 0.0.0.0/0\n}\n"
        "FirewallRuleSet unknown-users {\nFirewallRule allow udp port 53\n"
        "FirewallRule allow tcp port 53\nFirewallRule allow udp port 67\n"
        "FirewallRule allow tcp port 67\n}\n"
        "FirewallRuleSet locked-users {\nFirewallRule block to 0.0.0.0/0\n}\n";

// A configuration line from a setting's value: a line break would start a directive of its own,
// so such a value leaves its line out (logged and told).
class Lines {
      public:
	explicit Lines(const char* tag) : tag_(tag) {}
	void add(const char* fmt, const std::string& value)
	{
		if (!is_single_line(value)) {
			kr_loginfo(tag_, "a value holds a line break, its line '%s' is left out\n", fmt);
			fprintf(stderr, "%s: a value holds a line break, its line is left out\n", tag_);
			return;
		}
		text_ += strprintf(fmt, value.c_str());
	}
	void raw(const std::string& s) { text_ += s; }
	const std::string& text() const { return text_; }

      private:
	const char* tag_;
	std::string text_;
};

// --- wifidog -----------------------------------------------------------------------------------

std::string wifidog_conf()
{
	Lines l("wifidog");
	std::string gwid = nvram_safe_get("wd_gwid");
	l.add("GatewayID %s\n", gwid.empty() ? nvram_safe_get("router_name") : gwid);
	l.add("ExternalInterface %s\n",
	      nvram_match("wan_proto", "disabled") ? nvram_safe_get("wd_extiface") : safe_get_wan_face());
	l.add("GatewayInterface %s\n", nvram_safe_get("wd_iface"));
	l.add("GatewayPort %s\n", nvram_safe_get("wd_gwport"));
	l.add("HTTPDMaxConn %s\n", nvram_safe_get("wd_httpdcon"));
	l.add("HTTPDName %s\n", nvram_safe_get("wd_httpdname"));
	l.add("CheckInterval %s\n", nvram_safe_get("wd_interval"));
	l.add("ClientTimeout %s\n", nvram_safe_get("wd_timeout"));
	l.add("TrustedMACList %s\n", nvram_safe_get("wd_maclist"));
	if (!nvram_empty("wd_messagefile"))
		l.add("HtmlMessageFile %s\n", nvram_safe_get("wd_messagefile"));
	l.raw("AuthServer {\n");
	l.add("Hostname %s\n", nvram_safe_get("wd_hostname"));
	l.add("SSLAvailable %s\n", nvram_matchi("wd_sslavailable", 1) ? "yes" : "no");
	l.add("SSLPort %s\n", nvram_safe_get("wd_sslport"));
	l.add("HTTPPort %s\n", nvram_safe_get("wd_httpport"));
	if (nvram_matchi("wd_auth", 1)) {
		if (!nvram_empty("wd_realm"))
			l.add("HTTPDRealm %s\n", nvram_safe_get("wd_realm"));
		l.add("HTTPDUserName %s\n", nvram_safe_get("wd_username"));
		l.add("HTTPDPassword %s\n", nvram_safe_get("wd_password"));
	}
	l.add("Path %s\n", nvram_safe_get("wd_path"));
	l.raw("}\n");
	// The user's own rule sets are admin text, taken as they stand.
	std::string own = nvram_safe_get("wd_config");
	l.raw(own.empty() ? kDefaultRuleSets : own);
	return l.text();
}

// Traffic from the portal's interface to the authentication server passes, at the top of FORWARD.
void open_auth_server()
{
	std::string iface = nvram_safe_get("wd_iface"), host = nvram_safe_get("wd_hostname");
	if (!is_ifname(iface) || !(is_dotted_quad(host) || is_dns_name(host))) {
		kr_loginfo("wifidog", "wd_iface or wd_hostname is not valid, the server is not opened\n");
		return;
	}
	eval_va("iptables", "-D", "FORWARD", "-i", iface, "-d", host, "-j", "ACCEPT");
	eval_va("iptables", "-I", "FORWARD", "-i", iface, "-d", host, "-j", "ACCEPT");
}

// --- splashd -----------------------------------------------------------------------------------

std::string gateway_mac()
{
	if (nvram_matchi("port_swap", 1))
		return nvram_safe_get("et1macaddr");
	std::string mac = nvram_safe_get("lan_hwaddr");
	return mac.empty() ? nvram_safe_get("et0macaddr_safe") : mac;
}

void dns_line(Lines& l)
{
	if (nvram_match("NC_AnyDNS", "1")) {
		l.add("AnyDNS\t%s\n", nvram_safe_get("NC_AnyDNS"));
		return;
	}
	auto servers = get_dns_list(DnsList::in_use);
	if (servers.empty()) {
		l.add("DNSAddr \t%s\n", nvram_safe_get("lan_ipaddr"));
		return;
	}
	std::string list;
	for (const auto& s : servers)
		list += s + " ";
	l.add("DNSAddr \t%s\n", list);
}

void key_line(Lines& l, const char* key, const std::string& value)
{
	l.add((std::string(key) + "\t%s\n").c_str(), value);
}

std::string nocat_conf()
{
	Lines l("splashd");
	l.raw("#\n");
	key_line(l, "RouteOnly", nvram_safe_get("NC_RouteOnly"));
	key_line(l, "Verbosity", nvram_safe_get("NC_Verbosity"));
	key_line(l, "GatewayName", nvram_safe_get("NC_GatewayName"));
	key_line(l, "GatewayAddr", nvram_default_get("NC_GatewayAddr", nvram_safe_get("lan_ipaddr")));
	if (std::string ext = nvram_safe_get("NC_extifname"); ext != "auto")
		key_line(l, "ExternalDevice", ext);
	key_line(l, "InternalDevice", nvram_default_get("NC_ifname", nvram_safe_get("lan_ifname")));
	key_line(l, "GatewayPort", nvram_safe_get("NC_GatewayPort"));
	key_line(l, "GatewayMAC", gateway_mac());
	key_line(l, "GatewayPassword", nvram_safe_get("NC_Password"));
	key_line(l, "GatewayMode", nvram_safe_get("NC_GatewayMode"));
	key_line(l, "DocumentRoot", nvram_safe_get("NC_DocumentRoot"));
	if (!nvram_empty("NC_SplashURL")) {
		key_line(l, "SplashURL", nvram_safe_get("NC_SplashURL"));
		key_line(l, "SplashURLTimeout", nvram_safe_get("NC_SplashURLTimeout"));
	}
	key_line(l, "LeaseFile", nvram_default_get("NC_LeaseFile", "/tmp/nocat.leases"));
	key_line(l, "FirewallPath", "/usr/libexec/nocat/");
	key_line(l, "ExcludePorts", nvram_safe_get("NC_ExcludePorts"));
	key_line(l, "IncludePorts", nvram_safe_get("NC_IncludePorts"));
	key_line(l, "AllowedWebHosts",
	         nvram_safe_get("lan_ipaddr") + " " + nvram_safe_get("NC_AllowedWebHosts"));
	key_line(l, "MACWhiteList", nvram_safe_get("NC_MACWhiteList"));
	dns_line(l);
	key_line(l, "HomePage", nvram_safe_get("NC_HomePage"));
	key_line(l, "ForcedRedirect", nvram_safe_get("NC_ForcedRedirect"));
	key_line(l, "IdleTimeout", nvram_safe_get("NC_IdleTimeout"));
	key_line(l, "MaxMissedARP", nvram_safe_get("NC_MaxMissedARP"));
	key_line(l, "LoginTimeout", nvram_safe_get("NC_LoginTimeout"));
	key_line(l, "RenewTimeout", nvram_safe_get("NC_RenewTimeout"));
	return l.text();
}

// The splash gateway keeps its own chains: the rule set is loaded again around it.
void reload_firewall()
{
	stop_firewall();
	stop_wland();
	start_firewall();
	start_wland();
}

} // namespace

int start_wifidog()
{
	if (!nvram_matchi("wd_enable", 1))
		return 0;
	insmod(kPortalModules);
	ensure_dir(kWifidogDir, 0744);
	if (write_file_mode(kWifidogConf, wifidog_conf(), 0600) != 0) {
		perror(kWifidogConf);
		return -1;
	}
	launch_daemon_va("wifidog", "-c", kWifidogConf);
	open_auth_server();
	return 0;
}

int stop_wifidog()
{
	stop_daemon("wifidog", "daemon", false);
	return 0;
}

int start_splashd()
{
	std::string wan_ip = get_wan_ipaddr();
	if (!nvram_matchi("NC_enable", 1) || wan_ip.empty() || wan_ip == "0.0.0.0")
		return 0;
	insmod(kPortalModules);
	reload_firewall();
	ensure_dir("/tmp/etc", 0700);
	if (write_file_mode(kNocatConf, nocat_conf(), 0600) != 0)
		perror(kNocatConf);
	else
		fprintf(stderr, "Wrote: %s\n", kNocatConf);
	if (write_file_mode(kSplashScript, "#!/bin/sh\nsleep 20\nsplashd >> /var/log/nocat.log 2>&1 &\n",
	                    0700) != 0) {
		perror(kSplashScript);
		return -1;
	}
	kr_system(std::string(kSplashScript) + "&");
	kr_loginfo("splashd", "nocatsplash daemon successfully started\n");
	return 0;
}

int stop_splashd()
{
	if (!stop_daemon("splashd", "nocat daemon", false))
		return 0;
	eval_va("/usr/libexec/nocat/clear.fw");
	reload_firewall();
	return 0;
}
