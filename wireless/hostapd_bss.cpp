// wireless/hostapd_bss.cpp: the sections of the access point file, one per access point of a
// radio: BSSID, MAC filter, network name and its security.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/net/net.h"
#include "platform/net/radio.h"
#include "platform/router/board.h"
#include "platform/router/lan_query.h"
#include "platform/store/nvram.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/system/text.h"
#include "wireless/hostapd_internal.h"
#include "wireless/wireless.h"

namespace {

// Boards whose virtual access points count up in the last byte of the address.
constexpr int kCountingBoards[] = {1052929, 1057025};

bool parse_mac(std::string_view text, unsigned char out[6])
{
	if (text.size() != 17)
		return false;
	for (int i = 0; i < 6; i++) {
		if (i < 5 && text[i * 3 + 2] != ':')
			return false;
		unsigned v = 0;
		for (int k = 0; k < 2; k++) {
			char ch = text[i * 3 + k];
			int d = (ch >= '0' && ch <= '9')   ? ch - '0'
			        : (ch >= 'a' && ch <= 'f') ? ch - 'a' + 10
			        : (ch >= 'A' && ch <= 'F') ? ch - 'A' + 10
			                                   : -1;
			if (d < 0)
				return false;
			v = v * 16 + static_cast<unsigned>(d);
		}
		out[i] = static_cast<unsigned char>(v);
	}
	return true;
}

std::string mac_text(const unsigned char m[6])
{
	return strprintf("%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
}

// The radio's base address: a cloned one for wlan0, the stored one, or the hardware's.
std::string base_address(ConfText& c, const std::string& radio)
{
	std::string clone = c.get_setting("def_whwaddr");
	if (c.get_setting("mac_clone_enable") == "1" && !clone.empty() && clone != "00:00:00:00:00:00" &&
	    radio == "wlan0")
		return clone;
	std::string stored = c.get_setting(radio + "_hwaddr");
	unsigned char m[6];
	if (parse_mac(stored, m))
		return stored;
	if (wl_hwaddr(radio, m) == 0)
		return mac_text(m);
	return "";
}

std::string bssid(ConfText& c, const std::string& radio, int position)
{
	std::string base = base_address(c, radio);
	if (position == 0)
		return base;
	std::string own = c.get("hwaddr");
	if (!own.empty())
		return own;
	unsigned char m[6];
	if (!parse_mac(base, m))
		return "";
	int brand = getRouterBrand();
	bool counting = false;
	for (int b : kCountingBoards)
		counting |= brand == b;
	if (counting) {
		m[0] |= 0x02;
		m[5] = static_cast<unsigned char>(m[5] + (position & 0x0F));
	} else {
		m[0] ^= static_cast<unsigned char>(((position - 1) << 2) | 0x02);
	}
	return mac_text(m);
}

// The deny or accept list: one address a line. A word that is not an address would make
// hostapd refuse the whole radio, so it is left out (logged).
void write_mac_filter(ConfText& c)
{
	kr_debug(7, "mac80211: start setMacFilter\n");
	std::string mode = c.get("macmode");
	const char* kind = mode == "deny" ? "deny" : mode == "allow" ? "accept" : nullptr;
	if (kind) {
		std::string path = strprintf("/tmp/%s_%s", c.name().c_str(), kind);
		std::string list;
		unsigned char m[6];
		for (const auto& w : words(c.get("maclist"))) {
			if (w.size() <= 32 && parse_mac(w, m))
				list += w + "\n";
			else
				kr_loginfo("hostapd",
				           "%s: %s is not a MAC address, left out of its MAC filter\n",
				           c.name().c_str(), w.c_str());
		}
		write_file_mode(path.c_str(), list, 0644);
		c.add("%s_mac_file=%s\nmacaddr_acl=%d\n", kind, path.c_str(), mode == "deny" ? 0 : 1);
	}
	kr_debug(7, "mac80211: leave setMacFilter\n");
}

void write_wep(ConfText& c)
{
	if (c.is("bridged", "1"))
		c.add("bridge=%s\n", getBridge(c.name()).c_str());
	security_led(c.name(), true);
	write_logger_lines(c);
	std::string auth = c.get("authmode");
	c.add("auth_algs=%d\n", auth == "shared" ? 2 : auth == "auto" ? 3 : 1);
	for (int i = 1; i <= 4; i++) {
		std::string key = c.get(strprintf("key%d", i));
		if (!key.empty())
			c.add("wep_key%d=%s\n", i - 1, key.c_str());
	}
	int index = atoi(c.get("key").c_str());
	if (index < 1 || index > 4) {
		c.refuse("its WEP key index is not set");
		return;
	}
	c.add("wep_default_key=%d\n", index - 1);
}

void write_owe_transition(ConfText& c, const std::string& radio)
{
	std::string owe_if = c.get("owe_ifname");
	if (owe_if.empty() || !has_word(nvram_nget("%s_vifs", radio.c_str()), owe_if))
		return;
	ConfText other(owe_if);
	if (other.get("net_mode") != "disabled" && other.get("mode") != "disabled" && other.is("owe", "1"))
		c.add("owe_transition_ifname=%s\n", owe_if.c_str());
}

void write_section(ConfText& c, const std::string& radio, bool first, int position)
{
	c.add(first ? "interface=%s\n" : "bss=%s\n", c.name().c_str());
	int w = channel_width(radio);
	if (has_qam256(c.name()) && has_2ghz(c.name()) && w < 80 &&
	    nvram_nget("%s_turbo_qam", radio.c_str()) == "1") {
		if (first)
			c.add("vht_capab=%s\nieee80211ac=1\n",
			      mac80211_get_vhtcaps(radio, false, false, false, false, false, false).c_str());
		c.add("vendor_vht=1\n");
	}
	if (position == 0)
		c.add("preamble=%s\n", c.get("preamble", "0").c_str());
	c.add("disassoc_low_ack=%s\n", c.get("d_lowack", "1").c_str());
	if (c.is("mode", "wdsap"))
		c.add("wds_sta=1\n");
	c.add("wmm_enabled=%s\n", c.get("wmm", "1").c_str());
	if (has_uapsd(c.name()))
		c.add("uapsd_advertisement_enabled=%s\n", c.get("uapsd", "0").c_str());
	std::string mac = bssid(c, radio, position);
	if (!mac.empty()) {
		c.add("bssid=%s\n", mac.c_str());
		nvram_nset(mac.c_str(), "%s_hwaddr", c.name().c_str());
		fprintf(stderr, "setup %s %s\n", c.name().c_str(), mac.c_str());
	}
	write_mac_filter(c);
	if (c.is("ap_isolate", "1"))
		c.add("ap_isolate=1\n");
	c.add("ignore_broadcast_ssid=%d\n", c.is("closed", "1") ? 1 : 0);
	c.add("max_num_sta=%s\ndtim_period=%s\nssid=%s\n", c.get("maxassoc", "256").c_str(),
	      c.get("dtim", "2").c_str(), c.get("ssid", "velmar").c_str());

	AkmSet akm{c.get("akm")};
	if (akm.has("wep"))
		write_wep(c);
	else if (akm.list == "disabled")
		;
	else if (akm.any_wpa())
		setup_hostapd_security(c, first);
	else if (akm.has("radius")) {
		c.add("ieee8021x=1\n");
		write_radius_block(c);
	}
	c.add("signal_connect=%s\nsignal_stay=%s\nsignal_poll_time=%s\nsignal_strikes=%s\n",
	      c.get("connect", "-128").c_str(), c.get("stay", "-128").c_str(),
	      c.get("poll_time", "10").c_str(), c.get("strikes", "3").c_str());
	std::string at = nvram_nget("%s_at_policy", radio.c_str());
	if (at == "1" || at == "2")
		c.add("airtime_bss_weight=%s\n", c.get("at_weight", "1").c_str());
	if (at == "2")
		c.add("airtime_bss_limit=%s\n", c.get("at_limit", "0").c_str());
	c.get_stored("protmode", "None");
	std::string rts = c.get_stored("rts", "0");
	std::string rtsvalue = c.get_stored("rtsvalue", "500");
	if (rts == "1")
		c.add("rts_threshold=%s\n", rtsvalue.c_str());
	write_owe_transition(c, radio);
	c.add("\n");
	// Free text of the administrator's, appended as given.
	std::string extra = nvram_nget("%s_config", c.name().c_str());
	if (!extra.empty())
		c.raw(extra);
	c.add("\n");
}

} // namespace

int setup_hostapd_bss(const std::string& radio, bool first, int position)
{
	std::string name = (position == 0 && first) ? radio : strprintf("%s.%d", radio.c_str(), position);
	load_crypto_modules(name);
	if (nvram_nget("%s_akm", name.c_str()) == "8021X")
		return 0;
	std::string path = strprintf("/tmp/%s_hostap.conf", radio.c_str());
	std::string text;
	if (first) {
		text = hostapd_radio_head(radio, position != 0);
		if (text.empty()) {
			kr_loginfo("hostapd",
			           "%s: a radio setting holds a line break, no access point file written\n",
			           radio.c_str());
			unlink(path.c_str());
			return -1;
		}
	} else {
		auto old = read_file(path.c_str());
		if (!old) {
			kr_loginfo("hostapd", "%s left out: %s has no first section\n", name.c_str(),
			           path.c_str());
			return -1;
		}
		text = *old;
	}
	ConfText c(name);
	write_section(c, radio, first, position);
	if (c.refused()) {
		kr_loginfo("hostapd", "network %s left out: %s\n", name.c_str(), c.why().c_str());
		// Without its first section the file would start hostapd on the old settings.
		if (first)
			unlink(path.c_str());
		return -1;
	}
	// The file holds the network's keys: private from its first byte.
	return write_file_mode(path.c_str(), text + c.text(), 0600) == 0 ? 0 : -1;
}
