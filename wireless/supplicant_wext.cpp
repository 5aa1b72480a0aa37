// wireless/supplicant_wext.cpp: the station file of a legacy-driver interface, and its
// supplicant, started at once (the `supplicant` service).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/router/lan_query.h"
#include "platform/store/nvram.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/system/text.h"
#include "wireless/conf_text.h"
#include "wireless/hostapd_internal.h"
#include "wireless/wireless.h"

namespace {

// Builds the wpa_supplicant configuration of one interface and starts the daemon on it with the
// wext driver. setup_supplicant_wext picks a personal, EAP, or open/WEP layout from the akm
// setting and lets the matching writer fill a ConfText. Writers carry on after a refusal; it is
// tested once, before the file is written, so refused text never reaches the disk.
constexpr const char* kHead =
        "ctrl_interface=/var/run/wpa_supplicant\nap_scan=1\nfast_reauth=1\neapol_version=%s\n";

void write_personal(ConfText& c, const AkmSet& a, const std::string& ssid)
{
	c.add(kHead, c.get("eapol_version", "1").c_str());
	// sae_groups is a global option, so it has to come before the network block opens.
	if (a.has("psk3"))
		c.add("\tsae_groups=19 20 21\n");
	c.add("network={\n\tssid=\"%s\"\n\tscan_ssid=1\n", ssid.c_str());
	write_personal_key_mgmt(c, a);
	std::string mfp = c.get("mfp");
	if (mfp == "-1")
		c.add("\tieee80211w=1\n");
	else if (mfp == "1")
		c.add("\tieee80211w=2\n");
	else if (mfp == "0" || mfp.empty())
		c.add("\tieee80211w=0\n");
	std::string pairwise, group;
	build_cipher_lists(c.name(), &pairwise, &group, false);
	std::string crypto = c.get("crypto");
	// The crypto setting is only a fallback for an empty cipher list, and using it also sets the
	// matching per-cipher nvram flags. With aes the group list keeps TKIP, so a mixed-mode access
	// point with a TKIP group key can still be joined.
	if (!pairwise.empty()) {
		c.add("\tpairwise=%s\n\tgroup=%s\n", pairwise.c_str(), group.c_str());
	} else if (crypto == "aes") {
		nvram_nset("1", "%s_ccmp", c.name().c_str());
		c.add("\tpairwise=CCMP\n\tgroup=CCMP TKIP\n");
	} else if (crypto == "tkip") {
		nvram_nset("1", "%s_tkip", c.name().c_str());
		c.add("\tpairwise=TKIP\n\tgroup=TKIP\n");
	} else if (crypto == "tkip+aes") {
		nvram_nset("1", "%s_tkip", c.name().c_str());
		nvram_nset("1", "%s_ccmp", c.name().c_str());
		c.add("\tpairwise=CCMP TKIP\n\tgroup=CCMP TKIP\n");
	}
	if (a.has("psk2") || a.has("psk2-sha256") || a.has("psk3"))
		c.add("\tproto=%s\n", a.has("psk") ? "WPA RSN" : "RSN");
	else if (a.has("psk"))
		c.add("\tproto=WPA\n");
	// Only a list with psk3 as its sole personal method uses sae_key; a mix such as psk2 with psk3
	// takes wpa_psk for both.
	if (a.has("psk3") && !a.psk_any() && !a.has("psk2-sha256")) {
		c.add("\tsae_password=\"%s\"\n", c.get("sae_key").c_str());
	} else {
		std::string psk = c.get("wpa_psk");
		// 64 characters are a raw hex key, which must stand unquoted; a passphrase has at most 63
		// and needs the quotes.
		c.add(psk.size() == 64 ? "\tpsk=%s\n" : "\tpsk=\"%s\"\n", psk.c_str());
	}
	c.add("}\n");
}

void write_open_or_wep(ConfText& c, bool wep, const std::string& ssid)
{
	c.add("ctrl_interface=/var/run/wpa_supplicant\nap_scan=1\nnetwork={\n\tssid=\"%s\"\n\tscan_ssid=1\n"
	      "\tkey_mgmt=NONE\n",
	      ssid.c_str());
	if (wep) {
		c.add("auth_alg=%s\n", c.is("authmode", "shared") ? "SHARED" : "OPEN");
		int n = 0;
		for (int i = 1; i <= 4; i++) {
			std::string key = c.get(strprintf("key%d", i));
			if (!key.empty())
				c.add("wep_key%d=%s\n", n++, key.c_str());
		}
		// The setting counts from 1, wpa_supplicant from 0. Empty or non-numeric text becomes 0 in
		// atoi and is refused.
		int index = atoi(c.get("key").c_str());
		if (index < 1 || index > 4)
			c.refuse("its WEP key index is not set");
		c.add("wep_tx_keyidx=%d\n", index - 1);
	}
	c.add("}\n");
}

const char* debug_switch(const std::string& ifname)
{
	std::string d = nvram_nget("%s_wpa_debug", ifname.c_str());
	return d == "1" ? "-Bd" : d == "2" ? "-Bdd" : d == "3" ? "-Bddd" : "-B";
}

} // namespace

// The umask belongs to the whole process and is inherited by children, so the object must live
// until the daemon has been started.
PrivateUmask::PrivateUmask() : old_(umask(077)) {}
PrivateUmask::~PrivateUmask() { umask(old_); }

int setup_supplicant_wext(const std::string& ifname, const std::string& ssid_override)
{
	if (!is_ifname(ifname))
		return -1;
	ConfText c(ifname);
	AkmSet a{c.get("akm")};
	std::string ssid = ssid_override.empty() ? c.get("ssid") : ssid_override;
	// A line break would end the ssid line early and turn the rest into configuration lines of its
	// own.
	if (has_line_break(ssid))
		c.refuse("the network name holds a line break");
	load_crypto_modules(ifname);
	bool enterprise = false;
	// Personal words are tested first, so a list with both psk2 and peap gets no EAP block.
	// disabled and wep count only as the entire list.
	if (a.psk_any() || a.has("psk3") || a.has("psk2-sha256")) {
		security_led(ifname, true);
		write_personal(c, a, ssid);
	} else if (a.has("leap") || a.has("peap") || a.has("tls") || a.has("ttls")) {
		security_led(ifname, true);
		enterprise = true;
		c.add(kHead, c.get("eapol_version", "1").c_str());
		write_eap_blocks(c, ssid, false);
	} else if (a.list == "disabled" || a.list == "wep") {
		if (a.list == "wep")
			security_led(ifname, true);
		write_open_or_wep(c, a.list == "wep", ssid);
	} else {
		return -1;
	}
	std::string path = "/tmp/" + ifname + "_wpa_supplicant.conf";
	if (c.refused()) {
		kr_loginfo("wpa_supplicant", "network of %s left out: %s\n", ifname.c_str(), c.why().c_str());
		// Removes the file of an earlier run, so the refused network leaves no old configuration
		// behind.
		unlink(path.c_str());
		return -1;
	}
	if (write_file_mode(path.c_str(), c.text() + nvram_nget("%s_supplicantext", ifname.c_str()), 0600) !=
	    0)
		return -1;
	if (enterprise)
		eval_va("iwpriv", ifname, "hostroaming", "2");
	Argv argv{"wpa_supplicant", "-P", "/var/run/" + ifname + "_wpa_supplicant.pid"};
	std::string mode = c.get("mode");
	// wpa_supplicant needs the bridge's name when the interface is a bridge port, as EAPOL frames
	// may then arrive on the bridge.
	if ((mode == "wdssta" || mode == "mesh" || mode == "wdssta_mtik") && c.is("bridged", "1")) {
		argv.push_back("-b");
		argv.push_back(enterprise ? nvram_safe_get("lan_ifname") : getBridge(ifname));
	}
	argv.insert(argv.end(), {debug_switch(ifname), "-Dwext", "-i" + ifname, "-c", path});
	PrivateUmask private_files;
	return eval_argv(argv);
}

int main_supplicant(int argc, char** argv)
{
	if (argc < 2) {
		fprintf(stderr, "usage: supplicant <interface> [ssid]\n");
		return 1;
	}
	return setup_supplicant_wext(argv[1], argc > 2 ? argv[2] : "") == 0 ? 0 : 1;
}
