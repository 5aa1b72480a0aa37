// firewall/qos_run.h: what one start of traffic shaping works with, shared by the start and the
// classification it builds.
#pragma once

#include <string>
#include <vector>

#include "platform/net/qos.h"
#include "platform/system/command_batch.h"

struct QosRun {
	explicit QosRun(bool with_ipv6) : ipv6(with_ipv6), mangle("mangle", with_ipv6) {}

	std::string wan_face;  // the WAN interface as safe_get_wan_face gives it
	std::string wan;       // the same, "" (none) when it is the LAN bridge
	bool lan_mode = false; // wshaper_dev "LAN": shaping through imq0 and imq1
	bool imq = true;       // IMQ devices and target present; else see `download`
	bool ipv6 = false;     // ipv6_enable "1": every rule for ip6tables too
	QosTree tree;
	// Where the download is shaped without IMQ: on ifb0 fed from the WAN's ingress, where each
	// packet first gets its connection's mark (restore: the tc action doing it); on the egress
	// of the LAN bridge, where the marks are already set; or on ifb0 without marks (the total
	// rate only).
	enum class Download { Imq, IfbRestored, LanEgress, IfbTotal } download = Download::Imq;
	std::string restore;
	std::string down_dev = "imq0"; // the download side: imq0, ifb0 or the LAN bridge
	TcBatch tc;
	DualRuleBatch mangle;
	std::vector<std::string> taken_down; // devices taken down while bridged rules were made
	std::string missing;                 // extensions the classification had to leave out
};

// The marks, chains and filters that put traffic into the classes of the tree.
void build_qos_classification(QosRun& run);
// Brings the devices taken down back up and, when there were any, reapplies the routes.
void reup_qos_devices(QosRun& run);
// How many interfaces work as a client bridge (<if>_mode "wet").
int count_wet_interfaces();
