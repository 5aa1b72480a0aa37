// boot/user_files.cpp: the user database and the routines that change the web login.
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "boot/boot.h"
#include "boot/init_steps.h"
#include "build_config.h"
#include "services/services.h"
#include "platform/system/crypt.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"

namespace {

constexpr const char* kPasswd = "/tmp/etc/passwd";
constexpr const char* kGroup = "/tmp/etc/group";

constexpr const char* kPrivateDirs[] = {"/tmp/root", "/tmp/root/.ssh", "/tmp/etc"};
constexpr const char* kSpoolDirs[] = {"/var/spool", "/var/spool/cron", "/var/spool/cron/crontabs"};
// /var/lock at the mode device init and the per-service lock give it: root writes, all read.
constexpr const char* kVarDirs[] = {"/var/lock",     "/var/lock/subsys", "/var/lib",
                                    "/var/lib/misc", "/var/tmp",         "/var/log"};

// A crypt text: anything else could end the field or the line and forge a user.
bool plain_crypt_text(std::string_view s)
{
	if (s.empty() || s.size() > 128)
		return false;
	for (char c : s)
		if (!(isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '/' || c == '$'))
			return false;
	return true;
}

// nullopt when the store cannot be read: the passwd file then stays as it is, rather than
// locking root out or guessing a hash.
std::optional<std::string> stored_hash()
{
	std::string hash;
	if (nvram_read("http_passwd", &hash) == NvramRead::failed)
		return std::nullopt;
	if (plain_crypt_text(hash))
		return hash;
	kr_loginfo("mkfiles", "stored password hash is not a crypt text, root login disabled\n");
	return "*";
}

int write_passwd()
{
	auto stored = stored_hash();
	if (!stored) {
		kr_loginfo("mkfiles", "settings store cannot be read, %s left as it is\n", kPasswd);
		return 0;
	}
	const std::string& hash = *stored;
	auto text = strprintf("root:%s:0:0:Root User,,,:/tmp/root:/bin/sh\n"
	                      "reboot:%s:0:0:Root User,,,:/tmp/root:/sbin/reboot\n",
	                      hash.c_str(), hash.c_str());
	text += "nobody:x:99:99:Nobody:/:/bin/false\n";
	// Holds the password hash: readable by root alone.
	if (write_file_mode(kPasswd, text, 0600) != 0) {
		perror(kPasswd);
		return -1;
	}
	return 0;
}

int write_group()
{
	if (write_file_mode(kGroup, "root:x:0:\nnobody:x:99:\n", 0644) != 0) {
		perror(kGroup);
		return -1;
	}
	return 0;
}

void touch(const char* path)
{
	if (!f_exists(path))
		write_file_mode(path, "", 0644);
}

void make_var_dirs()
{
	for (const char* d : kSpoolDirs)
		ensure_dir(d, 0700);
	touch("/var/spool/cron/crontabs/root");
	for (const char* d : kVarDirs)
		ensure_dir(d, d == std::string_view("/var/tmp") ? 01777 : 0755);
	touch("/var/log/messages");
	chmod("/tmp", 01777);
}

// The password from the command line, or from standard input when it is "-" (a command line is
// visible to every process).
std::string password_argument(const char* arg)
{
	if (std::string_view(arg) != "-")
		return arg;
	char* buf = nullptr;
	size_t size = 0;
	ssize_t n = getline(&buf, &size, stdin);
	std::string line = n > 0 ? std::string(buf, n) : "";
	free(buf);
	while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
		line.pop_back();
	return line;
}

} // namespace

int start_mkfiles()
{
	for (const char* d : kPrivateDirs)
		ensure_dir(d, 0700);
	if (write_passwd() != 0 || write_group() != 0)
		return 0;
	make_var_dirs();
	// The first change away from the factory password opens the shell logins.
	if (nvram_match("unblock", "1")) {
		nvram_unset("unblock");
		start_telnetd();
		start_sshd();
	}
	return 0;
}

int main_setpasswd(int, char**)
{
	start_mkfiles();
	return 0;
}

int main_setuserpasswd(int argc, char** argv)
{
	if (argc < 3 || !argv[1] || !argv[2]) {
		fprintf(stderr, "usage: setuserpasswd [username] [password]\n");
		return 22;
	}
	// The first change away from the factory password also opens the shell logins.
	if (nvram_match("http_passwd", FACTORY_HTTP_PASSWD_HASH))
		nvram_set("unblock", "1");
	auto user = zencrypt(argv[1]);
	auto pass = zencrypt(password_argument(argv[2]));
	if (user.empty() || pass.empty())
		return 1;
	nvram_set("http_username", user);
	nvram_set("http_passwd", pass);
	nvram_async_commit();
	start_mkfiles();
	return 0;
}
