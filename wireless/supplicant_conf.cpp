// wireless/supplicant_conf.cpp: the station file of an interface that joins a network as a
// client, a mesh point or an ad-hoc member: personal, enterprise, open and WEP networks.
#include <unistd.h>

#include <cstdlib>

#include "platform/net/radio.h"
#include "platform/net/wireless_query.h"
#include "platform/store/nvram.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/system/text.h"
#include "wireless/conf_text.h"
#include "wireless/hostapd_internal.h"
#include "wireless/wireless.h"

namespace {

// Composes the wpa_supplicant file of one interface from its NVRAM settings. The key management
// list selects a personal, an enterprise, or an open or WEP writer, and the pieces gather in one
// ConfText that also remembers a refusal. Nothing reaches the disk until the text is complete; a
// refused one removes the file instead. Mesh and ad-hoc networks share a block that pins the
// frequency, while stations scan.
constexpr std::string_view kVhtModes[] = {"ac-only", "acn-mixed", "mixed"};
constexpr std::string_view kHtModes[] = {"n-only",  "n2-only", "ac-only", "acn-mixed",
                                         "n5-only", "na-only", "ng-only", "mixed"};

template <size_t N> bool one_of(std::string_view v, const std::string_view (&set)[N])
{
	for (auto s : set)
		if (v == s)
			return true;
	return false;
}

// Short guard intervals stay on unless the setting is exactly "0" on a mac80211 interface.
bool sgi_off(ConfText& c) { return is_mac80211(c.name()) && c.is("shortgi", "0"); }

std::string conf_path(const std::string& ifname) { return "/tmp/" + ifname + "_wpa_supplicant.conf"; }

// The frequencies to scan: ranges "a-b" become the radio's 20 MHz channels between them.
std::string scan_freqs(ConfText& c)
{
	// Only the first 128 characters count, so a longer list can lose its tail.
	std::string list = c.get("scanlist").substr(0, 128);
	for (char& ch : list)
		if (ch == ';' || ch == ',')
			ch = ' ';
	std::vector<std::string> out;
	std::vector<RadioChannel> channels;
	bool have_channels = false;
	for (const auto& w : words(list)) {
		size_t dash = w.find('-');
		// A word that is not a range is passed on as it stands.
		if (dash == std::string::npos || dash == 0) {
			out.push_back(w);
			continue;
		}
		int lo = atoi(w.substr(0, dash).c_str()), hi = atoi(w.substr(dash + 1).c_str());
		if (lo == hi)
			continue;
		// The channel list is fetched at most once, and only when a range asks for it.
		if (!have_channels) {
			channels = mac80211_get_channels(c.name());
			have_channels = true;
		}
		// Finds the first channel at or above the low end and the last at or below the high end,
		// which relies on channels in ascending order. For 5180-5240 over 5180, 5200, 5220 and
		// 5240 all four are written.
		int first = -1, last = -1;
		for (size_t i = 0; i < channels.size(); i++) {
			if (first < 0 && channels[i].freq >= lo)
				first = static_cast<int>(i);
			if (channels[i].freq <= hi)
				last = static_cast<int>(i);
		}
		if (first >= 0 && last >= 0 && first < last)
			for (int i = first; i <= last; i++)
				out.push_back(std::to_string(channels[static_cast<size_t>(i)].freq));
	}
	std::string joined;
	for (const auto& f : out)
		joined += (joined.empty() ? "" : " ") + f;
	return joined;
}

// Turns off the HT and VHT features that the network mode excludes. The flag drops the HT40 line
// when HT is already disabled: the open and WEP writer asks for that, the personal one does not.
void write_disable_lines(ConfText& c, bool ht40_only_when_ht)
{
	std::string mode = c.get("net_mode");
	if (!one_of(mode, kVhtModes))
		c.add("\tdisable_vht=1\n");
	bool no_ht = !one_of(mode, kHtModes);
	if (no_ht)
		c.add("\tdisable_ht=1\n");
	// Only the leading number counts: "2040" and "80+80" exceed 39 and keep HT40, while "20" or an
	// unset width disables it.
	if ((!ht40_only_when_ht || !no_ht) && atoi(c.get("channelbw").c_str()) <= 39)
		c.add("\tdisable_ht40=1\n");
}

void write_scan_and_bgscan(ConfText& c)
{
	if (c.get_stored("scanlist", "default") != "default") {
		std::string f = scan_freqs(c);
		// A list that names no frequency leaves the supplicant to scan everything.
		if (!f.empty())
			c.add("\tscan_freq=%s\n", f.c_str());
	}
	std::string mode = c.get("bgscan_mode");
	if (mode != "simple" && mode != "learn")
		return;
	// Zero, unset and non-numeric settings all fall back to the default.
	auto value = [&](const char* key, int dflt) {
		int v = atoi(c.get(key).c_str());
		return v == 0 ? dflt : v;
	};
	int s = value("bgscan_short_int", 30), t = value("bgscan_threshold", -45),
	    l = value("bgscan_long_int", 300);
	if (mode == "simple")
		c.add("\tbgscan=\"simple:%d:%d:%d\"\n", s, t, l);
	else
		c.add("\tbgscan=\"learn:%d:%d:%d:/tmp/%s_bgscan.db\"\n", s, t, l, c.name().c_str());
}

// Prefers the lists from build_cipher_lists. When they are empty, the single "crypto" setting
// decides, and its choice is also stored as a per-cipher flag such as wlan0_ccmp. An unknown
// setting writes no cipher lines.
void write_personal_ciphers(ConfText& c, bool mesh)
{
	std::string pairwise, group;
	build_cipher_lists(c.name(), &pairwise, &group, mesh);
	if (!pairwise.empty()) {
		c.add("\tpairwise=%s\n\tgroup=%s\n", pairwise.c_str(), group.c_str());
		return;
	}
	std::string crypto = c.get("crypto");
	const std::string& n = c.name();
	if (crypto == "aes") {
		nvram_nset("1", "%s_ccmp", n.c_str());
		// A station accepts a TKIP group key beside CCMP, for networks that still serve older
		// clients; a mesh does not.
		c.add("\tpairwise=CCMP\n\tgroup=%s\n", mesh ? "CCMP" : "CCMP TKIP");
	} else if (crypto == "tkip") {
		nvram_nset("1", "%s_tkip", n.c_str());
		c.add("\tpairwise=TKIP\n\tgroup=TKIP\n");
	} else if (crypto == "ccmp-256" || crypto == "gcmp" || crypto == "gcmp-256") {
		nvram_nset("1", "%s_%s", n.c_str(), crypto.c_str());
		std::string x = crypto == "ccmp-256" ? "CCMP-256" : crypto == "gcmp" ? "GCMP" : "GCMP-256";
		c.add("\tpairwise=%s\n\tgroup=%s\n", x.c_str(), x.c_str());
	} else if (crypto == "tkip+aes") {
		nvram_nset("1", "%s_tkip", n.c_str());
		nvram_nset("1", "%s_ccmp", n.c_str());
		c.add("\tpairwise=CCMP TKIP\n\tgroup=CCMP TKIP\n");
	}
}

// Writes a pre-shared key or SAE network. Global settings must come before the "network={" line,
// and everything after it belongs to that block.
void write_personal(ConfText& c, const AkmSet& a, bool adhoc, bool mesh)
{
	// With 2 the supplicant uses the configured network without choosing from scan results, as an
	// ad-hoc member needs; with 1 it scans and selects.
	if (!mesh)
		c.add("ap_scan=%d\n", adhoc ? 2 : 1);
	c.add("ctrl_interface=/var/run/wpa_supplicant\nfast_reauth=1\neapol_version=%s\n",
	      c.get("eapol_version", "1").c_str());
	if (a.has("psk3"))
		c.add("sae_groups=19 20 21\n");
	c.add("network={\n");
	write_disable_lines(c, false);
	if (sgi_off(c))
		c.add("\tdisable_sgi=1\n");
	c.add("\tssid=\"%s\"\n", c.get("ssid").c_str());
	if (mesh || adhoc) {
		write_fixed_freq_block(c, adhoc, mesh);
	} else {
		std::string bssid = c.get("bssid");
		// Seventeen characters is the length of a written MAC address; other lengths and the
		// all-zero address leave the station free to join any access point of that name.
		if (bssid.size() == 17 && bssid != "00:00:00:00:00:00")
			c.add("\tbssid=%s\n", bssid.c_str());
		c.add("\tscan_ssid=1\n");
	}
	write_scan_and_bgscan(c);
	write_personal_key_mgmt(c, a);
	std::string mfp = c.get("mfp");
	// Protected management frames: psk3 alone gives 2, required. Together with a plain PSK it
	// gives 1, optional, so that older peers can still join, and "0" does not lower that. Without
	// a strong suite, "0" or unset gives 0.
	bool strong = a.has("psk3") || a.has("psk2-sha256");
	if (mfp == "1" || (strong && !a.psk_any()))
		c.add("\tieee80211w=2\n");
	else if (mfp == "-1" || strong)
		c.add("\tieee80211w=1\n");
	else if (mfp == "0" || mfp.empty())
		c.add("\tieee80211w=0\n");
	if (mesh)
		c.add("\tnoscan=1\n");
	write_personal_ciphers(c, mesh);
	// The newer suites need RSN; WPA is added only when plain "psk" is also listed.
	if (a.has("psk2") || a.has("psk2-sha256") || a.has("psk3"))
		c.add("\tproto=%s\n", a.has("psk") ? "WPA RSN" : "RSN");
	else if (a.has("psk"))
		c.add("\tproto=WPA\n");
	// With SAE as the sole method its own password is used; in a mixed list the shared wpa_psk
	// serves all of them.
	if (a.has("psk3") && !a.psk_any() && !a.has("psk2-sha256")) {
		c.add("\tsae_password=\"%s\"\n", c.get("sae_key").c_str());
	} else {
		std::string psk = c.get("wpa_psk");
		// Sixty-four characters are taken as the raw key in hex and must stay unquoted; quotes
		// mark a passphrase.
		c.add(psk.size() == 64 ? "\tpsk=%s\n" : "\tpsk=\"%s\"\n", psk.c_str());
	}
	c.add("}\n");
}

void write_open_or_wep(ConfText& c, bool wep, bool adhoc, bool mesh)
{
	c.add("ctrl_interface=/var/run/wpa_supplicant\n");
	if (!mesh)
		c.add("ap_scan=%d\n", adhoc ? 2 : 1);
	c.add("network={\n");
	write_disable_lines(c, true);
	if (sgi_off(c))
		c.add("\tdisable_sgi=1\n");
	c.add("\tssid=\"%s\"\n", c.get("ssid").c_str());
	if (mesh || adhoc)
		write_fixed_freq_block(c, adhoc, mesh);
	else
		c.add("\tscan_ssid=1\n");
	c.add("\tkey_mgmt=NONE\n");
	if (wep) {
		c.add("auth_alg=%s\n", c.is("authmode", "shared") ? "SHARED" : "OPEN");
		for (int i = 1; i <= 4; i++) {
			std::string key = c.get(strprintf("key%d", i));
			// Settings count from 1 and the supplicant from 0, so key1 becomes wep_key0; empty
			// slots are left out.
			if (!key.empty())
				c.add("wep_key%d=%s\n", i - 1, key.c_str());
		}
		int index = atoi(c.get("key").c_str());
		// An unset index reads as 0 and is refused, as it would become -1 in the file. The refusal
		// is noted in the ConfText, and setup_supplicant_ath9k acts on it.
		if (index < 1 || index > 4)
			c.refuse("its WEP key index is not set");
		c.add("wep_tx_keyidx=%d\n", index - 1);
	}
	c.add("}\n");
}

} // namespace

// Pins a mesh or ad-hoc network to one frequency, since its members do not follow an access point
// to a channel. The caller must have opened the network block.
void write_fixed_freq_block(ConfText& c, bool adhoc, bool mesh)
{
	if (mesh)
		c.add("\tmode=5\n\tmesh_fwding=%d\n", atoi(c.get("mesh_fwding", "1").c_str()));
	else
		c.add("\tmode=1\n");
	int f = atoi(c.get("channel", "0").c_str());
	c.add("\tfixed_freq=1\n\tfrequency=%d\n", f);
	std::string bw = c.get("channelbw");
	// These stay as they are for 20 MHz and narrower, which makes the centre equal to the channel.
	int sign = 1, offset = 0;
	std::string ht = "20";
	if (bw == "40" || bw == "2040" || bw == "80" || bw == "80+80" || bw == "160") {
		ht = get_channeloffset(c.name(), &sign, &offset) + 2; // "40+" of "HT40+"
		c.add("\tht40=1\n");
	}
	// ath5k hardware has no HT, so the line is left out.
	if (!is_ath5k(c.name()))
		c.add("\thtmode=HT%s\n", ht.c_str());
	// The centre lies on the side the offset points to.
	int centre = f + 5 * sign * offset;
	if (bw == "80" || bw == "80+80" || bw == "160")
		c.add("\tvht=1\n");
	if (bw == "80")
		c.add("\tmax_oper_chwidth=1\n\tvht_center_freq1=%d\n", centre);
	else if (bw == "80+80")
		c.add("\tmax_oper_chwidth=3\n\tvht_center_freq1=%d\n\tvht_center_freq2=%d\n", centre,
		      atoi(c.get("channel2").c_str()));
	else if (bw == "160")
		c.add("\tmax_oper_chwidth=2\n\tvht_center_freq1=%d\n", centre);
	if (adhoc) {
		// A fixed cell ID keeps ad-hoc members in the same cell; without one the line is omitted.
		std::string cell = c.get("cellid");
		if (!cell.empty())
			c.add("\tbssid=%s\n", cell.c_str());
	}
}

// Builds and stores the file for one interface; returns 0 once it is written and -1 when the key
// management is unknown, the text was refused or writing failed. The branches are tried in order,
// so a pre-shared key suite wins over an enterprise one in the same list.
int setup_supplicant_ath9k(const std::string& ifname, bool adhoc)
{
	ConfText c(ifname);
	bool mesh = c.is("mode", "mesh");
	AkmSet a{c.get("akm")};
	for (const char* w : {"psk", "psk2", "psk2-sha256", "psk3"})
		if (a.has(w))
			nvram_nset("1", "%s_%s", ifname.c_str(), w);
	load_crypto_modules(ifname);
	if (a.psk_any() || a.has("psk3") || a.has("psk2-sha256")) {
		security_led(ifname, true);
		write_personal(c, a, adhoc, mesh);
	} else if (a.has("leap") || a.has("peap") || a.has("tls") || a.has("ttls")) {
		security_led(ifname, true);
		c.add("ctrl_interface=/var/run/wpa_supplicant\nap_scan=1\nfast_reauth=1\neapol_version=%s\n",
		      c.get("eapol_version", "1").c_str());
		write_eap_blocks(c, "", true);
	} else if (a.list == "disabled" || a.list == "wep") {
		if (a.list == "wep")
			security_led(ifname, true);
		write_open_or_wep(c, a.list == "wep", adhoc, mesh);
	} else {
		return -1;
	}
	std::string path = conf_path(ifname);
	if (c.refused()) {
		kr_loginfo("wpa_supplicant", "network of %s left out: %s\n", ifname.c_str(), c.why().c_str());
		// Removing the file keeps a daemon from starting on settings left by an earlier run.
		unlink(path.c_str());
		return -1;
	}
	// Free text of the administrator's, appended as given.
	std::string text = c.text() + nvram_nget("%s_supplicantext", ifname.c_str());
	// Mode 0600 because the file holds keys and passwords.
	return write_file_mode(path.c_str(), text, 0600) == 0 ? 0 : -1;
}

// Puts the key_mgmt line together piece by piece, each name followed by a space. A plain PSK with
// psk3 and "ft" at "1" gives "WPA-PSK SAE FT-SAE FT-PSK"; fast transition adds to the basic
// methods and does not replace them.
void write_personal_key_mgmt(ConfText& c, const AkmSet& a)
{
	c.raw("\tkey_mgmt=");
	if (a.psk_any())
		c.raw("WPA-PSK ");
	if (a.has("psk2-sha256"))
		c.raw("WPA-PSK-SHA256 ");
	if (a.has("psk3"))
		c.raw("SAE ");
	if (c.is("ft", "1")) {
		if (a.has("psk3"))
			c.raw("FT-SAE ");
		if (a.psk_any())
			c.raw("FT-PSK ");
	}
	c.raw("\n");
}
