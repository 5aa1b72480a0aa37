// cli/rc.cpp: delivers the hook calls of the router's daemons to the controller.
//
// The DHCP client runs /tmp/udhcpc, pppd runs /tmp/ppp/ip-up and /tmp/ppp/ip-down, cron runs
// /sbin/filter, and so on: all are links to this program, which turns `<hook> ARGS...` into
// `service <event> main ARGS...`, the event chosen from the name it was called by. The
// environment (lease and link variables) passes through unchanged. Called as `rc <event>
// ARGS...` it delivers that event.
//
// Called as `redial PERIOD` (the link /tmp/ppp/redial) it is the redial daemon of a PPP link
// that is not dialled on demand: it leaves its caller at once and, every PERIOD seconds,
// brings the WAN up again (`service wan_redial start`) while no link is up, that is while
// /tmp/ppp/link does not exist.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/text.h"

namespace {

struct Hook {
	const char* name;  // base name the program is called by
	const char* event; // main routine of the controller that receives it
};

constexpr Hook kHooks[] = {
        {.name = "udhcpc", .event = "udhcpc"},
        {.name = "udhcpc_tv", .event = "udhcpc_tv"},
        {.name = "ip-up", .event = "ipup"},
        {.name = "ip-down", .event = "ipdown"},
        {.name = "dhcp6c_state", .event = "dhcp6c_state"},
        {.name = "dhcp6c-state", .event = "dhcp6c_state"},
        {.name = "ddns_success", .event = "ddns_success"},
        {.name = "addpppoeconnected", .event = "addpppoeconnected"},
        {.name = "addpppoetime", .event = "addpppoetime"},
        {.name = "delpppoeconnected", .event = "delpppoeconnected"},
        {.name = "disconnected_pppoe", .event = "disconnected_pppoe"},
        {.name = "hb_connect", .event = "hb_connect"},
        {.name = "hb_disconnect", .event = "hb_disconnect"},
        // The access schedules' cron lines: `/sbin/filter add|del N`.
        {.name = "filter", .event = "filter"},
};

const char* event_for(std::string_view called_as)
{
	for (const auto& h : kHooks)
		if (called_as == h.name)
			return h.event;
	return nullptr;
}

constexpr const char* kLinkFile = "/tmp/ppp/link";
constexpr int kDefaultPeriod = 30;
constexpr int kMaxPeriod = 86400;

int redial_period(const char* text)
{
	char* end = nullptr;
	long n = text ? std::strtol(text, &end, 10) : 0;
	if (!text || end == text || *end || n < 1 || n > kMaxPeriod)
		return kDefaultPeriod;
	return static_cast<int>(n);
}

int redial_daemon(const char* period_text)
{
	int period = redial_period(period_text);
	if (detach_from_caller() != 0)
		return 1;
	for (;;) {
		sleep(static_cast<unsigned>(period));
		if (!f_exists(kLinkFile))
			eval_argv({service_program(), "wan_redial", "start"});
	}
}

} // namespace

int main(int argc, char** argv)
{
	if (base_name(argv[0]) == "redial")
		return redial_daemon(argc >= 2 ? argv[1] : nullptr);
	int first = 1;
	const char* event = event_for(base_name(argv[0]));
	if (!event && argc >= 2) {
		event = event_for(argv[1]);
		first = 2;
	}
	if (!event) {
		std::fprintf(stderr, "rc: no event for '%.*s'\n", static_cast<int>(base_name(argv[0]).size()),
		             base_name(argv[0]).data());
		return 1;
	}
	Argv args{service_program(), event, "main"};
	for (int i = first; i < argc; i++)
		args.emplace_back(argv[i]);
	if (exec_replace(args) == 0)
		return 0; // recorded, not run (record mode)
	std::perror(service_program());
	return 1;
}
