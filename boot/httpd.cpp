// boot/httpd.cpp: the web management server, plain and TLS, launched from /www.
#include <unistd.h>

#include <string>

#include "boot/boot.h"
#include "core/core.h"
#include "platform/router/board.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/store/nvram.h"

namespace {

constexpr const char* kPidFile = "/var/run/httpd.pid";

// The command line: "-n" for plain HTTP, "-S" for TLS, then each port of a protocol that is on.
Argv httpd_argv()
{
	bool http = nvram_invmatch("http_enable", "0");
	bool https = nvram_invmatch("https_enable", "0");
	if (!http && !https)
		return {};
	std::string http_port = http ? nvram_safe_get("http_lanport") : "";
	std::string https_port = https ? nvram_safe_get("https_lanport") : "";
	Argv argv{"httpd"};
	if (http)
		argv.push_back("-n");
	if (https)
		argv.push_back("-S");
	if (!http_port.empty())
		argv.insert(argv.end(), {"-p", http_port});
	if (!https_port.empty())
		argv.insert(argv.end(), {"-m", https_port});
	return argv;
}

// The server is launched from its document directory; without one it starts where we are.
void change_dir(const char* dir)
{
	if (chdir(dir) != 0)
		kr_debug(2, "httpd: no directory %s\n", dir);
}

} // namespace

int start_httpd()
{
	stop_httpd();
	update_timezone();
	change_dir("/www");
	Argv argv = httpd_argv();
	if (!f_exists(kPidFile) && !argv.empty())
		launch_daemon(argv);
	change_dir("/");
	return 0;
}

int stop_httpd()
{
	stop_daemon("httpd", "daemon");
	unlink(kPidFile);
	return 0;
}
