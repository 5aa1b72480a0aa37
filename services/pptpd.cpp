// services/pptpd.cpp: the PPTP VPN server: pppd's options for its connections, the server's
// file, the link-up and link-down scripts (connection list, firewall opening, wake-on-LAN
// forward, RADIUS speed limits, per-peer statistics), the CHAP secrets and the RADIUS client
// files; its start, stop and main routine.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "boot/boot.h"
#include "core/core.h"
#include "platform/net/net.h"
#include "platform/router/board.h"
#include "platform/router/resolv.h"
#include "platform/store/nvram.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/system/text.h"
#include "services/ppp_servers.h"
#include "services/services.h"

namespace {

constexpr const char* kTag = "pptpd";
constexpr const char* kDir = "/tmp/pptpd";
constexpr const char* kOptions = "/tmp/pptpd/options.pptpd";
constexpr const char* kConf = "/tmp/pptpd/pptpd.conf";
constexpr const char* kIpUp = "/tmp/pptpd/ip-up";
constexpr const char* kIpDown = "/tmp/pptpd/ip-down";
constexpr const char* kSecrets = "/tmp/pptpd/chap-secrets";
constexpr const char* kRadiusDir = "/tmp/pptpd/radius";
constexpr const char* kRadiusConf = "/tmp/pptpd/radius/radiusclient.conf";
constexpr const char* kRadiusServers = "/tmp/pptpd/radius/servers";
constexpr const char* kConnected = "/tmp/pptp_connected";
constexpr const char* kPeerDb = "/tmp/pptp_peer.db";
constexpr const char* kSavedDir = "/jffs/etc/pptpd/";
constexpr const char* kSavedDb = "/jffs/etc/pptpd/pptp_peer.db";

bool radius() { return nvram_matchi("pptpd_radius", 1); }

void write_dns_lines(FILE* f)
{
	if (nvram_matchi("dnsmasq_enable", 1)) {
		put_option(f, "ms-dns", option_address(kTag, "lan_ipaddr"));
	} else {
		// pppd hands out IPv4 servers only; an IPv6 one would make it refuse the whole file.
		for (const auto& dns : get_dns_list(DnsList::in_use))
			if (is_dotted_quad(dns))
				put_option(f, "ms-dns", dns);
	}
	put_option(f, "ms-dns", option_address(kTag, "pptpd_dns1"));
	put_option(f, "ms-dns", option_address(kTag, "pptpd_dns2"));
}

void write_options(FILE* f)
{
	if (radius())
		fputs("plugin radius.so\nplugin radattr.so\n"
		      "radius-config-file /tmp/pptpd/radius/radiusclient.conf\n",
		      f);
	fputs("lock\nname *\nnobsdcomp\nnodeflate\nauth\nrefuse-pap\nrefuse-eap\nrefuse-chap\n"
	      "refuse-mschap\nrequire-mschap-v2\n",
	      f);
	// Without forced encryption MPPE stays optional: clients that cannot do it still connect.
	fputs(nvram_matchi("pptpd_forcemppe", 1) ? "mppe required,stateless,no40,no56\n" : "mppe stateless\n",
	      f);
	fputs("mppc\ndebug\nlogfd 2\nms-ignore-domain\nchap-secrets /tmp/pptpd/chap-secrets\n"
	      "ip-up-script /tmp/pptpd/ip-up\nip-down-script /tmp/pptpd/ip-down\nproxyarp\n"
	      "ipcp-accept-local\nipcp-accept-remote\nlcp-echo-failure 15\nlcp-echo-interval 4\n"
	      "lcp-echo-adaptive\n",
	      f);
	// An empty MTU or MRU would write "mtu " alone, which pppd refuses.
	put_option(f, "mtu", option_word(kTag, "pptpd_mtu"));
	put_option(f, "mru", option_word(kTag, "pptpd_mru"));
	std::string wins = nvram_default_get("wan_wins", "0.0.0.0");
	if (wins != "0.0.0.0")
		put_option(f, "ms-wins", option_address(kTag, "wan_wins"));
	put_option(f, "ms-wins", option_address(kTag, "pptpd_wins1"));
	put_option(f, "ms-wins", option_address(kTag, "pptpd_wins2"));
	write_dns_lines(f);
	if (nvram_matchi("ipv6_enable", 1))
		fputs("+ipv6\n", f);
}

int write_radius_files()
{
	std::string server = option_word(kTag, "pptpd_radserver");
	std::string secret = secret_setting(kTag, "pptpd_radpass");
	if (!nvram_exists("pptpd_radserver") || !nvram_exists("pptpd_radpass"))
		return 0;
	if (server.empty() || secret.empty())
		return -1;
	if (ensure_dir(kRadiusDir, 0744) != 0)
		return -1;
	std::string port = nvram_exists("pptpd_radport") ? option_word(kTag, "pptpd_radport") : "radius";
	std::string conf = "auth_order radius\nlogin_tries 4\nlogin_timeout 60\nradius_timeout 10\n"
	                   "nologin /etc/nologin\nservers /tmp/pptpd/radius/servers\n"
	                   "dictionary /etc/dictionary\nseqfile /var/run/radius.seq\n"
	                   "mapfile /etc/port-id-map\nradius_retries 3\n";
	conf += strprintf("authserver %s:%s\n", server.c_str(), port.c_str());
	if (nvram_exists("pptpd_acctport"))
		conf += strprintf("acctserver %s:%s\n", server.c_str(),
		                  option_word(kTag, "pptpd_acctport").c_str());
	int rc = write_file_mode(kRadiusConf, conf, 0644);
	return write_file_mode(kRadiusServers, server + "\t" + secret + "\n", 0600) | rc;
}

std::string server_conf()
{
	std::string conf;
	if (nvram_matchi("pptpd_bcrelay", 1)) {
		std::string lan = nvram_safe_get("lan_ifname");
		if (is_ifname(lan))
			conf += "bcrelay " + lan + "\n";
		else
			kr_loginfo(kTag, "lan_ifname is not an interface name, no broadcast relay\n");
	}
	conf += "connections " + option_word(kTag, "pptpd_conn") + "\n";
	conf += "localip " + option_word(kTag, "pptpd_lip") + "\n";
	conf += "remoteip " + option_word(kTag, "pptpd_rip") + "\n";
	return conf;
}

// Wake-on-LAN datagrams from the tunnel go to the LAN's broadcast address.
std::string wol_rule(const char* op, const std::string& broadcast)
{
	return strprintf("iptables -t nat %s PREROUTING -i \"$1\" -p udp -m udp --sport 9 -j DNAT "
	                 "--to-destination %s\n",
	                 op, broadcast.c_str());
}

std::string ip_up_script(const std::string& broadcast)
{
	std::string s = "#!/bin/sh\n"
	                "startservice set_routes -f\n"
	                "echo \"$PPPD_PID $1 $5 $6 $PEERNAME\" >> /tmp/pptp_connected\n"
	                "iptables -I INPUT -i \"$1\" -j ACCEPT\n"
	                "iptables -I FORWARD -i \"$1\" -j ACCEPT\n";
	if (!broadcast.empty())
		s += wol_rule("-I", broadcast);
	s += nvram_safe_get("pptpd_ipdown_script") + "\n";
	if (radius())
		s += kSpeedLimitLines;
	return s;
}

// The peer's totals are found and replaced by an exact comparison of the name field: a peer
// name is what the client sent and must never become part of a program (a sed address).
std::string ip_down_script(const std::string& broadcast)
{
	std::string s =
	        "#!/bin/sh\n"
	        "sed -i \"/^$PPPD_PID /d\" /tmp/pptp_connected\n"
	        "[ -e /tmp/pptp_peer.db ] || touch /tmp/pptp_peer.db\n"
	        "c=0; s=0; r=0; m=0\n"
	        "pv() { pn=\"$1\" awk '$1 == ENVIRON[\"pn\"] { m=1; printf \"c=%d; s=%d; r=%d; m=1\", "
	        "$2, $3, $4 } END { if (!m) print \"c=0; s=0; r=0; m=0\" }' /tmp/pptp_peer.db; }\n"
	        "eval \"$(pv \"$PEERNAME\")\"\n"
	        "CONTIME=$((CONNECT_TIME+c))\n"
	        "SENT=$((BYTES_SENT/1024+s))\n"
	        "RCVD=$((BYTES_RCVD/1024+r))\n"
	        "[ \"$m\" -eq 1 ] && pn=\"$PEERNAME\" awk '$1 != ENVIRON[\"pn\"]' /tmp/pptp_peer.db > "
	        "/tmp/pptpd/pptp_peer.db.new && mv /tmp/pptpd/pptp_peer.db.new /tmp/pptp_peer.db\n"
	        "echo \"$PEERNAME $CONTIME $SENT $RCVD\" >> /tmp/pptp_peer.db\n"
	        "iptables -D INPUT -i \"$1\" -j ACCEPT\n"
	        "iptables -D FORWARD -i \"$1\" -j ACCEPT\n";
	if (!broadcast.empty())
		s += wol_rule("-D", broadcast);
	s += nvram_safe_get("pptpd_ipdown_script") + "\n";
	if (radius())
		s += "tc qdisc del root dev \"$1\"\ntc qdisc del ingress dev \"$1\"\n";
	return s;
}

int write_scripts()
{
	std::string broadcast = get_broadcast(nvram_safe_get("lan_ipaddr"), nvram_safe_get("lan_netmask"));
	if (broadcast.empty())
		kr_loginfo(kTag, "the LAN address or netmask is not valid, no wake-on-LAN forward\n");
	int rc = write_file_mode(kIpUp, ip_up_script(broadcast), 0744);
	return write_file_mode(kIpDown, ip_down_script(broadcast), 0744) | rc;
}

int write_secrets()
{
	std::string auth = nvram_safe_get("pptpd_auth");
	return write_file_mode(kSecrets, auth.empty() ? "" : auth + "\n", 0600);
}

int write_server_files()
{
	if (ensure_dir(kDir, 0744) != 0)
		return -1;
	FilePtr f = open_private(kOptions, 0644);
	if (!f)
		return -1;
	write_options(f.get());
	int rc = close_file(std::move(f));
	if (radius())
		rc |= write_radius_files();
	rc |= write_file_mode(kConf, server_conf(), 0644);
	rc |= write_scripts();
	rc |= write_secrets();
	// The scripts append to these as root: our own files, which nobody else can replace.
	rc |= ensure_own_file(kConnected, 0644);
	rc |= ensure_own_file(kPeerDb, 0644);
	return rc;
}

} // namespace

int start_pptpd()
{
	if (nvram_match("pptpd_enable", "0"))
		return 0;
	stop_pptpd();
	insmod("gre pptp");
	mkdir_p("/jffs/etc", 0700);
	mkdir_p(kSavedDir, 0700);
	if (peer_db_persistent())
		copy_peer_db_in(kSavedDb, kPeerDb);
	if (write_server_files() != 0) {
		fprintf(stderr, "pptpd: the server's files could not be written, not started\n");
		return -1;
	}
	start_pppmodules();
	launch_daemon_va("pptpd", "-c", kConf, "-o", kOptions);
	return 0;
}

int stop_pptpd()
{
	stop_daemon("pptpd", "pptp server", false);
	stop_daemon("bcrelay", "pptp broadcast relay", false);
	unlink(kConnected);
	// A stopped server needs no passwords in /tmp; the next start writes them again.
	unlink(kSecrets);
	unlink(kRadiusServers);
	if (peer_db_persistent())
		copy_peer_db_out(kPeerDb, kSavedDir);
	kr_loginfo(kTag, "daemon successfully stopped\n");
	return 0;
}

int main_pptpd(int argc, char** argv)
{
	std::string arg = argc > 1 && argv[1] ? argv[1] : "";
	if (arg.find("start") != std::string::npos) {
		start_pptpd();
	} else if (arg.find("stop") != std::string::npos) {
		stop_pptpd();
	} else if (arg.find("restart") != std::string::npos) {
		stop_pptpd();
		start_pptpd();
	} else {
		fprintf(stderr, "usage: poptop [start|stop|restart]\n");
		return 22;
	}
	return 0;
}
