// cli/service.cpp: `service <servicename> start|stop|restart|main args... [-f]`; called as
// check_ps (the link cron's process check runs), the process check.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/process_check.h"
#include "core/dispatcher.h"
#include "platform/system/text.h"

namespace {

// Hooks and cron start us with a bare PATH (cron's is /usr/bin:/bin): the system directories,
// where iptables, ip and the daemons live, are added behind whatever the caller gave.
void complete_path()
{
	const char* env = getenv("PATH");
	std::string path = env ? env : "";
	for (const char* dir : {"/sbin", "/usr/sbin", "/bin", "/usr/bin"})
		if ((":" + path + ":").find(std::string(":") + dir + ":") == std::string::npos)
			path += path.empty() ? dir : std::string(":") + dir;
	setenv("PATH", path.c_str(), 1);
}

} // namespace

int main(int argc, char** argv)
{
	// Files the controller creates are never group- or world-writable unless it says so.
	umask(022);
	complete_path();
	if (argc > 0 && argv[0] && base_name(argv[0]) == "check_ps")
		return check_processes(service_table);
	int status = dispatch(service_table, argc, argv);
	std::fflush(stdout);
	return status;
}
