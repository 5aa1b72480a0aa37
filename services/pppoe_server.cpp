// services/pppoe_server.cpp: the PPPoE access concentrator: pppd's options for its connections,
// the local CHAP secrets or the RADIUS client files, the link-up and link-down scripts, and the
// start and stop of pppoe-server. The connection lists the scripts keep are in
// services/pppoe_server_lists.cpp.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "boot/boot.h"
#include "core/core.h"
#include "platform/net/net.h"
#include "platform/router/resolv.h"
#include "platform/store/nvram.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/system/text.h"
#include "services/ppp_servers.h"
#include "services/services.h"

namespace {

constexpr const char* kTag = "pppoeserver";
constexpr const char* kDir = "/tmp/pppoeserver";
constexpr const char* kOptions = "/tmp/pppoeserver/pppoe-server-options";
constexpr const char* kSecrets = "/tmp/pppoeserver/chap-secrets";
constexpr const char* kRadiusDir = "/tmp/pppoeserver/radius";
constexpr const char* kRadiusConf = "/tmp/pppoeserver/radius/radiusclient.conf";
constexpr const char* kRadiusServers = "/tmp/pppoeserver/radius/servers";
constexpr const char* kIpUp = "/tmp/pppoeserver/ip-up.sh";
constexpr const char* kIpDown = "/tmp/pppoeserver/ip-down.sh";
constexpr const char* kConnected = "/tmp/pppoe_connected";
constexpr const char* kPeerDb = "/tmp/pppoe_peer.db";
constexpr const char* kSavedDir = "/jffs/etc/pppoeserver";
constexpr const char* kSavedDb = "/jffs/etc/pppoeserver/pppoe_peer.db";
constexpr const char* kPidFile = "/var/run/pppoeserver.pid";

struct Switch {
	const char* key;
	const char* off;
	const char* on;
};
constexpr Switch kCompression[] = {
        {"pppoeserver_bsdcomp", "nobsdcomp", "bsdcomp 12"},
        {"pppoeserver_deflate", "nodeflate", "deflate 12"},
        {"pppoeserver_lzs", "nolzs", "lzs"},
        {"pppoeserver_mppc", "nomppc", "mppc"},
};

struct RadiusLine {
	const char* key;
	const char* value; // null: the key stands alone
};
constexpr RadiusLine kRadiusLines[] = {
        {"auth_order", "radius"},
        {"login_tries", "4"},
        {"login_timeout", "60"},
        {"nologin", "/etc/nologin"},
        {"issue", "/etc/issue"},
        {"servers", "/tmp/pppoeserver/radius/servers"},
        {"dictionary", "/etc/dictionary"},
        {"login_radius", "/usr/local/sbin/login.radius"},
        {"seqfile", "/var/run/radius.seq"},
        {"mapfile", "/etc/port-id-map"},
        {"default_realm", nullptr},
        {"radius_timeout", "10"},
        {"radius_retries", "3"},
        {"login_local", "/bin/login"},
};

bool radius() { return nvram_default_get("pppoeradius_enabled", "0") != "0"; }

// With the WAN itself on PPP, forwarding is opened per client link by the scripts; otherwise
// once for every ppp interface.
bool wan_on_ppp()
{
	std::string proto = nvram_safe_get("wan_proto");
	return proto == "pppoe" || proto == "pptp" || proto == "pppoe_dual";
}

// A word of pppd's secrets file: plain text as it stands, anything else in double quotes with
// backslash escapes, so that a '#' or a quote in a password stays part of it.
std::string secrets_word(const std::string& w)
{
	if (w.find_first_of("\"'\\#") == std::string::npos)
		return w;
	std::string q = "\"";
	for (char c : w) {
		if (c == '"' || c == '\\')
			q += '\\';
		q += c;
	}
	return q + "\"";
}

bool has_controls(const std::string& s)
{
	for (char c : s)
		if (is_control(c))
			return true;
	return false;
}

std::string secrets_text()
{
	std::string text;
	for (const auto& entry : words(nvram_safe_get("pppoeserver_chaps"))) {
		auto user = getentrybyidx(entry, 0), pass = getentrybyidx(entry, 1);
		auto addr = getentrybyidx(entry, 2), state = getentrybyidx(entry, 3);
		if (entry.size() > 255 || !user || !pass || !addr || !state || *state != "on")
			continue;
		if (user->empty() || has_controls(entry) || !is_plain_word(*addr)) {
			kr_loginfo(kTag, "a pppoeserver_chaps entry is not usable, left out\n");
			continue;
		}
		text += strprintf("%s * %s %s\n", secrets_word(*user).c_str(), secrets_word(*pass).c_str(),
		                  *addr == "0.0.0.0" ? "*" : addr->c_str());
	}
	return text;
}

// "authserver a:p, b:q" with a backup server that is set and not 0.0.0.0, "authserver a:p"
// without.
std::string server_line(const char* what, const std::string& main, const char* port_key,
                        const std::string& backup, const char* backup_port_key)
{
	std::string line = strprintf("%s %s:%s", what, main.c_str(), option_word(kTag, port_key).c_str());
	if (!backup.empty() && backup != "0.0.0.0")
		line += strprintf(", %s:%s", backup.c_str(), option_word(kTag, backup_port_key).c_str());
	return line + "\n";
}

int write_radius_files()
{
	if (ensure_dir(kRadiusDir, 0700) != 0)
		return -1;
	std::string conf;
	for (const auto& l : kRadiusLines)
		conf += l.value ? strprintf("%s\t%s\n", l.key, l.value) : strprintf("%s\n", l.key);
	std::string main = option_word(kTag, "pppoeserver_authserverip");
	std::string backup = option_word(kTag, "pppoeserver_authserverip_backup");
	conf += server_line("authserver", main, "pppoeserver_authserverport", backup,
	                    "pppoeserver_authserverport_backup");
	conf += server_line("acctserver", main, "pppoeserver_acctserverport", backup,
	                    "pppoeserver_acctserverport_backup");
	int rc = write_file_mode(kRadiusConf, conf, 0644);
	std::string servers =
	        strprintf("%s %s\n", main.c_str(), secret_setting(kTag, "pppoeserver_sharedkey").c_str());
	if (!backup.empty())
		servers += strprintf("%s %s\n", backup.c_str(),
		                     secret_setting(kTag, "pppoeserver_sharedkey_backup").c_str());
	return write_file_mode(kRadiusServers, servers, 0600) | rc;
}

int write_authentication(FILE* f)
{
	if (!radius()) {
		fputs("chap-secrets /tmp/pppoeserver/chap-secrets\n", f);
		return write_file_mode(kSecrets, secrets_text(), 0600);
	}
	fputs("login\nplugin radius.so\nplugin radattr.so\n"
	      "radius-config-file /tmp/pppoeserver/radius/radiusclient.conf\n",
	      f);
	return write_radius_files();
}

std::string ip_up_script()
{
	std::string s = "#!/bin/sh\n";
	if (nvram_match("filter", "on"))
		s += "iptables -I INPUT -i \"$1\" -j ACCEPT\n";
	if (wan_on_ppp())
		s += "iptables -I FORWARD -i \"$1\" -j ACCEPT\niptables -I FORWARD -o \"$1\" -j ACCEPT\n";
	s += "addpppoeconnected \"$PPPD_PID\" \"$1\" \"$5\" \"$PEERNAME\"\n";
	if (radius())
		s += kSpeedLimitLines;
	return s;
}

// The stored totals are looked up by an exact comparison of the peer-name field (awk reads the
// name from the environment, so no character of it is taken as code or as an escape).
std::string ip_down_script()
{
	std::string s = "#!/bin/sh\n"
	                "delpppoeconnected \"$PPPD_PID\" \"$PEERNAME\"\n"
	                "CONTIME=; SENT=; RCVD=\n"
	                "eval \"$(awk -F '\\t\\t' '$4 == ENVIRON[\"PEERNAME\"] { printf \"CONTIME=%.0f; "
	                "SENT=%.0f; RCVD=%.0f\\n\", $1, $2, $3; exit }' /tmp/pppoe_peer.db 2>/dev/null)\"\n"
	                "CONTIME=$((CONTIME+CONNECT_TIME))\n"
	                "SENT=$((SENT+BYTES_SENT))\n"
	                "RCVD=$((RCVD+BYTES_RCVD))\n"
	                "addpppoetime \"$PEERNAME\" \"$CONTIME\" \"$SENT\" \"$RCVD\"\n";
	if (wan_on_ppp())
		s += "iptables -D FORWARD -i \"$1\" -j ACCEPT\niptables -D FORWARD -o \"$1\" -j ACCEPT\n";
	if (nvram_match("filter", "on"))
		s += "iptables -D INPUT -i \"$1\" -j ACCEPT\n";
	if (radius())
		s += "tc qdisc del root dev \"$1\"\ntc qdisc del dev \"$1\" ingress\n";
	return s;
}

void forward_all_ppp(const char* op)
{
	eval_va("/usr/sbin/iptables", op, "FORWARD", "-i", "ppp+", "-j", "ACCEPT");
	eval_va("/usr/sbin/iptables", op, "FORWARD", "-o", "ppp+", "-j", "ACCEPT");
}

// The launch's values go to pppoe-server as arguments of their own: each must be what its
// option takes, never another option. The first that is not is named and nothing starts.
bool launch_args(Argv& argv)
{
	std::string ifname = nvram_safe_get("pppoeserver_interface");
	std::string addr_key = ifname == "br0" ? "lan_ipaddr" : ifname + "_ipaddr";
	auto number = [](std::string_view s) {
		return !s.empty() && s.size() <= 9 && s.find_first_not_of("0123456789") == std::string::npos;
	};
	struct Value {
		std::string key;
		bool (*ok)(std::string_view);
		const char* what;
	};
	const Value values[] = {
	        {"pppoeserver_interface", is_ifname, "an interface name"},
	        {addr_key, is_dotted_quad, "an IPv4 address"},
	        {"pppoeserver_sessionlimit", number, "a number"},
	        {"pppoeserver_clcount", number, "a number"},
	        {"pppoeserver_pool", is_dotted_quad, "an IPv4 address"},
	};
	// The interface comes first: the address setting is named after it.
	for (const auto& v : values)
		if (!v.ok(nvram_safe_get(v.key))) {
			std::string key = escape_controls(v.key);
			kr_loginfo(kTag, "%s is not %s, not started\n", key.c_str(), v.what);
			fprintf(stderr, "pppoeserver: %s is not %s, not started\n", key.c_str(), v.what);
			return false;
		}
	argv = {"pppoe-server",
	        "-k",
	        "-I",
	        ifname,
	        "-L",
	        nvram_safe_get(addr_key),
	        "-i",
	        "-x",
	        nvram_safe_get("pppoeserver_sessionlimit"),
	        "-N",
	        nvram_safe_get("pppoeserver_clcount"),
	        "-R",
	        nvram_safe_get("pppoeserver_pool"),
	        "-X",
	        kPidFile,
	        "-O",
	        kOptions};
	return true;
}

} // namespace

void write_pppoeserver_options(FILE* f)
{
	for (const auto& c : kCompression)
		fprintf(f, "%s\n", nvram_default_get(c.key, "0") == "0" ? c.off : c.on);
	fputs(nvram_default_get("pppoeserver_encryption", "0") == "1" ? "require-mppe-128\n" : "nomppe\n", f);
	fputs("auth\nrefuse-eap\nrefuse-pap\nrefuse-chap\nrefuse-mschap\nrequire-mschap-v2\nnopcomp\n"
	      "default-mru\n",
	      f);
	// A value that is empty leaves its line out ("mtu " alone is refused by pppd).
	put_option(f, "mtu", option_word(kTag, "pppoeserver_mtu"));
	put_option(f, "mru", option_word(kTag, "pppoeserver_mru"));
	fputs("default-asyncmap\nnoipdefault\ndefaultroute\nnetmask 255.255.255.255\n"
	      "ip-up-script /tmp/pppoeserver/ip-up.sh\nip-down-script /tmp/pppoeserver/ip-down.sh\n"
	      "lcp-echo-adaptive\n",
	      f);
	put_option(f, "lcp-echo-interval", option_word(kTag, "pppoeserver_lcpechoint"));
	put_option(f, "lcp-echo-failure", option_word(kTag, "pppoeserver_lcpechofail"));
	fputs("lcp-echo-adaptive\n", f);
	put_option(f, "idle", option_word(kTag, "pppoeserver_idle"));
	fputs(nvram_match("pppoeserver_interface", "br0") ? "proxyarp\nktune\n" : "noktune\n", f);
	if (nvram_default_get("wan_wins", "0.0.0.0") != "0.0.0.0")
		put_option(f, "ms-wins", option_address(kTag, "wan_wins"));
	for (const auto& dns : get_dns_list(DnsList::in_use))
		if (is_dotted_quad(dns))
			put_option(f, "ms-dns", dns);
}

int write_pppoeserver_scripts()
{
	int rc = write_file_mode(kIpUp, ip_up_script(), 0700);
	rc |= write_file_mode(kIpDown, ip_down_script(), 0700);
	if (peer_db_persistent())
		mkdir_p("/jffs/etc", 0700);
	mkdir_p(kSavedDir, 0700);
	copy_peer_db_in(kSavedDb, kPeerDb);
	return rc;
}

int start_pppoeserver()
{
	if (nvram_default_get("pppoeserver_enabled", "0") != "1")
		return 0;
	Argv launch;
	if (!launch_args(launch))
		return -1;
	if (ensure_dir(kDir, 0700) != 0)
		return -1;
	FilePtr f = open_private(kOptions, 0644);
	if (!f)
		return -1;
	write_pppoeserver_options(f.get());
	int rc = write_authentication(f.get());
	rc |= close_file(std::move(f));
	rc |= write_pppoeserver_scripts();
	if (rc != 0) {
		fprintf(stderr, "pppoeserver: the server's files could not be written, not started\n");
		return -1;
	}
	if (!wan_on_ppp())
		forward_all_ppp("-I");
	start_pppmodules();
	launch_daemon(launch);
	return 0;
}

int stop_pppoeserver()
{
	// The local passwords go with every stop, whether a server was running or not.
	unlink(kSecrets);
	if (!stop_daemon("pppoe-server", "daemon", false))
		return 0;
	for (const char* path : {kConnected, kRadiusConf, kRadiusServers, kIpUp, kIpDown, kOptions})
		unlink(path);
	if (peer_db_persistent()) {
		mkdir_p("/jffs/etc", 0700);
		mkdir_p(kSavedDir, 0700);
		copy_peer_db_out(kPeerDb, kSavedDir);
	}
	if (!wan_on_ppp())
		forward_all_ppp("-D");
	return 0;
}
