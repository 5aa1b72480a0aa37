// services/ftp.cpp: the FTP server proftpd: its own account file (the FTP users of the share
// list), proftpd.conf with a directory per share, the shares bound into the users' homes, and
// authentication against a RADIUS server instead of the account file.
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/core.h"
#include "platform/net/net.h"
#include "platform/router/board.h"
#include "platform/router/names.h"
#include "platform/router/user_lists.h"
#include "platform/store/nvram.h"
#include "platform/system/crypt.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/system/proc.h"
#include "platform/system/text.h"
#include "services/services.h"

namespace {

constexpr const char* kTag = "proftpd";
constexpr const char* kDeps =
        "proftpd_acctserverport proftpd_authserverip proftpd_enable proftpd_anon_subdir "
        "proftpd_authserverport proftpd_anon proftpd_port proftpd_anon_dir proftpd_rad proftpd_wan "
        "proftpd_sharedkey samba3_users samba3_shares";
constexpr const char* kDirs[] = {"/tmp/proftpd", "/tmp/proftpd/etc", "/tmp/proftpd/var"};
constexpr const char* kUsers = "/tmp/proftpd/users";
constexpr const char* kPasswd = "/tmp/proftpd/etc/passwd";
constexpr const char* kConf = "/tmp/proftpd/etc/proftpd.conf";
constexpr const char* kScoreboard = "/tmp/proftpd/etc/proftpd.scoreboard";

constexpr const char* kServerHead = "ServerName      VELMAR\n"
                                    "DefaultAddress  %s\n"
                                    "ServerType      standalone\n"
                                    "DefaultServer   on\n"
                                    "ScoreboardFile  /tmp/proftpd/etc/proftpd.scoreboard\n"
                                    "Port            %s\n"
                                    "Umask           022\n"
                                    "MaxInstances    10\n"
                                    "MaxLoginAttempts 3\n"
                                    "User            root\n"
                                    "Group           root\n"
                                    "UseReverseDNS   off\n"
                                    "RootLogin       on\n"
                                    "AllowOverwrite  on\n"
                                    "AllowRetrieveRestart  on\n"
                                    "AllowStoreRestart  on\n"
                                    "<Limit WRITE>\n"
                                    "  DenyAll\n"
                                    "</Limit>\n"
                                    "<Limit SITE_CHMOD>\n"
                                    "  DenyAll\n"
                                    "</Limit>\n"
                                    "DelayEngine     off\n"
                                    "WtmpLog         off\n"
                                    "DefaultRoot     ~\n";

void refuse(const char* why)
{
	kr_loginfo(kTag, "%s, the FTP server is not started\n", why);
	fprintf(stderr, "%s, the FTP server is not started\n", why);
}

bool port_number(const std::string& s)
{
	if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos)
		return false;
	int n = std::stoi(s);
	return n >= 1 && n <= 65535;
}

// One word of proftpd.conf: printable, no blank, no quote or backslash.
bool conf_word(const std::string& s)
{
	if (s.empty() || s.size() > 128)
		return false;
	for (char c : s)
		if (!isgraph(static_cast<unsigned char>(c)) || c == '"' || c == '\\')
			return false;
	return true;
}

bool ftp_user(const share_user& u) { return (u.flags & kShareUserFtp) && !u.name.empty(); }

std::string home_of(const std::string& name) { return std::string(kUsers) + "/" + name; }

bool octal(char c) { return c >= '0' && c <= '7'; }

// "\040" and the other octal escapes of a /proc/mounts field.
std::string unescape_mount_field(std::string_view f)
{
	std::string out;
	for (size_t i = 0; i < f.size(); i++) {
		if (f[i] == '\\' && i + 3 < f.size() && octal(f[i + 1]) && octal(f[i + 2]) &&
		    octal(f[i + 3])) {
			out += static_cast<char>((f[i + 1] - '0') * 64 + (f[i + 2] - '0') * 8 +
			                         (f[i + 3] - '0'));
			i += 3;
		} else {
			out += f[i];
		}
	}
	return out;
}

// Whether the mount point is a share bound into a user's home: /tmp/proftpd/users/<user>/<label>.
bool share_mount(const std::string& target)
{
	std::string prefix = std::string(kUsers) + "/";
	if (target.compare(0, prefix.size(), prefix) != 0)
		return false;
	std::string rest = target.substr(prefix.size());
	size_t slash = rest.find('/');
	return slash != std::string::npos && slash > 0 && slash + 1 < rest.size() &&
	       rest.find('/', slash + 1) == std::string::npos;
}

// Unmounts the shares bound into the users' homes, the latest first (a share bound twice
// comes off twice).
void unmount_shares(int flags)
{
	std::ifstream in(hw_path("/proc/mounts"));
	std::vector<std::string> targets;
	for (std::string line; std::getline(in, line);) {
		if (line.find("proftpd") == std::string::npos)
			continue;
		auto w = words(line);
		if (w.size() >= 2 && share_mount(unescape_mount_field(w[1])))
			targets.push_back(unescape_mount_field(w[1]));
	}
	for (auto it = targets.rbegin(); it != targets.rend(); ++it)
		umount_fs(it->c_str(), flags);
}

// The account file: one line per FTP user, its home made; the anonymous account when on.
// Every account is uid 0: the server hands the users the shares as root.
std::string passwd_text(const std::vector<share_user>& users)
{
	std::string text;
	for (const auto& u : users) {
		if (!ftp_user(u))
			continue;
		std::string hash = zencrypt(u.password);
		if (hash.empty()) {
			kr_loginfo(kTag, "no password hash for %s, the user is left out\n", u.name.c_str());
			continue;
		}
		ensure_dir(home_of(u.name).c_str(), 0700);
		text += strprintf("%s:%s:0:0:Ftp User,,,:%s:/bin/sh\n", u.name.c_str(), hash.c_str(),
		                  home_of(u.name).c_str());
	}
	if (nvram_matchi("proftpd_anon", 1))
		text += "ftp:x:0:0:Ftp Anon,,,:/tmp/root:/bin/sh\n";
	return text;
}

// A directory section per share with FTP users, writable for "rw" shares; the share is bound
// into each of its users' homes under its label.
std::string share_sections(const std::vector<share_user>& users)
{
	std::string text;
	for (const auto& s : getsamba3shares()) {
		auto names = share_users_with(s, users, kShareUserFtp);
		if (names.empty() || s.label.empty())
			continue;
		text += strprintf("<Directory \"~/%s\">\n", s.label.c_str());
		if (s.access == "rw")
			text += "  <Limit WRITE>\n    AllowAll\n  </Limit>\n";
		text += "</Directory>\n";
		std::string source = share_path(s);
		for (const auto& n : names) {
			std::string target = home_of(n) + "/" + s.label;
			ensure_dir(target.c_str(), 0755);
			mount_fs(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr);
		}
	}
	return text;
}

// How users log in: the account file, or the RADIUS server; nothing when the RADIUS settings
// are not usable (the server must then not start: it would fall back to the system's accounts).
std::optional<std::string> auth_lines()
{
	if (nvram_matchi("proftpd_rad", 0) || nvram_empty("proftpd_rad"))
		return strprintf("AuthUserFile\t%s\n", kPasswd);
	std::string ip = nvram_safe_get("proftpd_authserverip");
	std::string auth = nvram_safe_get("proftpd_authserverport");
	std::string acct = nvram_safe_get("proftpd_acctserverport");
	std::string key = nvram_safe_get("proftpd_sharedkey");
	if (!is_dotted_quad(ip) && !is_dns_name(ip))
		return std::nullopt;
	if (!port_number(auth) || !port_number(acct) || !conf_word(key))
		return std::nullopt;
	return strprintf("AuthOrder mod_radius.c\n"
	                 "RadiusEngine\ton\n"
	                 "RadiusAuthServer\t%s:%s\t%s 5\n"
	                 "RadiusAcctServer\t%s:%s\t%s 5\n"
	                 "RadiusUserInfo 0 0 /mnt /bin/false\n",
	                 ip.c_str(), auth.c_str(), key.c_str(), ip.c_str(), acct.c_str(), key.c_str());
}

std::string anonymous_section()
{
	if (!nvram_matchi("proftpd_anon", 1))
		return "";
	std::string dir = nvram_safe_get("proftpd_anon_dir");
	if (dir.empty() || dir.find('"') != std::string::npos ||
	    std::any_of(dir.begin(), dir.end(), is_control)) {
		kr_loginfo(kTag, "proftpd_anon_dir is not a usable path, no anonymous access\n");
		return "";
	}
	return strprintf("<Anonymous \"%s\">\n"
	                 "  User           ftp\n"
	                 "  Group          root\n"
	                 "  UserAlias      anonymous ftp\n"
	                 "</Anonymous>\n",
	                 dir.c_str());
}

} // namespace

const char* ftpsrv_deps() { return kDeps; }
const char* ftpsrv_proc() { return "proftpd"; }

int start_ftpsrv()
{
	if (!nvram_matchi("proftpd_enable", 1))
		return stop_ftpsrv();
	std::string lan = nvram_safe_get("lan_ipaddr");
	std::string port = nvram_empty("proftpd_port") ? "21" : nvram_safe_get("proftpd_port");
	auto auth = auth_lines();
	if (!is_dotted_quad(lan) || !port_number(port)) {
		refuse("lan_ipaddr or proftpd_port is not valid");
		return -1;
	}
	if (!auth) {
		refuse("the RADIUS server, its ports or the shared key are not valid");
		return -1;
	}
	for (const char* d : kDirs)
		ensure_dir(d, 0700);
	ensure_dir(kUsers, 0700);
	auto users = getsamba3users();
	// The account file holds password hashes: closed to others from its first byte.
	if (write_file_mode(kPasswd, passwd_text(users), 0660) != 0)
		perror(kPasswd);
	// A share taken out of the list (or a user out of a share) must not stay reachable through
	// an earlier binding; bindings are made afresh below.
	unmount_shares(MNT_DETACH);
	std::string conf = strprintf(kServerHead, lan.c_str(), port.c_str());
	conf += share_sections(users);
	conf += *auth;
	conf += anonymous_section();
	// It holds the RADIUS shared key.
	if (write_file_mode(kConf, conf, 0600) != 0) {
		perror(kConf);
		return -1;
	}
	if (pidof("proftpd") > 0) {
		reload_daemon("proftpd");
	} else {
		launch_daemon_va("proftpd");
		kr_loginfo("proftpd", "server successfully started\n");
	}
	nvram_set("usb_reason", "proftp_start");
	eval_va(service_program(), "run_rc_usb", "start");
	return 0;
}

int stop_ftpsrv()
{
	unlink(kPasswd);
	unlink(kConf);
	unlink(kScoreboard);
	stop_daemon("proftpd", "FTP Server");
	unmount_shares(0);
	nvram_delstates(kDeps);
	return 0;
}
