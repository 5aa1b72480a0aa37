// wireless/wifi.cpp: every radio brought up or torn down, the regulatory domain, the second
// bridge and WDS peers, the daemons' check, and the security LEDs.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include "core/core.h"
#include "lan/lan.h"
#include "platform/net/net.h"
#include "platform/net/radio.h"
#include "platform/router/board.h"
#include "platform/router/lan_query.h"
#include "platform/store/nvram.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/system/proc.h"
#include "platform/system/text.h"
#include "wireless/radio_internal.h"
#include "wireless/wireless.h"

namespace {

constexpr const char* kSecuredWords[] = {"psk",  "psk2", "psk3",     "owe",      "psk2-sha256", "wpa",
                                         "wpa2", "wpa3", "wpa3-128", "wpa3-192", "wpa2-sha256"};

// A radio served through mac80211: a phy in sysfs, not one of the legacy driver's devices. It
// is asked of the radio, not of wlanN, which does not exist between tear-down and bring-up.
bool mac80211_radio(int radio) { return get_ath9k_phy_idx(radio) >= 0 && !is_legacy_radio(radio); }

std::string marker(int radio) { return strprintf("/tmp/wlan%d_configured", radio); }

void set_regulatory_domain()
{
	for (int r = 0; r < getdevicecount(); r++) {
		if (!mac80211_radio(r))
			continue;
		const char* iso = getIsoName(nvram_default_get("wlan0_regdomain", "UNITED_STATES"));
		eval_va("iw", "reg", "set", "00");
		eval_va("iw", "reg", "set", iso ? iso : "DE");
		return;
	}
}

void second_bridge(int radio)
{
	std::string enable = nvram_default_get(strprintf("wlan%d_br1_enable", radio), "0");
	std::string ip = nvram_default_get(strprintf("wlan%d_br1_ipaddr", radio), "0.0.0.0");
	std::string mask = nvram_default_get(strprintf("wlan%d_br1_netmask", radio), "255.255.255.0");
	if (enable != "1")
		return;
	ifconfig("br1", 0, nullptr, nullptr);
	br_del_bridge("br1");
	br_add_bridge("br1");
	br_set_stp_state("br1", getBridgeSTP("br1"));
	br_set_bridge_max_age("br1", getBridgeMaxAge("br1"));
	br_set_bridge_forward_delay("br1", getBridgeForwardDelay("br1"));
	if (ip != "0.0.0.0") {
		ifconfig("br1", 4163, ip.c_str(), mask.c_str());
		br_set_stp_state("br1", getBridgeSTP("br1"));
	}
}

void wds_interfaces(int radio)
{
	for (int k = 1; k <= 10; k++) {
		std::string prefix = strprintf("wlan%d_wds%d", radio, k);
		std::string enable = nvram_default_get(prefix + "_enable", "0");
		std::string wds = nvram_safe_get(prefix + "_if");
		if (!is_ifname(wds))
			continue;
		ifconfig(wds.c_str(), 0, nullptr, nullptr);
		if (enable == "1") {
			std::string ip = nvram_safe_get(prefix + "_ipaddr"),
			            mask = nvram_safe_get(prefix + "_netmask");
			std::string broadcast = get_broadcast(ip, mask);
			if (broadcast.empty())
				kr_loginfo("wireless", "%s has no usable address, left down\n", wds.c_str());
			else
				eval_va("ifconfig", wds, ip, "broadcast", broadcast, "netmask", mask, "up");
		} else if (enable == "2" && nvram_match(strprintf("wlan%d_br1_enable", radio), "1")) {
			eval_va("ifconfig", wds, "up");
			br_add_interface("br1", wds);
		} else if (enable == "3") {
			ifconfig(wds.c_str(), 4163, nullptr, nullptr);
			br_add_interface(getBridge(wds), wds);
		}
	}
}

// The legacy driver's run files, /var/run/ath*.
void remove_legacy_run_files()
{
	DIR* d = opendir("/var/run");
	if (!d)
		return;
	std::vector<std::string> names;
	while (dirent* e = readdir(d))
		if (std::string_view(e->d_name).starts_with("ath"))
			names.push_back(e->d_name);
	closedir(d);
	for (const auto& n : names)
		unlink(("/var/run/" + n).c_str());
}

bool secured(const std::string& akm)
{
	if (akm == "wep")
		return true;
	for (const char* w : kSecuredWords)
		if (has_word(akm, w))
			return true;
	return false;
}

} // namespace

int configure_wifi()
{
	deconfigure_wifi();
	set_regulatory_domain();
	int radios = getdevicecount();
	for (int r = 0; r < radios; r++) {
		std::string ifname = strprintf("wlan%d", r);
		unlink(marker(r).c_str());
		security_led(ifname, false);
		if (mac80211_radio(r)) {
			configure_single_ath9k(r);
			start_ath9k_daemons(r, ifname);
		} else {
			kr_loginfo("wireless", "%s is a legacy-driver radio, not configured\n",
			           ifname.c_str());
		}
		write_file_mode(marker(r).c_str(), "", 0644);
	}
	killall("roaming_daemon", SIGKILL);
	for (int r = 0; r < radios; r++)
		second_bridge(r);
	for (int r = 0; r < radios; r++)
		wds_interfaces(r);
	if (auto mac = get_hwaddr("wlan0"))
		nvram_set("wl0_hwaddr", *mac);
	set_lan_mac(nvram_safe_get("lan_ifname"));
	// No service of that name exists yet; its complaint is kept off the caller's terminal.
	eval_va_silence("startservice", "resetleds", "-f");
	return 0;
}

int deconfigure_wifi()
{
	stop_daemon("wrt-radauth", "Radius daemon");
	stop_daemon("hostapd", "hostapd daemon");
	stop_daemon("wpa_supplicant", "wpa_supplicant daemon");
	remove_legacy_run_files();
	for (int r = 0; r < getdevicecount(); r++) {
		security_led(strprintf("wlan%d", r), false);
		if (mac80211_radio(r))
			deconfigure_single_ath9k(r);
		unlink(marker(r).c_str());
	}
	return 0;
}

int check_radio_daemons(int kind)
{
	for (int r = 0; r < getdevicecount(); r++) {
		std::string ifname = strprintf("wlan%d", r);
		if (nvram_match(ifname + "_net_mode", "disabled"))
			continue;
		check_radio_daemon(ifname, kind);
	}
	return 0;
}

int start_checkhostapd() { return check_radio_daemons(0); }
int start_restarthostapd() { return check_radio_daemons(1); }
int start_restarthostapd_ifneeded() { return check_radio_daemons(2); }

int start_ses_led_control()
{
	security_led("wlan0", false);
	security_led("wlan1", false);
	for (int r = 0; r < getdevicecount(); r++) {
		std::string ifname = strprintf("wlan%d", r);
		if (nvram_match(ifname + "_net_mode", "disabled"))
			continue;
		std::string mode = nvram_safe_get(ifname + "_mode");
		if ((mode == "ap" || mode == "wdsap") && secured(nvram_safe_get(ifname + "_akm")))
			security_led(ifname, true);
		for (const auto& vif : words(nvram_safe_get(ifname + "_vifs")))
			if (secured(nvram_nget("%s_akm", vif.c_str())))
				security_led(vif, true);
	}
	return 0;
}

// The board's driver needs no separate configuration step; the rows stay for callers.
int start_wlconf() { return 0; }
int stop_wlconf() { return 0; }
int start_hostapdwan() { return 0; }
