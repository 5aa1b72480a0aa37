// cli/startservice.cpp: the boot environment's service commands, one program that acts by the
// name it is called by:
//   startservice NAME          service NAME start
//   startservice_f NAME        service NAME start -f
//   stopservice NAME           service NAME stop
//   startservices              starts the network daemons, in order
//   stopservices               stops the daemons started later in the boot, then those, in
//                              reverse order
//   start_single_service       restarts the services named in the setting action_service,
//                              then clears it (the web interface's "apply")
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/system/exec.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"

namespace {

// The network daemons the boot environment starts after the LAN is up.
constexpr const char* kBootServices[] = {
        "dnsmasq", "sshd", "telnetd", "cron", "snmp", "ftpsrv", "samba3", "upnp", "zebra", "olsrd",
};

// Daemons started later in the boot (the web server at its end, the process monitor and the
// wireless status daemon by the WAN's link-up) that no stop of the shutdown sequence takes down.
// The log daemons stay up so the shutdown scripts that run afterwards are still logged.
constexpr const char* kLateDaemons[] = {"httpd", "process_monitor", "wland"};

Argv command(const char* name, const char* method, bool force = false)
{
	Argv args{service_program(), name, method};
	if (force)
		args.emplace_back("-f");
	return args;
}

int run(const char* name, const char* method) { return eval_argv(command(name, method)); }

int replace(const char* name, const char* method, bool force = false)
{
	if (exec_replace(command(name, method, force)) == 0)
		return 0; // recorded, not run (record mode)
	std::perror(service_program());
	return 1;
}

int start_services()
{
	for (const char* s : kBootServices)
		run(s, "start");
	return 0;
}

int stop_services()
{
	for (const char* s : kLateDaemons)
		run(s, "stop");
	for (auto i = std::size(kBootServices); i-- > 0;)
		run(kBootServices[i], "stop");
	return 0;
}

int start_single_service()
{
	std::string list = nvram_safe_get("action_service");
	nvram_unset("action_service");
	for (const auto& name : words(list))
		run(name.c_str(), "restart");
	return 0;
}

int usage(std::string_view self)
{
	std::fprintf(stderr, "usage: %.*s <service>\n", static_cast<int>(self.size()), self.data());
	return 1;
}

} // namespace

int main(int argc, char** argv)
{
	std::string_view self = base_name(argv[0]);
	if (self == "startservices")
		return start_services();
	if (self == "stopservices")
		return stop_services();
	if (self == "start_single_service")
		return start_single_service();
	if (argc < 2)
		return usage(self);
	if (self == "stopservice")
		return replace(argv[1], "stop");
	if (self == "startservice_f")
		return replace(argv[1], "start", true);
	return replace(argv[1], "start");
}
