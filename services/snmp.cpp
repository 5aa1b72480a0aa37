// services/snmp.cpp: the SNMP agent, its configuration file from the settings.
#include <string>

#include "core/core.h"
#include "platform/store/nvram.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/system/proc.h"
#include "platform/system/text.h"
#include "services/services.h"

namespace {

constexpr const char* kGenerated = "/tmp/snmpd.conf";

constexpr const char* kDeps =
        "snmpd_enable snmpd_syslocation snmpd_syscontact snmpd_sysname snmpd_rocommunity snmpd_rwcommunity";

// The agent's directives, each from its setting when that is not empty.
constexpr struct {
	const char* directive;
	const char* setting;
} kLines[] = {{"syslocation", "snmpd_syslocation"},
              {"syscontact", "snmpd_syscontact"},
              {"sysname", "snmpd_sysname"},
              {"rocommunity", "snmpd_rocommunity"},
              {"rwcommunity", "snmpd_rwcommunity"}};

// A line break in a value would add a directive of its own: "extend" runs a command as root.
std::string agent_conf()
{
	std::string text;
	for (const auto& l : kLines) {
		std::string v = nvram_safe_get(l.setting);
		if (v.empty())
			continue;
		if (!is_single_line(v)) {
			kr_loginfo("snmpd", "%s holds a line break, left out\n", l.setting);
			fprintf(stderr, "snmp: %s holds a line break, left out\n", l.setting);
			continue;
		}
		text += std::string(l.directive) + " " + v + "\n";
	}
	return text + "sysservices 9\npass_persist .1.3.6.1.4.1.2021.255 /etc/wl_snmpd.sh\n";
}

} // namespace

const char* snmp_deps() { return kDeps; }
const char* snmp_proc() { return "snmpd"; }

int start_snmp()
{
	if (nvram_matchi("snmpd_enable", 0)) {
		stop_snmp();
		return 0;
	}
	// A file of the user's own in /jffs/etc is taken as it stands, never written over; else the
	// generated one, whose communities are passwords: the owner's alone from its first byte.
	std::string path = getdefaultconfig("snmp", "snmpd.conf");
	if (path == kGenerated && write_file_mode(kGenerated, agent_conf(), 0600) != 0)
		return -1;
	if (pidof("snmpd") > 0)
		return reload_daemon("snmpd");
	pid_t pid = 0;
	return launch_daemon_nowait({"snmpd", "-c", path}, &pid);
}

int stop_snmp()
{
	stop_daemon("snmpd", "daemon");
	nvram_delstates(kDeps);
	return 0;
}
