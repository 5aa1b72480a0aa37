// services/speedchecker.cpp: the speed-test client and its two identifiers.
#include <cstdlib>
#include <string>

#include "core/core.h"
#include "platform/net/wireless_query.h"
#include "platform/router/names.h"
#include "platform/store/nvram.h"
#include "platform/system/crypt.h"
#include "platform/system/exec.h"
#include "platform/system/log.h"
#include "platform/system/text.h"
#include "services/services.h"

namespace {

// Runs the scc client and keeps its two stored identifiers. start_speedchecker first has
// start_speedchecker_init make whichever identifier is missing, even when the client is switched
// off. Only then does it check the server name, fill the SCC_ variables and launch scc.
constexpr const char* kTag = "speedchecker";

bool store_new_uuid(const char* key)
{
	if (nvram_exists(key))
		return false;
	auto uuid = getUUID();
	if (!uuid)
		return false;
	nvram_set(key, *uuid);
	return true;
}

} // namespace

int start_speedchecker_init()
{
	bool stored = store_new_uuid("speedchecker_uuid");
	// The call stands left of || so that it runs even when the first identifier was just stored;
	// the other way round, the second would wait for a later start.
	stored = store_new_uuid("speedchecker_uuid2") || stored;
	if (stored)
		nvram_async_commit();
	return 0;
}

// The client takes its identity from its environment; the values go there as they are, never
// through a shell line.
int start_speedchecker()
{
	start_speedchecker_init();
	if (!nvram_matchi("speedchecker_enable", 1))
		return 0;
	std::string server = nvram_safe_get("speedchecker_server");
	if (!is_dns_name(server)) {
		kr_loginfo(kTag, "speedchecker_server is not a host name, the client is not started\n");
		return -1;
	}
	std::string jid = nvram_safe_get("speedchecker_uuid") + "@" + server + "/1.1|6798|velmar|" +
	                  nvram_safe_get("os_version") + "|";
	// The variables must be set before the launch, as a child gets the environment of that moment.
	setenv("SCC_JID", jid.c_str(), 1);
	setenv("SCC_SRV", server.c_str(), 1);
	setenv("SCC_STATS_IF", safe_get_wan_face().c_str(), 1);
	setenv("SCC_RNAME", nvram_safe_get("KR_BOARD").c_str(), 1);
	pid_t pid = 0;
	launch_daemon_nowait({"scc"}, &pid);
	kr_loginfo(kTag, "client started\n");
	return 0;
}

int stop_speedchecker()
{
	stop_daemon("scc", "speedchecker");
	return 0;
}
