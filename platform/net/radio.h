// platform/net/radio.h: what the radios are and what they can do.
//
// Radio N is the N-th phy of /sys/class/ieee80211 in the order of its wiphy index; its main
// interface is wlanN and its virtual ones wlanN.F, so a radio is found even while none of its
// interfaces exist. Its phy, index and driver always come from sysfs (below SERVICE_HWROOT where
// set). Its capabilities come from one of two backends:
//  - nl80211 (the router and the sandbox): a split NL80211_CMD_GET_WIPHY dump through libnl;
//  - a fixture (record mode): the file named by SERVICE_RADIOS, or, with no file named, every
//    radio answers as a 2.4 GHz ath9k radio with two antennas, HT20/HT40 and channels 1-13.
//
// Implemented in platform/net/radio.cpp (names, sysfs, capability questions),
// platform/net/radio_attrs.cpp (the netlink attribute walker), platform/net/radio_nl80211.cpp
// (the libnl client), platform/net/radio_fixture.cpp (the fixture backend) and
// platform/net/radio_channels.cpp (channel numbers, wide channels, country codes).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class RadioBand : uint8_t { b2ghz = 0, b5ghz = 1, b60ghz = 2, b6ghz = 3 };

struct RadioChannel {
	int freq = 0;      // MHz
	int max_power = 0; // mBm
	bool disabled = false;
	bool no_ir = false; // no initiating radiation (passive scan only)
	bool radar = false;
	bool operator==(const RadioChannel&) const = default;
};

struct RadioBandCaps {
	RadioBand band = RadioBand::b2ghz;
	uint16_t ht_capa = 0;     // HT capability information field; 0 = no HT
	uint8_t ampdu_factor = 0; // maximum A-MPDU length exponent
	uint8_t ampdu_density = 0;
	uint32_t vht_capa = 0; // VHT capability information; 0 = no VHT
	bool he = false;       // HE capabilities present for some interface type
	std::vector<RadioChannel> channels;
	bool operator==(const RadioBandCaps&) const = default;
};

struct RadioCombination {
	uint32_t max_interfaces = 0;
	uint32_t num_channels = 0;
	bool beacon_match = false; // all beaconing interfaces must share one beacon interval
	uint32_t bi_min_gcd = 0;
	bool operator==(const RadioCombination&) const = default;
};

struct RadioCaps {
	int wiphy = -1;
	std::vector<RadioBandCaps> bands;
	uint32_t avail_tx_antenna = 0;
	uint32_t avail_rx_antenna = 0;
	uint32_t feature_flags = 0;        // NL80211_FEATURE_*
	std::vector<uint8_t> ext_features; // NL80211_EXT_FEATURE_* bit field
	bool ap_uapsd = false;
	std::vector<RadioCombination> combinations;
	bool operator==(const RadioCaps&) const = default;

	const RadioBandCaps* band(RadioBand b) const;
	bool ext_feature(unsigned bit) const;
};

// Walks the attributes of NL80211_CMD_NEW_WIPHY messages (the payload after the generic
// netlink header) into caps; the messages of a split dump are fed one after the other. Lengths
// are checked throughout: a short or malformed attribute is skipped. Free of libnl.
void radio_caps_merge(RadioCaps& caps, const uint8_t* attrs, size_t len);

// The nl80211 backend: one split dump for the wiphy index; nullopt when nl80211 is not there.
std::optional<RadioCaps> nl80211_wiphy_caps(int wiphy);

// The fixture backend: the radio with this phy name from the SERVICE_RADIOS file, or the
// default radio when no file is named; nullopt when the file does not describe that phy.
std::optional<RadioCaps> fixture_radio_caps(std::string_view phy);
RadioCaps default_radio_caps();

// Names (sysfs).
int radio_of_ifname(std::string_view ifname); // wlanN[.F] -> N, else via phy80211; -1
int get_ath9k_phy_idx(int radio);             // P of phyP; -1 when there is no such radio
std::string radio_phy(int radio);             // "phyP", "" when none
std::string radio_driver(int radio);          // base name of phyP/device/driver, "" when none
bool is_legacy_radio(int radio);              // /proc/sys/dev/wifiN exists
bool is_ath9k(std::string_view ifname);
bool is_ath5k(std::string_view ifname);

// Capabilities of the radio of an interface, from the active backend; nullopt without radio.
std::optional<RadioCaps> radio_caps(std::string_view ifname);

bool has_2ghz(std::string_view ifname);
bool has_5ghz(std::string_view ifname);
bool has_ac(std::string_view ifname);     // VHT on some band
bool has_ax(std::string_view ifname);     // HE on some band
bool has_qam256(std::string_view ifname); // VHT rates on the 2.4 GHz band
bool has_uapsd(std::string_view ifname);
bool has_static_smps(std::string_view ifname);
bool has_dynamic_smps(std::string_view ifname);
bool has_airtime_fairness(std::string_view ifname);
bool has_beacon_limit(std::string_view ifname); // beaconing interfaces share one interval
unsigned mac80211_get_avail_tx_antenna(std::string_view ifname);
unsigned mac80211_get_avail_rx_antenna(std::string_view ifname);

// hostapd capability texts of a radio, from its real capability fields: the HT flags
// ("[LDPC][SHORT-GI-20]...", without the HT40 sign) and the VHT flags.
std::string mac80211_get_caps(std::string_view ifname, bool shortgi, bool greenfield, bool ht40, bool ldpc);
std::string mac80211_get_vhtcaps(std::string_view ifname, bool shortgi, bool vht80, bool vht160, bool vht8080,
                                 bool subf, bool mubf);
std::string ht_capab_text(uint16_t ht_capa, bool shortgi, bool greenfield, bool ht40, bool ldpc);
std::string vht_capab_text(uint32_t vht_capa, bool shortgi, bool vht80, bool vht160, bool vht8080, bool subf,
                           bool mubf);

// The radio's usable 20 MHz channels (not disabled), in band order.
std::vector<RadioChannel> mac80211_get_channels(std::string_view ifname);

// Channels and countries (pure).
int ieee80211_mhz2ieee(int mhz); // channel number; 0 when the frequency is none of them
int ieee80211_ieee2mhz(int chan, RadioBand band);
// The wide channel that holds the primary `mhz`: fills the side-band sign (+1/-1) and the
// distance in channel numbers (5 MHz steps) from the primary to the centre; returns "HT40+" or
// "HT40-" for the 40 MHz pair the primary belongs to. width: 40, 80, 160 or 8080. On 2.4 GHz the
// side band comes from nctrlsb ("upper"/"ull" above, else below) within the band's limits.
const char* channel_offset(int mhz, int width, std::string_view nctrlsb, int* sign, int* offset);
// The same for an interface's settings <if>_channel, <if>_channelbw, <if>_nctrlsb.
const char* get_channeloffset(std::string_view ifname, int* sign, int* offset);
const char* getIsoName(std::string_view regdomain); // "UNITED_STATES" -> "US"; nullptr
