// wireless/radio_daemons.cpp: hostapd and wpa_supplicant of a mac80211 radio, the addressing
// or bridging of its interfaces, its WDS peers and transmit power; and the check that brings
// a dead daemon back.
#include <signal.h>

#include <cstdlib>

#include "core/core.h"
#include "platform/net/net.h"
#include "platform/net/radio.h"
#include "platform/router/lan_query.h"
#include "platform/store/nvram.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/system/proc.h"
#include "platform/system/text.h"
#include "wan/wan.h"
#include "wireless/hostapd_internal.h"
#include "wireless/radio_internal.h"
#include "wireless/wireless.h"

namespace {

// How long a replaced hostapd may take to let go of its control socket.
constexpr int kOldDaemonWaitMs = 3000;

// Each result keeps -B, so the supplicant goes to the background and the caller can carry on;
// levels 1 to 3 add that many d's, and other values add none.
const char* debug_switch(const std::string& ifname)
{
	std::string d = nvram_nget("%s_wpa_debug", ifname.c_str());
	return d == "1" ? "-Bd" : d == "2" ? "-Bdd" : d == "3" ? "-Bddd" : "-B";
}

void launch(const Argv& argv)
{
	// Lives until the function returns, so it is in force while the daemon is being started.
	PrivateUmask private_files;
	_log_evalpid(argv, nullptr, 0, nullptr);
}

// `ifconfig <if> mtu ...`, `txqueuelen ...`, then its own address.
void address_interface(const std::string& ifname)
{
	eval_va("ifconfig", ifname, "mtu", getMTU(ifname));
	eval_va("ifconfig", ifname, "txqueuelen", getTXQ(ifname));
	eval_va("ifconfig", ifname, nvram_nget("%s_ipaddr", ifname.c_str()), "netmask",
	        nvram_nget("%s_netmask", ifname.c_str()), "up");
}

// Chooses between bridge port and separate interface. An unset "_bridged" counts as bridged.
void bridge_or_address(const std::string& ifname)
{
	if (nvram_default_get(ifname + "_bridged", "1") == "1") {
		// A bridge port carries no address of its own; the bridge does.
		eval_va("ifconfig", ifname, "0.0.0.0", "up");
		br_add_interface(getBridge(ifname), ifname);
		eval_va("ifconfig", ifname, "0.0.0.0", "up");
	} else {
		// The fast path cannot serve wireless interfaces outside a bridge.
		nvram_set("sfe", "0");
		address_interface(ifname);
	}
}

// Builds the supplicant command in a fixed order. The bridge option needs both the caller's
// consent and the interface's "_bridged" setting; hostapd_ctrl may be null, which leaves -H out.
// The pid file name is the one check_radio_daemon looks for.
void start_supplicant(const std::string& ifname, const std::string& mode, bool with_bridge_rule,
                      const char* hostapd_ctrl)
{
	Argv argv{"wpa_supplicant", "-P", "/var/run/" + ifname + "_wpa_supplicant.pid"};
	if (with_bridge_rule && nvram_default_get(ifname + "_bridged", "1") == "1")
		argv.insert(argv.end(), {"-b", getBridge(ifname)});
	argv.insert(argv.end(), {debug_switch(ifname), "-Dnl80211", "-i" + ifname});
	if (hostapd_ctrl)
		argv.insert(argv.end(), {"-H", hostapd_ctrl});
	argv.insert(argv.end(), {"-c", "/tmp/" + ifname + "_wpa_supplicant.conf"});
	(void)mode;
	launch(argv);
}

// The modes whose supplicant may be told of a bridge. A plain station is not among them.
bool bridged_station_mode(const std::string& mode)
{
	return mode == "wdssta" || mode == "wdssta_mtik" || mode == "wet" || mode == "mesh";
}

// Starts the daemons of a radio whose main interface is station-like. Without virtual interfaces a
// supplicant is enough, and a tdma interface gets none; with them, hostapd is needed as well.
void start_station_daemons(const std::string& ifname, const std::string& mode,
                           const std::vector<std::string>& vifs)
{
	std::string conf = "/tmp/" + ifname + "_hostap.conf";
	if (vifs.empty()) {
		if (mode != "tdma")
			start_supplicant(ifname, mode, bridged_station_mode(mode), nullptr);
		return;
	}
	// One-based position of the first access point among the virtual interfaces, or their count
	// when there is none. For a mesh entry followed by an ap entry it is 2, which gives the socket
	// /var/run/hostapd/wlan0.2 on wlan0.
	size_t pos = vifs.size();
	for (size_t i = 0; i < vifs.size(); i++) {
		std::string m = nvram_nget("%s_mode", vifs[i].c_str());
		if (m == "ap" || m == "wdsap") {
			pos = i + 1;
			break;
		}
	}
	// Outside mesh mode hostapd comes first, as the supplicant may be handed the path of its
	// control socket.
	if (mode != "mesh")
		start_hostapd(conf, ifname);
	if (mode == "mesh" || mode == "infra") {
		start_supplicant(ifname, mode, true, nullptr);
		start_hostapd(conf, ifname);
	} else {
		std::string ctrl = strprintf("/var/run/hostapd/%s.%zu", ifname.c_str(), pos);
		start_supplicant(ifname, mode, bridged_station_mode(mode), ctrl.c_str());
	}
}

} // namespace

// Starts hostapd on a finished configuration file, replacing the instance named in the pid file.
// Bring-up and the daemon check both come through here, and calling it again restarts the daemon.
void start_hostapd(const std::string& conffile, const std::string& ifname)
{
	kr_debug(7, "mac80211: start start_hostapd\n");
	std::string pidfile = "/var/run/" + ifname + "_hostapd.pid";
	if (auto text = read_file(pidfile.c_str())) {
		// Only a running hostapd is signalled, and the new one waits until the old one has let
		// go of its control socket (else the new one gives up and neither serves).
		pid_t old = daemon_pid(*text, "hostapd");
		if (old > 0) {
			kill_pid(old, SIGTERM);
			// The wait is bounded: after a timeout the new daemon is launched all the same.
			if (!wait_pid_gone(old, kOldDaemonWaitMs))
				kr_loginfo("hostapd", "the old daemon on %s (pid %d) did not stop in time\n",
				           ifname.c_str(), old);
		}
	}
	Argv argv{"hostapd", "-B", "-P", pidfile};
	std::string d = nvram_nget("%s_wpa_debug", ifname.c_str());
	// Level "2" gives "-dd" plus a log file under /tmp; other text adds no debug option.
	if (d == "1" || d == "2" || d == "3")
		argv.insert(argv.end(),
		            {std::string("-") + std::string(static_cast<size_t>(atoi(d.c_str())), 'd'), "-f",
		             "/tmp/" + ifname + "_debug"});
	argv.push_back(conffile);
	launch(argv);
	kr_debug(7, "mac80211: leave start_hostapd\n");
}

// Starts what configure_single_ath9k prepared, so the interfaces and their files must exist by
// now. Daemons come first, then addresses or bridges, WDS peers and transmit power.
void start_ath9k_daemons(int radio, const std::string& ifname)
{
	kr_debug(7, "mac80211: start start_ath9k_daemons\n");
	if (nvram_default_get(ifname + "_net_mode", "mixed") == "disabled")
		return;
	std::string mode = nvram_default_get(ifname + "_mode", "ap");
	std::vector<std::string> vifs;
	for (auto& v : words(nvram_nget("%s_vifs", ifname.c_str())))
		if (is_ifname(v))
			vifs.push_back(v);
	if (!station_like_mode(mode))
		start_hostapd("/tmp/" + ifname + "_hostap.conf", ifname);
	else
		start_station_daemons(ifname, mode, vifs);

	// A plain station is addressed here only when "_bridged" is explicitly "0"; unset leaves it
	// alone, unlike bridge_or_address, where unset means bridged.
	if (mode == "sta") {
		if (nvram_match(ifname + "_bridged", "0"))
			address_interface(ifname);
	} else {
		bridge_or_address(ifname);
	}
	for (const auto& vif : vifs) {
		std::string m = nvram_nget("%s_mode", vif.c_str());
		// A virtual mesh point needs a supplicant of its own, on the file written for that
		// interface. Its debug level is still taken from the main interface.
		if (m == "mesh") {
			Argv argv{"wpa_supplicant"};
			if (nvram_default_get(vif + "_bridged", "1") == "1")
				argv.insert(argv.end(), {"-b", getBridge(vif)});
			else
				nvram_set("sfe", "0");
			argv.insert(argv.end(), {debug_switch(ifname), "-Dnl80211", "-i" + vif, "-c",
			                         "/tmp/" + vif + "_wpa_supplicant.conf"});
			launch(argv);
		}
		if (m != "sta")
			bridge_or_address(vif);
	}
	std::string phy = radio_phy(radio);
	if (mode == "ap" || mode == "wdsap") {
		for (int k = 1; k <= 10; k++) {
			std::string wds = nvram_nget("%s_wds%d_if", ifname.c_str(), k);
			std::string mac = nvram_nget("%s_wds%d_hwaddr", ifname.c_str(), k);
			// A peer needs a valid interface name and a hardware address. Only an explicit "0"
			// disables it, so an entry with no enable setting is used.
			if (!is_ifname(wds) || nvram_nget("%s_wds%d_enable", ifname.c_str(), k) == "0" ||
			    mac.empty())
				continue;
			eval_va("iw", phy, "interface", "add", wds, "type", "wds");
			eval_va("iw", "dev", wds, "set", "peer", mac);
			eval_va("ifconfig", wds, "0.0.0.0", "up");
		}
	}
	int dbm = atoi(nvram_default_get(ifname + "_txpwrdbm", "16").c_str());
	// iw expects hundredths of a dBm: the default 16 becomes 1600.
	eval_va("iw", "phy", phy, "set", "txpower", "fixed", std::to_string(dbm * 100));
	kr_debug(7, "mac80211: leave start_ath9k_daemons\n");
}

// Restarts the daemon of one interface if needed. Kind 0 restarts only a daemon that left a pid
// file and is gone, kind 1 forces a restart, and kind 2 also starts one that has no pid file.
void check_radio_daemon(const std::string& ifname, int kind)
{
	std::string mode = nvram_nget("%s_mode", ifname.c_str());
	// A client bridge runs a supplicant like a station; a TDMA member runs no daemon of its own.
	if (mode == "tdma")
		return;
	// Must agree with the daemon that bring-up chose for the mode, since the pid file name is
	// built from it.
	bool supplicant = mode == "mesh" || mode == "sta" || mode == "wdssta" || mode == "wdssta_mtik" ||
	                  mode == "infra" || mode == "wet";
	const char* daemon = supplicant ? "wpa_supplicant" : "hostapd";
	std::string pidfile = strprintf("/var/run/%s_%s.pid", ifname.c_str(), daemon);
	auto text = read_file(pidfile.c_str());
	if (!text && kind == 0)
		return;
	// Zero stands for a missing file or one without a number.
	int pid = text ? atoi(text->c_str()) : 0;
	bool restart = false;
	if (!text) {
		restart = true; // kind 2: never started
	} else if (pid > 0) {
		if (kind == 1) {
			// The process is killed only if the number still belongs to this daemon; after a
			// reboot or a crash it may have passed to another program.
			pid_t own = daemon_pid(*text, daemon);
			if (own > 0)
				kill_pid(own, SIGKILL);
			restart = true;
		} else {
			// A live process of another name counts as a dead daemon.
			restart = !pid_matches(pid, daemon);
		}
	} else {
		// A pid file without a usable number leads to a restart only when one is forced.
		restart = kind == 1;
	}
	if (!restart)
		return;
	kr_loginfo(daemon,
	           kind == 1 ? "daemon on %s with pid %d is forced to be restarted....\n"
	                     : "daemon on %s with pid %d died, restarting....\n",
	           ifname.c_str(), pid);
	// A supplicant is not restarted alone: all wireless is torn down and configured again, then
	// the WAN is started, as the connection may run over this link.
	if (supplicant) {
		deconfigure_wifi();
		configure_wifi();
		start_wan_boot();
		return;
	}
	start_hostapd("/tmp/" + ifname + "_hostap.conf", ifname);
	std::vector<std::string> ifs;
	if (mode != "sta")
		ifs.push_back(ifname);
	for (auto& v : words(nvram_nget("%s_vifs", ifname.c_str())))
		ifs.push_back(v);
	// Interfaces outside a bridge get their address back after the restart; those with "_bridged"
	// unset or "1" are left as they are.
	for (const auto& i : ifs)
		if (is_ifname(i) && nvram_match(i + "_bridged", "0")) {
			nvram_set("sfe", "0");
			address_interface(i);
		}
}
