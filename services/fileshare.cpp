// services/fileshare.cpp: SMB file sharing: the accounts of the SMB users, smb.conf with a
// section per share, the SMB password file, and smbd and nmbd.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "boot/boot.h"
#include "core/core.h"
#include "platform/router/board.h"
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

constexpr const char* kTag = "samba3";
constexpr const char* kSmbConf = "/tmp/smb.conf";
constexpr const char* kSmbPasswd = "/var/samba/smbpasswd";
// The system's account file: /etc/passwd on the router is a link to it.
constexpr const char* kPasswd = "/tmp/etc/passwd";
constexpr const char* kGuestLine = "nobody:*:65534:65534:nobody:/var:/bin/false";
constexpr int kFirstUid = 1000;

// Directories of the daemons: their own closed to others, the shared parents as they are.
constexpr const char* kSharedDirs[] = {"/var/run", "/var/cache"};
constexpr const char* kOwnDirs[] = {"/var/samba", "/var/run/samba", "/var/cache/samba"};

// One line of the [global] section: a fixed value, or the value of a setting.
struct GlobalLine {
	const char* key;
	const char* value;
	const char* setting = nullptr;
};

constexpr GlobalLine kGlobal[] = {
        {"log level", "1"},
        {"netbios name", nullptr, "router_name"},
        {"server string", nullptr, "samba3_srvstr"},
        {"syslog", "10"},
        {"encrypt passwords", "true"},
        {"preferred master", "yes"},
        {"use sendfile", "yes"},
        {"aio read size", "2048"},
        {"aio write size", "2048"},
        {"large readwrite", "yes"},
        {"security", "user"},
        {"oplocks", "yes"},
        {"mangled names", "no"},
        {"max stat cache size", "64"},
        {"workgroup", nullptr, "samba3_workgrp"},
        {"bind interfaces only", "yes"},
        {"guest account", "nobody"},
        {"map to guest", nullptr, "samba3_guest"},
        {"smb passwd file", "/var/samba/smbpasswd"},
        {"private dir", "/var/samba"},
        {"passdb backend", "smbpasswd"},
        {"log file", "/var/smbd.log"},
        {"max log size", "1000"},
        {"socket options", "TCP_NODELAY IPTOS_LOWDELAY SO_SNDBUF=262144 SO_RCVBUF=262144"},
        {"read raw", "yes"},
        {"write raw", "yes"},
        {"max xmit", "65536"},
        {"dead time", "15"},
        {"getwd cache", "yes"},
        {"lpq cache time", "30"},
        {"min protocol", nullptr, "samba3_min_proto"},
        {"max protocol", nullptr, "samba3_max_proto"},
        {"printing", "none"},
        {"load printers", "No"},
        {"usershare allow guests", "Yes"},
};

bool one_line(std::string_view s)
{
	for (char c : s)
		if (is_control(c))
			return false;
	return true;
}

// A setting's value for a line of smb.conf; a value that would end the line leaves the line
// out, so nothing from a setting becomes a parameter of its own.
std::string global_lines()
{
	std::string text = "[global]\n";
	for (const auto& g : kGlobal) {
		std::string value = g.setting ? nvram_safe_get(g.setting) : g.value;
		if (!one_line(value)) {
			kr_loginfo(kTag, "%s holds a control character, \"%s\" left out\n", g.setting, g.key);
			fprintf(stderr, "%s holds a control character, \"%s\" left out\n", g.setting, g.key);
			continue;
		}
		text += strprintf("%s = %s\n", g.key, value.c_str());
	}
	return text;
}

bool smb_user(const share_user& u) { return (u.flags & kShareUserSmb) && !u.name.empty(); }

std::string share_section(const share_entry& s, const std::vector<std::string>& valid)
{
	std::string text = strprintf("[%s]\ncomment = \"%s\"\npath = \"%s\"\nread only = %s\nguest ok = %s\n",
	                             s.label.c_str(), s.label.c_str(), share_path(s).c_str(),
	                             s.access == "ro" ? "yes" : "no", s.is_public ? "yes" : "no");
	if (!s.is_public) {
		text += "valid users =";
		for (size_t i = 0; i < valid.size(); i++)
			text += (i ? ", " : " ") + valid[i];
		text += "\n";
	}
	return text + "\nforce user = root\n";
}

std::string smb_conf_text(const std::vector<share_user>& users)
{
	std::string text = global_lines();
	for (const auto& s : getsamba3shares()) {
		if (s.label.empty())
			continue;
		auto valid = share_users_with(s, users, kShareUserSmb);
		if (s.is_public || !valid.empty())
			text += share_section(s, valid);
	}
	return text;
}

// The guest account and one account per SMB user (uids from 1000) after the system's own
// accounts, which start_mkfiles has just written. A line already there is not added again.
void add_accounts(const std::vector<share_user>& users)
{
	auto text = read_file(kPasswd);
	if (!text) {
		kr_loginfo(kTag, "%s cannot be read, no accounts added\n", kPasswd);
		return;
	}
	std::string passwd = *text;
	if (!passwd.empty() && passwd.back() != '\n')
		passwd += '\n';
	auto add = [&passwd](const std::string& line) {
		if (("\n" + passwd).find("\n" + line + "\n") == std::string::npos)
			passwd += line + "\n";
	};
	add(kGuestLine);
	int uid = kFirstUid;
	for (const auto& u : users)
		if (smb_user(u))
			add(strprintf("%s:*:%d:1000:%s:/var:/bin/false", u.name.c_str(), uid++,
			              u.name.c_str()));
	if (write_file_mode(kPasswd, passwd, 0600) != 0)
		perror(kPasswd);
}

// The password goes in on standard input (twice, as smbpasswd asks for it), never on the
// command line, which every process can read.
void set_smb_password(const std::string& conf, const std::string& name, const std::string& password)
{
	std::string out;
	int rc = eval_input({"smbpasswd", "-c", conf, "-s", "-a", name}, password + "\n" + password + "\n",
	                    &out);
	if (rc != 0)
		kr_loginfo(kTag, "smbpasswd could not set the password of %s\n", name.c_str());
}

void make_dirs()
{
	for (const char* d : kSharedDirs)
		if (!f_exists(d))
			ensure_dir(d, 0755);
	for (const char* d : kOwnDirs)
		ensure_dir(d, 0700);
	// The SMB password file starts empty on each start; it holds password hashes.
	if (write_file_mode(kSmbPasswd, "", 0600) != 0)
		perror(kSmbPasswd);
}

void start_or_reload(const char* daemon, const std::string& conf)
{
	if (pidof(daemon) > 0) {
		reload_daemon(daemon);
		return;
	}
	eval_va(daemon, "-D", "-s", conf);
	if (pidof(daemon) <= 0) // the second try is the one that counts
		launch_daemon_va(daemon, "-D", "-s", conf);
}

void remove_pid_files()
{
	DIR* d = opendir("/var/run");
	if (!d)
		return;
	constexpr std::string_view kSuffix = "smb.conf.pid";
	while (struct dirent* e = readdir(d)) {
		std::string_view name = e->d_name;
		if (name.size() >= kSuffix.size() && name.substr(name.size() - kSuffix.size()) == kSuffix)
			unlink(("/var/run/" + std::string(name)).c_str());
	}
	closedir(d);
}

} // namespace

int start_samba3()
{
	if (!nvram_matchi("samba3_enable", 1)) {
		if (nvram_matchi("txworkq", 1)) {
			nvram_unset("txworkq");
			nvram_async_commit();
		}
		stop_samba3();
		return 0;
	}
	update_timezone();
	if (!nvram_matchi("txworkq", 1)) {
		nvram_seti("txworkq", 1);
		nvram_async_commit();
	}
	start_mkfiles();
	make_dirs();
	bool advanced = nvram_matchi("samba3_advanced", 1);
	auto users = advanced ? std::vector<share_user>{} : getsamba3users();
	add_accounts(users);
	std::string text = advanced ? nvram_safe_get("samba3_conf") : smb_conf_text(users);
	if (write_file_mode(kSmbConf, text, 0644) != 0)
		perror(kSmbConf);
	// smbpasswd reads the configuration for the password file, so it runs once that is written.
	std::string conf = getdefaultconfig("smbd", "smb.conf");
	set_smb_password(conf, "nobody", random_bytes_text(16, "abcdefghijklmnopqrstuvwxyz0123456789"));
	for (const auto& u : users)
		if (smb_user(u))
			set_smb_password(conf, u.name, u.password);
	struct stat st;
	if (lstat("/jffs", &st) == 0 && S_ISDIR(st.st_mode))
		chmod("/jffs", 0755);
	start_or_reload("smbd", conf);
	start_or_reload("nmbd", conf);
	return 0;
}

int stop_samba3()
{
	stop_daemon("smbd", "samba daemon");
	stop_daemon("nmbd", "daemon");
	remove_pid_files();
	return 0;
}
