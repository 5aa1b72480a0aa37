// services/remote_access.cpp: the login servers: SSH (dropbear, its host key kept in the
// settings), Telnet and MAC-Telnet. Each row has a dependency list and a process name, so the
// dispatcher restarts a server only when a listed setting changed or its process is gone.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "build_config.h"
#include "core/core.h"
#include "platform/store/nvram.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/system/text.h"
#include "services/services.h"

namespace {

constexpr const char* kSshdDeps = "sshd_enable http_username http_passwd sshd_rsa_host_key "
                                  "sshd_authorized_keys sshd_port sshd_passwd_auth sshd_forwarding";
constexpr const char* kTelnetdDeps = "telnetd_enable http_username http_passwd";
constexpr const char* kMactelnetdDeps = "mactelnetd_enable mactelnetd_passwd";

constexpr const char* kSshDir = "/tmp/root/.ssh";
constexpr const char* kHostKey = "/tmp/root/.ssh/ssh_host_rsa_key";
// The OpenSSH form of a new key lives only a moment, in root's own directory rather than at a
// name in /tmp that anyone could take first.
constexpr const char* kTmpHostKey = "/tmp/root/.ssh/tmp_host_key";
constexpr const char* kAuthorizedKeys = "/tmp/root/.ssh/authorized_keys";
constexpr const char* kMactelnetdUsers = "/tmp/mactelnetd.users";
constexpr size_t kHostKeyMax = 4095;

// Remote shells are offered only once the user has a web login of their own: both hashes still
// the factory ones hold them back.
bool factory_credentials()
{
	return nvram_match("http_username", FACTORY_HTTP_USERNAME_HASH) &&
	       nvram_match("http_passwd", FACTORY_HTTP_PASSWD_HASH);
}

bool is_port(const std::string& s)
{
	if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos)
		return false;
	int n = std::stoi(s);
	return n > 0 && n < 65536;
}

// A new host key: generated in the server's format, converted to the OpenSSH text form, stored.
// A stale key file would make the generator refuse, and the old key would be stored again.
void generate_host_key()
{
	unlink(kHostKey);
	unlink(kTmpHostKey);
	// The tools' chatter ("Wrote key to ...") is not the caller's business.
	eval_va_silence("dropbearkey", "-t", "rsa", "-f", kHostKey);
	eval_va_silence("dropbearconvert", "dropbear", "openssh", kHostKey, kTmpHostKey);
	unique_fd fd(open_own_file(kTmpHostKey));
	std::string text;
	if (fd && read_all(fd.get(), &text, kHostKeyMax) && !text.empty()) {
		text.resize(std::min(text.size(), kHostKeyMax));
		nvram_set("sshd_rsa_host_key", text);
	}
	unlink(kTmpHostKey);
}

} // namespace

const char* sshd_deps() { return kSshdDeps; }
const char* sshd_proc() { return "dropbear"; }
const char* telnetd_deps() { return kTelnetdDeps; }
const char* telnetd_proc() { return "telnetd"; }
const char* mactelnetd_deps() { return kMactelnetdDeps; }
const char* mactelnetd_proc() { return "mactelnetd"; }

int start_sshd()
{
	stop_sshd();
	if (nvram_match("sshd_enable", "0") || factory_credentials())
		return 0;
	std::string port = nvram_safe_get("sshd_port");
	if (!is_port(port)) {
		kr_loginfo("dropbear", "sshd_port '%s' is not a port, the server is not started\n",
		           escape_controls(port).c_str());
		fprintf(stderr, "sshd_port '%s' is not a port\n", escape_controls(port).c_str());
		return -1;
	}
	if (ensure_dir("/tmp/root", 0700) != 0 || ensure_dir(kSshDir, 0700) != 0)
		return -1;
	bool generated = false;
	if (write_nvram_file("sshd_rsa_host_key", kHostKey) == -1) {
		generate_host_key();
		write_nvram_file("sshd_rsa_host_key", kHostKey);
		generated = true;
	}
	eval_va_silence("dropbearconvert", "openssh", "dropbear", kHostKey, kHostKey);
	nvram_unset("sshd_dss_host_key");
	if (generated)
		nvram_commit();
	write_nvram_file("sshd_authorized_keys", kAuthorizedKeys);
	Argv argv{"dropbear", "-b", "/tmp/loginprompt", "-r", kHostKey, "-p", port};
	if (!nvram_match("sshd_passwd_auth", "1"))
		argv.push_back("-s");
	if (nvram_match("sshd_forwarding", "1"))
		argv.push_back("-a");
	pid_t pid = 0;
	launch_daemon_nowait(argv, &pid);
	return 0;
}

int stop_sshd()
{
	stop_daemon("dropbear", "ssh daemon", false);
	nvram_delstates(kSshdDeps);
	return 0;
}

int start_telnetd()
{
	stop_telnetd();
	if (nvram_match("telnetd_enable", "0") || factory_credentials())
		return 0;
	pid_t pid = 0;
	launch_daemon_nowait({"telnetd"}, &pid);
	return 0;
}

int stop_telnetd()
{
	stop_daemon("telnetd", "daemon", false);
	nvram_delstates(kTelnetdDeps);
	return 0;
}

int start_mactelnetd()
{
	stop_mactelnetd();
	std::string pass = nvram_safe_get("mactelnetd_passwd");
	if (nvram_match("mactelnetd_enable", "0") || pass.empty())
		return 0;
	// One "user:password" line: a line break in the password would add a user of its own.
	if (!is_single_line(pass)) {
		kr_loginfo("mactelnetd", "mactelnetd_passwd holds a line break, the server is not started\n");
		fputs("mactelnetd_passwd holds a line break\n", stderr);
		return -1;
	}
	if (write_file_mode(kMactelnetdUsers, "root:" + pass + "\n", 0600) != 0)
		return -1;
	pid_t pid = 0;
	launch_daemon_nowait({"mactelnetd", "-n"}, &pid);
	return 0;
}

int stop_mactelnetd()
{
	stop_daemon("mactelnetd", "daemon", false);
	nvram_delstates(kMactelnetdDeps);
	return 0;
}
