// wireless/hostapd_radio.cpp: the radio head of the access point file: queue parameters,
// country, PHY mode, HT and VHT capabilities from the radio itself, channel and beacon.
#include <cstdio>
#include <cstdlib>

#include "platform/net/net.h"
#include "platform/net/radio.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"
#include "wireless/hostapd_internal.h"
#include "wireless/wireless.h"

namespace {

constexpr const char* kFixedHead =
        "driver=nl80211\nctrl_interface=/var/run/hostapd\n"
        "wmm_ac_bk_cwmin=4\nwmm_ac_bk_cwmax=10\nwmm_ac_bk_aifs=7\nwmm_ac_bk_txop_limit=0\nwmm_ac_bk_acm=0\n"
        "wmm_ac_be_aifs=3\nwmm_ac_be_cwmin=4\nwmm_ac_be_cwmax=10\nwmm_ac_be_acm=0\n"
        "wmm_ac_vi_aifs=2\nwmm_ac_vi_cwmin=3\nwmm_ac_vi_cwmax=4\nwmm_ac_vi_txop_limit=94\nwmm_ac_vi_acm=0\n"
        "wmm_ac_vo_aifs=2\nwmm_ac_vo_cwmin=2\nwmm_ac_vo_cwmax=3\nwmm_ac_vo_txop_limit=47\nwmm_ac_vo_acm=0\n"
        "tx_queue_data3_aifs=7\ntx_queue_data3_cwmin=15\ntx_queue_data3_cwmax=1023\ntx_queue_data3_burst=0\n"
        "tx_queue_data2_aifs=3\ntx_queue_data2_cwmin=15\ntx_queue_data2_cwmax=63\n"
        "tx_queue_data1_aifs=1\ntx_queue_data1_cwmin=7\ntx_queue_data1_cwmax=15\ntx_queue_data1_burst=3.0\n"
        "tx_queue_data0_aifs=1\ntx_queue_data0_cwmin=3\ntx_queue_data0_cwmax=7\ntx_queue_data0_burst=1.5\n";

constexpr std::string_view kHtModes[] = {"ng-only", "na-only",   "n2-only", "n5-only",
                                         "ac-only", "acn-mixed", "mixed"};
constexpr std::string_view kHtOnlyModes[] = {"n2-only", "n5-only", "ac-only", "acn-mixed"};
constexpr std::string_view kVhtModes[] = {"mixed", "ac-only", "acn-mixed"};

template <size_t N> bool one_of(std::string_view v, const std::string_view (&set)[N])
{
	for (auto s : set)
		if (v == s)
			return true;
	return false;
}

struct Channel {
	const char* m = "HT20";
	int sign = 0;
	int offset = 6;
	int ch = 0;
	int freq = 0;
	int s2 = 0;
};

// The channel a radio starts on when the station on its main interface decides the real one.
void placeholder_channel(Channel& c, int w, bool two_ghz)
{
	auto band_default = [&] {
		c.ch = two_ghz ? 6 : 100;
		c.freq = two_ghz ? 2437 : 5500;
	};
	if (w == 40) {
		c.m = "HT40+";
		band_default();
	} else if (w == 160) {
		c = Channel{"HT40+", 1, 14, 100, 5500, 0};
	} else if (w == 80 || w == 8080) {
		c = Channel{"HT40+", 1, 6, 100, 5500, 155};
	} else {
		c.m = "HT20";
		band_default();
	}
}

// No channel set: the radio's band default, the same place a failed automatic choice lands.
void automatic_channel(Channel& c, const std::string& radio, int w)
{
	fprintf(stderr, "call mac80211autochannel for interface: %s\n", radio.c_str());
	ifconfig_up(radio);
	if (has_2ghz(radio)) {
		c.ch = 6;
		c.freq = 2437;
	} else if (has_5ghz(radio)) {
		c.ch = 100;
		c.freq = 5500;
		if (w == 160) {
			c.sign = 1, c.offset = 14, c.m = "HT40+";
		} else if (w == 80 || w == 8080) {
			c.sign = 1, c.offset = 6, c.m = "HT40+", c.s2 = 155;
		} else if (w == 40) {
			c.sign = 1, c.m = "HT40+";
		} else {
			c.m = "HT20";
		}
	}
}

void write_vht(ConfText& c, const std::string& mode, int w, const Channel& ch)
{
	std::string caps =
	        mac80211_get_vhtcaps(c.name(), c.get("shortgi", "1") == "1", w == 80 || w == 160 || w == 8080,
	                             w == 160, w == 8080, c.is("subf", "1"), c.is("mubf", "1"));
	if (!caps.empty())
		c.add("vht_capab=%s\n", caps.c_str());
	if (mode == "ac-only")
		c.add("ieee80211ac=1\nrequire_vht=1\nieee80211d=1\nieee80211h=1\n");
	else if (mode == "acn-mixed")
		c.add("ieee80211ac=1\nrequire_ht=1\nieee80211d=1\nieee80211h=1\n");
	else
		c.add("ieee80211ac=1\nieee80211d=1\nieee80211h=1\n");
	int seg0 = ch.ch + ch.sign * ch.offset;
	if (w == 160)
		c.add("vht_oper_chwidth=2\nvht_oper_centr_freq_seg0_idx=%d\n", seg0);
	else if (w == 8080)
		c.add("vht_oper_chwidth=3\nvht_oper_centr_freq_seg0_idx=%d\nvht_oper_centr_freq_seg1_idx=%"
		      "d\n",
		      seg0, ch.s2);
	else if (w == 40)
		c.add("vht_oper_chwidth=0\nvht_oper_centr_freq_seg0_idx=%d\n", ch.ch + 2 * ch.sign);
	else if (w == 80)
		c.add("vht_oper_chwidth=1\nvht_oper_centr_freq_seg0_idx=%d\n", seg0);
	else
		c.add("vht_oper_chwidth=0\n");
}

void write_band(ConfText& c, const std::string& mode, int freq)
{
	if (freq >= 4000) {
		c.add("hw_mode=a\nbasic_rates=60 120 240\n");
		if (mode == "a-only")
			c.add("supported_rates=60 90 120 180 240 360 480 540\n");
	} else if (mode == "b-only") {
		c.add("hw_mode=b\nsupported_rates=10 20 55 110\n");
	} else if (mode == "bg-mixed" || mode == "mixed") {
		c.add("hw_mode=g\nbasic_rates=10 20 55 60 110 120 240\n"
		      "supported_rates=10 20 55 60 90 110 120 180 240 360 480 540\n");
	} else {
		c.add("basic_rates=60 110 120 240\nsupported_rates=60 90 110 120 180 240 360 480 "
		      "540\nhw_mode=g\n");
	}
}

} // namespace

int channel_width(std::string_view ifname)
{
	std::string bw = nvram_nget("%s_channelbw", std::string(ifname).c_str());
	if (bw == "40" || bw == "2040")
		return 40;
	if (bw == "5" || bw == "10" || bw == "80" || bw == "160")
		return atoi(bw.c_str());
	if (bw == "80+80")
		return 8080;
	return 20;
}

const char* gethtmode(std::string_view ifname)
{
	std::string n(ifname);
	int w = channel_width(ifname);
	if (!one_of(nvram_nget("%s_net_mode", n.c_str()), kHtModes) ||
	    nvram_nget("%s_akm", n.c_str()) == "wep")
		return "NOHT";
	switch (w) {
	case 160:
		return "160MHz";
	case 8080:
		return "80+80MHz";
	case 80:
		return "80MHz";
	case 40: {
		std::string sb = nvram_nget("%s_nctrlsb", n.c_str());
		return (sb == "ull" || sb == "upper") ? "HT40+" : "HT40-";
	}
	default:
		return "HT20";
	}
}

std::string hostapd_radio_head(const std::string& radio, bool vif_first)
{
	ConfText c(radio);
	c.raw(kFixedHead);
	const char* iso = getIsoName(c.get_setting("wlan0_regdomain", "UNITED_STATES"));
	c.add("country_code=%s\n", iso ? iso : "DE");
	std::string mode = c.get("net_mode");
	bool ath5k = is_ath5k(radio);
	if (ath5k || !one_of(mode, kHtOnlyModes))
		c.add("tx_queue_data2_burst=2.0\nwmm_ac_be_txop_limit=64\n");
	else
		c.add("tx_queue_data2_burst=0\nwmm_ac_be_txop_limit=0\n");
	int w = channel_width(radio);
	if (has_ac(radio) && !one_of(mode, kVhtModes))
		c.add("ieee80211ac=0\n");

	Channel ch;
	if (one_of(mode, kHtModes) && c.get("akm") != "wep") {
		if (!ath5k) {
			if (one_of(mode, kHtOnlyModes))
				c.add("require_ht=1\n");
			c.add("ieee80211n=1\ndynamic_ht40=%d\n", c.is("channelbw", "2040") ? 1 : 0);
		}
		if (w == 80 || w == 160 || w == 8080)
			ch.m = get_channeloffset(radio, &ch.sign, &ch.offset);
		else if (w == 40)
			ch.m = get_channeloffset(radio, &ch.sign, nullptr);
	}
	int configured = atoi(c.get("channel").c_str());
	if (vif_first) {
		placeholder_channel(ch, w, has_2ghz(radio));
	} else if (configured != 0) {
		ch.freq = configured;
		ch.ch = ieee80211_mhz2ieee(configured);
		ch.s2 = ieee80211_mhz2ieee(atoi(c.get("channel2", "0").c_str()));
	} else {
		automatic_channel(ch, radio, w);
	}

	if (!ath5k) {
		bool ldpc = c.get("ldpc", "1") == "1" || one_of(mode, kVhtModes);
		std::string caps =
		        mac80211_get_caps(radio, c.get("shortgi", "1") == "1", c.is("gf", "1"), w > 20, ldpc);
		std::string smps = c.get("smps");
		const char* smps_flag = (smps == "1" && has_static_smps(radio))    ? "[SMPS-STATIC]"
		                        : (smps == "2" && has_dynamic_smps(radio)) ? "[SMPS-DYNAMIC]"
		                                                                   : "";
		c.add("ht_capab=[%s]%s%s\n", ch.m, caps.c_str(), smps_flag);
	}
	if (has_ac(radio) && has_5ghz(radio) && ch.freq >= 4000 && one_of(mode, kVhtModes))
		write_vht(c, mode, w, ch);
	write_band(c, mode, ch.freq);
	c.add("channel=%d\nfrequency=%d\n", ch.ch, ch.freq);
	int bcn = atoi(c.get("bcn", "100").c_str());
	if (!words(c.get("vifs")).empty() && has_beacon_limit(radio) && bcn < 100)
		bcn = 100;
	c.add("beacon_int=%d\n", bcn);
	std::string at = c.get("at_policy");
	if (at == "0" || at == "1" || at == "2")
		c.add("airtime_mode=%s\n", at.c_str());
	c.add("\n");
	return c.refused() ? "" : c.text();
}
