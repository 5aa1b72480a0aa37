// wireless/radio_bringup.cpp: one mac80211 radio's interfaces: radio-wide tuning through the
// kernel's debug files, the main interface in its operating mode, the virtual interfaces, and
// their configuration files.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/core.h"
#include "platform/net/net.h"
#include "platform/net/radio.h"
#include "platform/router/board.h"
#include "platform/router/lan_query.h"
#include "platform/store/nvram.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/system/text.h"
#include "wireless/radio_internal.h"
#include "wireless/wireless.h"

namespace {

// Builds the interfaces of one radio from its NVRAM settings and takes them down again. Bring-up
// tunes the radio, sets its antennas, creates the main interface, writes its hostapd or supplicant
// configuration and then does the same for the virtual interfaces. The order matters, since later
// steps name interfaces that earlier ones created. No daemon is launched here; the files under
// /tmp are what the daemon step reads. Teardown removes the main interface's files and deletes the
// network interfaces found in sysfs for the phy.
struct Compression {
	const char* setting;
	const char* alg;
};
constexpr Compression kCompression[] = {{"1", "lzo"}, {"2", "lzma"}, {"3", "lz4"}, {"4", "zstd"}};

std::string debugfs(const std::string& phy, const char* file)
{
	return "/sys/kernel/debug/ieee80211/" + phy + "/" + file;
}

// The first table row whose setting matches decides the algorithm; "0" or an unknown setting
// matches none and reaches the "off" command at the end.
void frame_compression(const std::string& ifname)
{
	std::string fc = nvram_default_get(ifname + "_fc", "0");
	for (const auto& c : kCompression)
		if (fc == c.setting) {
			// The trip through atoi reduces the stored text to a plain number, so "512abc" is
			// passed as 512.
			std::string th =
			        std::to_string(atoi(nvram_default_get(ifname + "_fc_th", "512").c_str()));
			eval_va("iw", "dev", ifname, "set", "compr", c.alg, th);
			return;
		}
	eval_va("iw", "dev", ifname, "set", "compr", "off");
}

void tune_radio(const std::string& ifname, const std::string& phy)
{
	if (has_airtime_fairness(ifname))
		writeproc(debugfs(phy, "airtime_flags").c_str(),
		          nvram_default_get(ifname + "_atf", "1") == "1" ? "3" : "0");
	bool ath5k = is_ath5k(ifname);
	// An unset width reads as 0 and is raised to 2. On a radio that is not ath5k, 40 or 80 comes
	// down to 20, because this file takes only the narrow widths; the wide ones are chosen with
	// the channel.
	int bw = std::clamp(atoi(nvram_nget("%s_channelbw", ifname.c_str()).c_str()), 2, ath5k ? 40 : 20);
	writeproc(debugfs(phy, ath5k ? "ath5k/chanbw" : "ath9k/chanbw").c_str(), std::to_string(bw));
	bool qam = nvram_nget("%s_turbo_qam", ifname.c_str()) == "1";
	// The same switch is written to each candidate path without asking which driver runs the
	// radio.
	for (const char* f : {"ath10k/turboqam", "mt76/turboqam", "brcmfmac/turboqam", "turboqam"})
		writeproc(debugfs(phy, f).c_str(), qam ? "1" : "0");
	if (is_ath9k(ifname)) {
		// Noise immunity: a number for the driver, nothing else.
		std::string ani = std::to_string(atoi(nvram_default_get(ifname + "_intmit", "1").c_str()));
		writeproc(debugfs(phy, "ath9k/ani").c_str(), ani);
	}
}

// Brings the stored antenna settings within what the hardware reports and applies them. It has to
// run before an interface is up, as mac80211 refuses an antenna change on a started radio.
void set_antennas(int radio, const std::string& ifname, const std::string& phy)
{
	unsigned rx = mac80211_get_avail_rx_antenna(ifname), tx = mac80211_get_avail_tx_antenna(ifname);
	std::string rxs = nvram_nget("wlan%d_rxantenna", radio), txs = nvram_nget("wlan%d_txantenna", radio);
	if (!rxs.empty() && !txs.empty()) {
		unsigned want_rx = static_cast<unsigned>(atoi(rxs.c_str())),
		         want_tx = static_cast<unsigned>(atoi(txs.c_str()));
		// With 3 available and 7 stored, 3 is used and written back. A stored value within the
		// limit is used as it is and nothing is rewritten.
		bool clamp = want_rx > rx || want_tx > tx;
		rx = std::min(rx, want_rx);
		tx = std::min(tx, want_tx);
		if (clamp) {
			nvram_nseti(static_cast<int>(rx), "wlan%d_rxantenna", radio);
			nvram_nseti(static_cast<int>(tx), "wlan%d_txantenna", radio);
		}
	} else {
		nvram_default_get(strprintf("wlan%d_rxantenna", radio), std::to_string(rx));
		nvram_default_get(strprintf("wlan%d_txantenna", radio), std::to_string(tx));
	}
	// iw takes the transmit value first, then the receive value.
	eval_va("iw", "phy", phy, "set", "antenna", std::to_string(tx), std::to_string(rx));
}

// The frequency with its width words for `iw ... set freq` and `ibss join`.
Argv freq_words(const std::string& ifname)
{
	std::string channel = nvram_nget("%s_channel", ifname.c_str());
	std::string ht = gethtmode(ifname);
	// The channel setting holds a frequency in MHz, not a channel number, so it goes to iw
	// unchanged.
	Argv out{std::to_string(atoi(channel.c_str())), ht};
	// NOHT and the HT widths are complete with two words; wider modes also need a centre
	// frequency. For 5180 with sign 1 and offset 6 the third word is 5180 + 5 * 6 = 5210.
	if (ht != "NOHT" && !ht.starts_with("HT")) {
		int sign = 1, offset = 0;
		get_channeloffset(ifname, &sign, &offset);
		// The centre of the wide channel, on the side the offset points to.
		out.push_back(std::to_string(atoi(channel.c_str()) + 5 * sign * offset));
	}
	return out;
}

// Decides whether the mesh ID is given when the interface is created. With one of these keys it is
// left out, and the network name comes from the ssid line of the supplicant file.
bool mesh_without_key(const std::string& ifname)
{
	std::string akm = nvram_nget("%s_akm", ifname.c_str());
	return !has_word(akm, "psk") && !has_word(akm, "psk2") && !has_word(akm, "psk3");
}

// Creates the main interface; true when it is an ad-hoc (ibss) one.
bool create_main_interface(const std::string& ifname, const std::string& phy, const std::string& mode)
{
	// The shared start of the command; each branch appends the type and its options.
	Argv add{"iw", phy, "interface", "add", ifname, "type"};
	// Access points start as managed too; hostapd switches the interface to AP mode when it takes
	// over.
	if (mode == "ap" || mode == "wdsap" || mode == "sta" || mode == "wet") {
		add.push_back("managed");
		eval_argv(add);
		return false;
	}
	// Both modes need four-address frames to be bridged; they differ only in the mtikwds switch.
	if (mode == "wdssta" || mode == "wdssta_mtik") {
		add.insert(add.end(), {"managed", "4addr", "on", "mtikwds", mode == "wdssta" ? "off" : "on"});
		eval_argv(add);
		return false;
	}
	std::string ssid = nvram_nget("%s_ssid", ifname.c_str());
	if (mode == "mesh") {
		add.push_back("mp");
		if (mesh_without_key(ifname))
			add.insert(add.end(), {"mesh_id", ssid});
		eval_argv(add);
		// The frequency is a second command, since it names an interface that must already exist.
		Argv freq{"iw", "dev", ifname, "set", "freq"};
		for (auto& w : freq_words(ifname))
			freq.push_back(w);
		eval_argv(freq);
		return false;
	}
	// Every mode not handled above ends here, whatever its name.
	add.push_back("ibss");
	eval_argv(add);
	// The kernel refuses an IBSS join on an interface that is down.
	ifconfig_up(ifname);
	Argv join{"iw", "dev", ifname, "ibss", "join", ssid};
	for (auto& w : freq_words(ifname))
		join.push_back(w);
	eval_argv(join);
	return true;
}

// Sets up the radio's listed virtual interfaces. It runs after the main interface is configured,
// because the access point entries are added through setup_hostapd_bss under the main interface's
// name.
void setup_virtual_interfaces(const std::string& ifname, const std::string& phy, bool station_like)
{
	int position = 0;
	bool handled = false;
	for (const auto& vif : words(nvram_nget("%s_vifs", ifname.c_str()))) {
		// Counted before the checks, so a skipped entry keeps its number: with the second of three
		// disabled, the third is still passed as position 3.
		position++;
		if (!is_ifname(vif))
			continue;
		std::string mode = nvram_nget("%s_mode", vif.c_str());
		if (mode == "disabled")
			continue;
		if (mode == "mesh") {
			Argv add{"iw", phy, "interface", "add", vif, "type", "mp"};
			if (mesh_without_key(vif))
				add.insert(add.end(), {"mesh_id", nvram_nget("%s_ssid", vif.c_str())});
			eval_argv(add);
			setup_supplicant_ath9k(vif, false);
		} else if (station_like && !handled) {
			// A station-like radio has had no setup_hostapd_bss call for its main interface, so
			// this one passes true, as the main interface of an access point does. The interface
			// is also created by hand here.
			eval_va("iw", phy, "interface", "add", vif, "type", "managed");
			setup_hostapd_bss(ifname, true, position);
		} else {
			setup_hostapd_bss(ifname, false, position);
		}
		handled = true;
		frame_compression(vif);
		setRTS(vif);
	}
}

} // namespace

// Splits the modes into those run by wpa_supplicant and those run by hostapd; an unknown mode
// counts as an access point. Configuration and daemon start both ask this function, so the daemon
// that is started matches the file that was written.
bool station_like_mode(std::string_view mode)
{
	for (std::string_view m : {"sta", "wdssta", "wdssta_mtik", "wet", "infra", "mesh", "tdma"})
		if (mode == m)
			return true;
	return false;
}

void setRTS(const std::string& ifname)
{
	nvram_default_get(ifname + "_protmode", "None");
	std::string rts = nvram_default_get(ifname + "_rts", "0");
	// The threshold is reduced to a number but used only when the setting is "1"; otherwise RTS is
	// switched off explicitly, which clears an earlier value.
	std::string value = std::to_string(atoi(nvram_default_get(ifname + "_rtsvalue", "500").c_str()));
	if (rts == "1")
		eval_va("iwconfig", ifname, "rts", value);
	else
		eval_va("iwconfig", ifname, "rts", "off");
}

void configure_single_ath9k(int radio)
{
	kr_debug(7, "mac80211: start configure_single_ath9k\n");
	std::string ifname = strprintf("wlan%d", radio);
	std::string phy = radio_phy(radio);
	fprintf(stderr, "ath9k configure_single: phy%d wlan%d\n", get_ath9k_phy_idx(radio), radio);
	// Without a phy there is nothing to address, so a missing radio is treated like a disabled
	// one.
	if (nvram_default_get(ifname + "_net_mode", "mixed") == "disabled" || phy.empty())
		return;
	tune_radio(ifname, phy);
	set_antennas(radio, ifname, phy);
	std::string mode = nvram_default_get(ifname + "_mode", "ap");
	bool adhoc = create_main_interface(ifname, phy, mode);
	// (The mesh parameters of a mesh point are applied here once they are built.)
	if (nvram_safe_get(ifname + "_hwaddr").empty())
		if (auto mac = wl_mac_text(ifname.c_str()))
			nvram_set(ifname + "_hwaddr", *mac);
	int distance = atoi(nvram_default_get(strprintf("wlan%d_distance", radio), "500").c_str());
	// An unset distance becomes 500; zero, a negative number or text without digits becomes
	// "auto".
	eval_va("iw", "phy", phy, "set", "distance",
	        distance < 1 ? std::string("auto") : std::to_string(distance));
	eval_va("iw", "dev", ifname, "set", "power_save", "off");
	setRTS(ifname);
	bool station_like = station_like_mode(mode);
	if (!station_like) {
		setup_hostapd_bss(ifname, true, 0);
	} else {
		// A plain station and the other station-like modes take their cloned address from
		// different keys. An empty or all-zero address is ignored even with cloning enabled, as it
		// could not serve as an interface address.
		std::string clone = nvram_safe_get(mode == "sta" ? "def_hwaddr" : "def_whwaddr");
		if (nvram_match("mac_clone_enable", "1") && !clone.empty() && clone != "00:00:00:00:00:00")
			set_hwaddr(ifname, clone);
		setup_supplicant_ath9k(ifname, adhoc);
	}
	setup_virtual_interfaces(ifname, phy, station_like);
	frame_compression(ifname);
}

void delete_ath9k_devices(const std::string& phy)
{
	kr_debug(7, "mac80211: start delete_ath9k_devices\n");
	std::vector<std::string> phys;
	if (!phy.empty()) {
		phys.push_back(phy);
	} else {
		// Radios are numbered without gaps here: the walk ends at the first index that has no phy.
		for (int r = 0; !radio_phy(r).empty(); r++)
			phys.push_back(radio_phy(r));
	}
	for (const auto& p : phys) {
		std::string dir = hw_path("/sys/class/ieee80211/" + p + "/device/net");
		DIR* d = opendir(dir.c_str());
		if (!d)
			continue;
		// The names are collected and the directory closed before the first deletion, because
		// deleting an interface changes the very directory being read.
		std::vector<std::string> names;
		while (dirent* e = readdir(d))
			if (is_ifname(e->d_name))
				names.push_back(e->d_name);
		closedir(d);
		for (const auto& ifname : names) {
			// The interface leaves its bridge and goes down before it is deleted.
			std::string br = getBridge(ifname);
			if (!br.empty())
				br_del_interface(br, ifname);
			ifconfig_down(ifname);
			eval_va("iw", ifname, "del");
		}
	}
	kr_debug(7, "mac80211: leave delete_ath9k_devices\n");
}

void deconfigure_single_ath9k(int radio)
{
	kr_debug(7, "mac80211: start deconfigure_single_ath9k\n");
	fprintf(stderr, "ath9k deconfigure_single: phy%d wlan%d\n", get_ath9k_phy_idx(radio), radio);
	// The files go first and regardless of the phy, so they are removed even when the radio itself
	// has disappeared.
	unlink(strprintf("/tmp/wlan%d_hostap.conf", radio).c_str());
	unlink(strprintf("/tmp/wlan%d_wpa_supplicant.conf", radio).c_str());
	std::string phy = radio_phy(radio);
	if (!phy.empty())
		delete_ath9k_devices(phy);
	kr_debug(7, "mac80211: leave deconfigure_single_ath9k\n");
}
