// firewall/sfe.cpp: the fast path: the shortcut forwarding engine modules, or the fast path
// switched through /proc/ctf. The firewall, the schedules and shaping stop it while they change
// rules and start it again afterwards.
#include "firewall/firewall.h"
#include "platform/router/board.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/store/nvram.h"

namespace {

constexpr const char* kLoadOrder = "shortcut-fe shortcut-fe-ipv6 fast-classifier";
constexpr const char* kUnloadOrder = "fast-classifier shortcut-fe-ipv6 shortcut-fe";

} // namespace

int start_sfe()
{
	if (nvram_match("sfe", "1")) {
		insmod(kLoadOrder);
		sysprintf("echo 1 > /sys/fast_classifier/skip_to_bridge_ingress");
		kr_loginfo("sfe", "shortcut forwarding engine successfully started\n");
		return 0;
	}
	// Any other setting unloads the engine, so a start also serves as its stop.
	rmmod(kUnloadOrder);
	if (nvram_match("sfe", "2")) {
		writeproc("/proc/ctf", "1");
		kr_loginfo("ctf", "fast path forwarding successfully started\n");
	} else {
		writeproc("/proc/ctf", "0");
	}
	return 0;
}

int stop_sfe()
{
	rmmod(kUnloadOrder);
	writeproc("/proc/ctf", "0");
	kr_loginfo("sfe", "shortcut forwarding engine successfully stopped\n");
	return 0;
}
