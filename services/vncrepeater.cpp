// services/vncrepeater.cpp: the VNC repeater, an open relay between viewers (port 5900) and
// servers (port 5500), both opened on the WAN interface.
#include <string>

#include "core/core.h"
#include "platform/net/wireless_query.h"
#include "platform/store/nvram.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/system/text.h"
#include "services/services.h"

namespace {

// Opens the two ports in the firewall, writes a fixed configuration file and runs the repeater on
// it. start_vncrepeater goes through stop_vncrepeater first, so it doubles as the restart, and
// with vncr_enable off it ends in the stopped state.
constexpr const char* kIni = "/tmp/vncrepeater.ini";
constexpr const char* kIniText = "[general]\nviewerport=5900\nserverport=5500\nownipaddress=0.0.0.0\n"
                                 "maxsessions=100\nrunasuser=root\nallowedmodes=3\nlogginglevel=1\n"
                                 "[mode1]\nallowedmode1serverport=0\nrequirelistedserver=0\n"
                                 "srvListAllow0=0.0.0.0\n[mode2]\nrequirelistedid=0\n"
                                 "[eventinterface]\nuseeventinterface=false\n";

// `op` is -I to insert the rules or -D to delete them. iptables deletes a rule by matching its
// whole specification, so both uses must build the same arguments.
void ports(const char* op)
{
	std::string wan = safe_get_wan_face();
	if (!is_link_name(wan))
		return;
	for (const char* port : {"5900", "5500"})
		eval_va("iptables", op, "INPUT", "-p", "tcp", "-i", wan, "--dport", port, "-j", "ACCEPT");
}

} // namespace

const char* vncrepeater_deps() { return "vncr_enable"; }
const char* vncrepeater_proc() { return "repeater"; }

int start_vncrepeater()
{
	stop_vncrepeater();
	if (!nvram_matchi("vncr_enable", 1))
		return 0;
	ports("-I");
	if (write_file_mode(kIni, kIniText, 0644) != 0) {
		perror(kIni);
		return -1;
	}
	// The trailing & lets the shell return at once instead of waiting for the repeater to end.
	kr_system("repeater /tmp/vncrepeater.ini&");
	kr_loginfo("vncrepeater", "daemon successfully started\n");
	return 0;
}

int stop_vncrepeater()
{
	ports("-D");
	stop_daemon("repeater", "daemon");
	nvram_delstates("vncr_enable");
	return 0;
}
