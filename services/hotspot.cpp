// services/hotspot.cpp: the hotspot gateway chilli on one interface, in its free mode (settings
// chilli_*) or for the hosted hotspot service (hotss_*): the daemon's file, the tunnel's up and
// down hooks that open the firewall for the hotspot's clients, the local users, the hosted
// service's registration, and the launch or reload.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "boot/boot.h"
#include "core/core.h"
#include "platform/net/net.h"
#include "platform/net/wireless_query.h"
#include "platform/router/board.h"
#include "platform/router/lan_query.h"
#include "platform/router/names.h"
#include "platform/store/nvram.h"
#include "platform/system/crypt.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/system/proc.h"
#include "platform/system/text.h"
#include "services/services.h"

namespace {

constexpr const char* kTag = "chilli";
constexpr const char* kDir = "/tmp/chilli";
constexpr const char* kChilliConf = "/tmp/chilli/chilli.conf";
constexpr const char* kHotssConf = "/tmp/chilli/hotss.conf";
constexpr const char* kIpUp = "/tmp/chilli/ip-up.sh";
constexpr const char* kIpDown = "/tmp/chilli/ip-down.sh";
constexpr const char* kUsers = "/tmp/chilli/fonusers.local";
constexpr const char* kJffsDir = "/jffs/etc/chilli";
constexpr const char* kConUp = "/jffs/etc/chilli/con-up.sh";
constexpr const char* kConDown = "/jffs/etc/chilli/con-down.sh";
constexpr const char* kStateDir = "/var/run/chilli1";
constexpr size_t kWordMax = 64;

// The verdicts the hook scripts jump to, from log_level as the firewall sets its own.
struct Verdicts {
	const char* drop;
	const char* accept;
};
constexpr Verdicts kVerdicts[] = {{"DROP", "ACCEPT"}, {"logdrop", "ACCEPT"}, {"logdrop", "logaccept"}};

Verdicts verdicts()
{
	int level = nvram_geti("log_level");
	return kVerdicts[level <= 0 ? 0 : level == 1 ? 1 : 2];
}

bool persistent_storage()
{
	return (nvram_matchi("usb_enable", 1) && nvram_matchi("usb_storage", 1) &&
	        nvram_matchi("usb_automnt", 1) && nvram_match("usb_mntpoint", "jffs")) ||
	       nvram_matchi("jffs_mounted", 1);
}

bool usable_address(const std::string& a) { return !a.empty() && a != "0.0.0.0"; }

// --- the daemon's file -------------------------------------------------------------------------

// The file is one "key value" line each: a value with a line break would add keys of its own.
class Conf {
      public:
	void line(const char* key, const std::string& value)
	{
		if (!is_single_line(value)) {
			report_left_out(key);
			return;
		}
		text_ += key;
		if (!value.empty())
			text_ += " " + value;
		text_ += "\n";
	}
	void flag(const char* key) { line(key, ""); }
	void raw(const std::string& s) { text_ += s; }
	const std::string& text() const { return text_; }

      private:
	static void report_left_out(const char* key)
	{
		kr_loginfo(kTag, "the value of '%s' holds a line break, left out\n", key);
		fprintf(stderr, "chilli: the value of '%s' holds a line break, left out\n", key);
	}
	std::string text_;
};

void setting_line(Conf& c, const char* key, const char* setting) { c.line(key, nvram_safe_get(setting)); }

// At most two "dnsN" lines from the words of the first list that has a usable server.
bool dns_from_list(Conf& c, const char* setting)
{
	std::string list = nvram_safe_get(setting);
	if (!usable_address(list))
		return false;
	int n = 0;
	for (const auto& w : words(list)) {
		if (w.size() > kWordMax || n == 2)
			continue;
		c.line(n == 0 ? "dns1" : "dns2", w);
		n++;
	}
	return true;
}

void dns_fallback(Conf& c)
{
	if (std::string v = nvram_safe_get("sv_localdns"); usable_address(v))
		c.line("dns1", v);
	if (std::string v = nvram_safe_get("altdns1"); usable_address(v))
		c.line("dns2", v);
}

void dns_lines_hosted(Conf& c)
{
	if (!dns_from_list(c, "wan_get_dns") && !dns_from_list(c, "wan_dns"))
		dns_fallback(c);
}

void dns_lines_free(Conf& c)
{
	if (std::string dns1 = nvram_safe_get("chilli_dns1"); usable_address(dns1)) {
		c.line("dns1", dns1);
		if (std::string v = nvram_safe_get("sv_localdns"); usable_address(v))
			c.line("dns2", v);
		return;
	}
	dns_lines_hosted(c);
}

void uamdomain_lines(Conf& c, const char* setting)
{
	for (const auto& w : words(nvram_safe_get(setting)))
		if (w.size() <= kWordMax)
			c.line("uamdomain", w);
}

void hook_lines(Conf& c, bool storage)
{
	if (storage) {
		c.line("conup", kConUp);
		c.line("condown", kConDown);
	}
	c.line("ipup", kIpUp);
	c.line("ipdown", kIpDown);
}

// --- the tunnel's hooks ------------------------------------------------------------------------

struct HookPlan {
	std::string drop_if; // the interface whose INPUT from outside the hotspot net is dropped
	std::string wan_if, wan_ip;
	bool masquerade;
};

// The hotspot interface of the active mode, when it may appear in a hook line.
std::string hotspot_ifname(const char* setting)
{
	std::string name = nvram_safe_get(setting);
	if (name == "br0" || name.empty())
		return "";
	if (is_ifname(name))
		return name;
	kr_loginfo(kTag, "%s is not an interface name, its drop line is left out\n", setting);
	return "";
}

HookPlan hook_plan(bool hot, bool free_mode)
{
	HookPlan p;
	if (free_mode && !hot)
		p.drop_if = hotspot_ifname("chilli_interface");
	else if (hot && free_mode)
		p.drop_if = hotspot_ifname("hotss_interface");
	p.masquerade = nvram_match("wan_proto", "disabled");
	p.wan_if = safe_get_wan_face();
	p.wan_ip = get_wan_ipaddr();
	if (!p.masquerade && (!is_ifname(p.wan_if) || !is_dotted_quad(p.wan_ip))) {
		kr_loginfo(kTag, "the WAN interface or address is not usable, no address translation\n");
		p.wan_if.clear();
	}
	return p;
}

std::string accept_lines(const char* op, const char* accept)
{
	return strprintf("iptables %s INPUT -i \"$DEV\" -j %s\niptables %s FORWARD -i \"$DEV\" -j %s\n"
	                 "iptables %s FORWARD -o \"$DEV\" -j %s\n",
	                 op, accept, op, accept, op, accept);
}

std::string drop_line(const char* op, const HookPlan& p, const char* drop)
{
	if (p.drop_if.empty())
		return "";
	return strprintf("iptables -t filter %s INPUT -i %s ! -s \"$NET/$MASK\" -j %s\n", op,
	                 p.drop_if.c_str(), drop);
}

std::string nat_line(const char* op, const HookPlan& p)
{
	if (p.masquerade)
		return strprintf("iptables -t nat %s POSTROUTING -s \"$NET/$MASK\" -j MASQUERADE\n", op);
	if (p.wan_if.empty())
		return "";
	return strprintf("iptables -t nat %s POSTROUTING -o %s -s \"$NET/$MASK\" -j SNAT --to-source=%s\n",
	                 op, p.wan_if.c_str(), p.wan_ip.c_str());
}

std::string rp_filter_line(bool hot, bool free_mode)
{
	const char* setting = free_mode && !hot  ? "chilli_interface"
	                      : hot && free_mode ? "hotss_interface"
	                                         : nullptr;
	if (!setting)
		return "";
	std::string name = nvram_safe_get(setting);
	if (!is_ifname(name))
		return "";
	return strprintf("echo 1 > /proc/sys/net/ipv4/conf/%s/rp_filter\n", name.c_str());
}

bool write_hook(const char* path, const std::string& text)
{
	if (write_file_mode(path, text, 0700) != 0) {
		perror(path);
		return false;
	}
	return true;
}

bool write_hooks(bool hot, bool free_mode)
{
	Verdicts v = verdicts();
	HookPlan p = hook_plan(hot, free_mode);
	std::string up = "#!/bin/sh\n" + accept_lines("-D", v.accept) + accept_lines("-I", v.accept) +
	                 drop_line("-D", p, v.drop) + drop_line("-I", p, v.drop) + nat_line("-D", p) +
	                 nat_line("-I", p) + rp_filter_line(hot, free_mode);
	if (!write_hook(kIpUp, up))
		return false;
	std::string down =
	        "#!/bin/sh\n" + accept_lines("-D", v.accept) + drop_line("-D", p, v.drop) + nat_line("-D", p);
	return write_hook(kIpDown, down);
}

void user_hooks()
{
	if (ensure_dir("/jffs/etc", 0700) != 0 || ensure_dir(kJffsDir, 0700) != 0)
		return;
	for (const char* path : {kConUp, kConDown})
		if (!f_exists(path))
			write_file_mode(path, "#!/bin/sh\n", 0700);
}

// --- hosted mode -------------------------------------------------------------------------------

bool is_id(const std::string& s)
{
	return !s.empty() && s.size() <= 64 &&
	       s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-") ==
	               std::string::npos;
}

// Twelve digits from the MAC address: for each of the digest's first six bytes, the sum with the
// byte after it, mod 100, as two digits.
std::string remote_key(const std::string& mac)
{
	auto d = md5_digest(mac);
	std::string key;
	for (int i = 0; i < 6; i++)
		key += strprintf("%02d", (d[i] + d[i + 1]) % 100);
	return key;
}

// Tells the hosted service which router holds the key: one request, its values checked, as an
// argument vector with a time limit.
void register_router(const std::string& key)
{
	std::string mac = nvram_safe_get("wl0_hwaddr");
	std::string op = nvram_safe_get("hotss_operatorid"), loc = nvram_safe_get("hotss_locationid");
	std::string host = nvram_safe_get("hotss_register_host");
	if (!is_mac_text(mac) || !is_id(op) || !is_id(loc) || !is_dns_name(host)) {
		kr_loginfo("hotspotsystem",
		           "the MAC address, operator, location or service host is not valid, "
		           "the router is not registered\n");
		return;
	}
	for (auto& ch : mac)
		if (ch == ':')
			ch = '-';
	std::string url = strprintf("https://%s/up.php?mac=%s&operator=%s&location=%s&remotekey=%s",
	                            host.c_str(), mac.c_str(), op.c_str(), loc.c_str(), key.c_str());
	_evalpid({"/usr/bin/wget", "-q", "-O", "/dev/null", "--", url}, nullptr, 20, nullptr);
}

void hosted_preset()
{
	if (!nvram_matchi("chilli_enable", 1)) {
		nvram_seti("chilli_enable", 1);
		nvram_seti("chilli_def_enable", 0);
	}
	if (!nvram_matchi("hotss_preconfig", 1)) {
		nvram_seti("hotss_preconfig", 1);
		nvram_set("wl0_ssid", nvram_safe_get("hotss_ssid_prefix") + "-" +
		                              nvram_safe_get("hotss_operatorid") + "_" +
		                              nvram_safe_get("hotss_locationid"));
	}
	if (nvram_safe_get("hotss_remotekey").size() != 12) {
		std::string mac = nvram_safe_get("lan_hwaddr");
		if (mac.empty())
			mac = nvram_safe_get("et0macaddr_safe");
		std::string key = remote_key(mac);
		nvram_set("hotss_remotekey", key);
		nvram_async_commit();
		register_router(key);
	}
}

// A walled-garden list of the hosted service: one line per word.
void garden_lines(Conf& c, const char* key, const char* setting)
{
	for (const auto& w : words(nvram_safe_get(setting)))
		c.line(key, w);
}

void write_hosted_conf(bool storage)
{
	Conf c;
	hook_lines(c, storage);
	// The service's shared secret has no built-in value: without it the two lines are left out.
	std::string secret = nvram_safe_get("hotss_uamsecret");
	if (secret.empty())
		kr_loginfo(kTag, "hotss_uamsecret is not set, the hosted service's secret is left out\n");
	setting_line(c, "radiusserver1", "hotss_radius1");
	setting_line(c, "radiusserver2", "hotss_radius2");
	if (!secret.empty())
		c.line("radiussecret", secret);
	setting_line(c, "dhcpif", "hotss_interface");
	if (!nvram_empty("hotss_net"))
		setting_line(c, "net", "hotss_net");
	std::string proto = nvram_default_get("hotss_customuamproto", "https");
	std::string login = nvram_safe_get("hotss_customuam");
	if (login.empty())
		login = nvram_safe_get("hotss_login_host");
	c.line("uamserver", proto + "://" + login + "/customer/hotspotlogin.php");
	dns_lines_hosted(c);
	if (!secret.empty())
		c.line("uamsecret", secret);
	c.flag("uamanydns");
	c.line("radiusnasid", nvram_safe_get("hotss_operatorid") + "_" + nvram_safe_get("hotss_locationid"));
	if (!nvram_matchi("hotss_loginonsplash", 1))
		c.line("uamhomepage", proto + "://" + login + "/customer/index.php?operator=" +
		                              nvram_safe_get("hotss_operatorid") +
		                              "&location=" + nvram_safe_get("hotss_locationid") +
		                              (nvram_matchi("hotss_customsplash", 1) ? "&forward=1" : ""));
	c.line("coaport", "3799");
	c.flag("coanoipcheck");
	setting_line(c, "domain", "hotss_domain");
	if (nvram_matchi("hotss_uamenable", 1)) {
		if (!nvram_empty("hotss_uamallowed"))
			setting_line(c, "uamallowed", "hotss_uamallowed");
		uamdomain_lines(c, "hotss_uamdomain");
	}
	c.line("uamallowed", login);
	garden_lines(c, "uamallowed", "hotss_garden_hosts");
	garden_lines(c, "uamallowed", "hotss_garden_nets");
	garden_lines(c, "uamdomain", "hotss_garden_domains");
	c.line("interval", "300");
	if (write_file_mode(kHotssConf, c.text(), 0600) != 0)
		perror(kHotssConf);
}

// --- free mode ---------------------------------------------------------------------------------

// One "user:password" line per user=password word: a colon in the user or a line break would
// make another account.
bool write_users()
{
	std::string text;
	for (const auto& w : words(nvram_safe_get("fon_userlist"))) {
		auto eq = w.find('=');
		if (w.size() > 128 || eq == std::string::npos)
			continue;
		std::string user = w.substr(0, eq), pass = w.substr(eq + 1);
		if (user.find(':') != std::string::npos) {
			kr_loginfo(kTag, "fon_userlist user '%s' holds a ':', left out\n",
			           escape_controls(user).c_str());
			continue;
		}
		text += user + ":" + pass + "\n";
	}
	if (write_file_mode(kUsers, text, 0600) != 0) {
		perror(kUsers);
		return false;
	}
	return true;
}

// The user's extra lines, admin text, copied without carriage returns (stored back cleaned).
void additional_lines(Conf& c)
{
	std::string extra = nvram_safe_get("chilli_additional");
	if (extra.empty())
		return;
	std::string clean;
	for (char ch : extra)
		if (ch != '\r')
			clean += ch;
	c.raw(clean);
	if (clean.size() != extra.size()) {
		nvram_set("chilli_additional", clean);
		nvram_async_commit();
	}
}

void write_free_conf(bool storage)
{
	nvram_unset("chilli_def_enable");
	if (!write_users())
		return;
	Conf c;
	c.line("ipup", kIpUp);
	c.line("ipdown", kIpDown);
	setting_line(c, "radiusserver1", "chilli_radius");
	setting_line(c, "radiusserver2", "chilli_backup");
	setting_line(c, "radiussecret", "chilli_pass");
	setting_line(c, "dhcpif", "chilli_interface");
	setting_line(c, "uamserver", "chilli_url");
	if (storage) {
		c.line("conup", kConUp);
		c.line("condown", kConDown);
	}
	if (!nvram_empty("fon_userlist"))
		c.line("localusers", kUsers);
	dns_lines_free(c);
	if (!nvram_empty("chilli_uamsecret"))
		setting_line(c, "uamsecret", "chilli_uamsecret");
	if (!nvram_match("chilli_uamanydns", "0"))
		c.flag("uamanydns");
	if (!nvram_empty("chilli_uamallowed"))
		setting_line(c, "uamallowed", "chilli_uamallowed");
	uamdomain_lines(c, "chilli_uamdomain");
	if (!nvram_empty("chilli_net"))
		setting_line(c, "net", "chilli_net");
	if (nvram_matchi("chilli_macauth", 1)) {
		c.flag("macauth");
		std::string pass = nvram_safe_get("chilli_macpasswd");
		c.line("macpasswd", pass.empty() ? nvram_safe_get("chilli_macpasswd_default") : pass);
	}
	if (nvram_matchi("chilli_802.1Xauth", 1))
		c.flag("eapolenable");
	if (!nvram_empty("chilli_radiusnasid"))
		setting_line(c, "radiusnasid", "chilli_radiusnasid");
	additional_lines(c);
	if (write_file_mode(kChilliConf, c.text(), 0600) != 0)
		perror(kChilliConf);
}

void launch()
{
	if (pidof("chilli") > 0) {
		reload_daemon("chilli");
		return;
	}
	setenv("CHILLISTATEDIR", kStateDir, 1);
	ensure_dir(kStateDir, 0700);
	const char* conf = f_exists(kHotssConf) ? kHotssConf : kChilliConf;
	int status = launch_daemon_va("chilli", "--statedir=/var/run/chilli1",
	                              "--pidfile=/var/run/chilli1/chilli.pid", "-c", conf);
	kr_logstart("chillispot", status);
	if (nvram_matchi("hotss_enable", 1))
		kr_logstart("hotspotsystem", 0);
}

} // namespace

int start_chilli()
{
	if (nvram_matchi("chilli_enable", 1) && nvram_matchi("chilli_def_enable", 0) &&
	    !nvram_matchi("hotss_enable", 1)) {
		nvram_unset("chilli_def_enable");
		nvram_seti("chilli_enable", 0);
		stop_chilli();
		return 0;
	}
	if (!nvram_matchi("chilli_enable", 1) && !nvram_matchi("hotss_enable", 1)) {
		nvram_unset("chilli_def_enable");
		stop_chilli();
		return 0;
	}
	insmod("tun");
	bool storage = persistent_storage();
	if (nvram_empty("chilli_interface"))
		nvram_set("chilli_interface", get_wdev());
	if (nvram_empty("hotss_interface"))
		nvram_set("hotss_interface", get_wdev());
	ensure_dir(kDir, 0700);
	bool hot = nvram_matchi("hotss_enable", 1), free_mode = nvram_matchi("chilli_enable", 1);
	if (write_hooks(hot, free_mode) && storage)
		user_hooks();
	if (hot) {
		stop_cron();
		hosted_preset();
		write_hosted_conf(storage);
		start_cron();
	} else {
		write_free_conf(storage);
	}
	launch();
	return 0;
}

int stop_chilli()
{
	if (!stop_daemon("chilli", "daemon", false))
		return 0;
	for (const char* path : {kChilliConf, kHotssConf, kIpUp, kIpDown, "/var/run/chilli1/chilli.pid"})
		unlink(path);
	rmdir(kStateDir);
	return 0;
}
