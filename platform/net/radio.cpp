// platform/net/radio.cpp: radios by number, their phys and drivers in sysfs, and the capability
// questions the wireless bring-up asks.
#include "platform/net/radio.h"

#include <dirent.h>
#include <linux/nl80211.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "platform/router/board.h"
#include "platform/system/effects.h"
#include "platform/system/files.h"
#include "platform/system/text.h"

namespace {

// The two numbers need not agree, and neither is the radio number: that is the position in the
// list phys() sorts by index. If phy1 has index 0 and phy0 has index 3, radio 0 is phy1 and radio
// 1 is phy0.
struct Phy {
	int index;  // wiphy index
	int number; // P of phyP
};

// "phy<digits>" -> digits, else -1.
int phy_number(std::string_view name)
{
	// At least one digit must follow the prefix, and nine at most, so the sum below stays within
	// int (999999999 fits).
	if (name.size() < 4 || name.substr(0, 3) != "phy" || name.size() > 12)
		return -1;
	int n = 0;
	for (char c : name.substr(3)) {
		if (c < '0' || c > '9')
			return -1;
		n = n * 10 + (c - '0');
	}
	return n;
}

// Reads sysfs afresh on every call, so radio numbers follow the phys present at that moment. An
// unreadable directory gives an empty list, which callers see as having no radio.
std::vector<Phy> phys()
{
	std::vector<Phy> out;
	std::string root = hw_path("/sys/class/ieee80211");
	DIR* d = opendir(root.c_str());
	if (!d)
		return out;
	while (dirent* e = readdir(d)) {
		int n = phy_number(e->d_name);
		if (n < 0)
			continue;
		// The number in the name stands in when the index file is missing, holds no number or is
		// out of range.
		int index = n;
		if (auto text = read_file((root + "/" + e->d_name + "/index").c_str())) {
			char* end = nullptr;
			long v = strtol(text->c_str(), &end, 10);
			// Comparing end tells a parsed 0 from text without digits; the trailing newline does
			// no harm. The range check comes before the cast because long may be wider than int.
			if (end != text->c_str() && v >= 0 && v <= INT_MAX)
				index = static_cast<int>(v);
		}
		out.push_back({index, n});
	}
	closedir(d);
	// readdir promises no order, so the sort is what makes radio numbers repeatable. Equal indexes
	// can arise from the fallback above, and the phy number then decides.
	std::sort(out.begin(), out.end(), [](const Phy& a, const Phy& b) {
		return a.index != b.index ? a.index < b.index : a.number < b.number;
	});
	return out;
}

// Accepts the -1 that radio_of_ifname gives for an unknown interface. Negatives must be turned
// away before the cast to size_t, which would make them huge.
std::optional<Phy> phy_of(int radio)
{
	if (radio < 0)
		return std::nullopt;
	auto all = phys();
	if (static_cast<size_t>(radio) >= all.size())
		return std::nullopt;
	return all[static_cast<size_t>(radio)];
}

// A sandbox run uses nl80211 even while record mode is on.
bool fixture_backend() { return record_mode() && !sandbox_mode(); }

// True when fn accepts at least one band; an unknown radio or missing capabilities give false.
// Each call queries the backend again, so several questions in a row cost several queries.
template <typename Fn> bool any_band(std::string_view ifname, Fn fn)
{
	auto caps = radio_caps(ifname);
	if (!caps)
		return false;
	return std::any_of(caps->bands.begin(), caps->bands.end(), fn);
}

// A band can be listed with every channel disabled, or with no channels at all; neither counts as
// usable.
bool has_usable_channel(const RadioBandCaps& b)
{
	return std::any_of(b.channels.begin(), b.channels.end(),
	                   [](const RadioChannel& c) { return !c.disabled; });
}

} // namespace

// The pointer leads into bands: it is valid only while this object lives and its bands vector is
// not changed.
const RadioBandCaps* RadioCaps::band(RadioBand b) const
{
	for (const auto& x : bands)
		if (x.band == b)
			return &x;
	return nullptr;
}

// Bit n sits in byte n / 8, counted from the low end: bit 10 is bit 2 of byte 1. A bit past the
// end of the field reads as not supported.
bool RadioCaps::ext_feature(unsigned bit) const
{
	return bit / 8 < ext_features.size() && (ext_features[bit / 8] >> (bit % 8)) & 1;
}

int radio_of_ifname(std::string_view ifname)
{
	// The name alone decides here, without checking that the radio exists; phy_of does that later.
	// "wlan1.2" gives 1. At most four digits are read, so "wlan12345" and "wlan0x" fall through to
	// sysfs.
	if (ifname.substr(0, 4) == "wlan" && ifname.size() > 4) {
		int n = 0;
		size_t i = 4;
		for (; i < ifname.size() && i < 8 && ifname[i] >= '0' && ifname[i] <= '9'; i++)
			n = n * 10 + (ifname[i] - '0');
		if (i > 4 && (i == ifname.size() || ifname[i] == '.'))
			return n;
	}
	// Any other interface of a radio (a WDS peer) names its phy in sysfs.
	if (!is_ifname(ifname))
		return -1;
	auto name = read_file(hw_path("/sys/class/net/" + std::string(ifname) + "/phy80211/name").c_str());
	if (!name)
		return -1;
	std::string_view text = *name;
	// phy_number rejects anything but digits after the prefix, so the newline sysfs appends has to
	// go first.
	while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
		text.remove_suffix(1);
	int number = phy_number(text);
	auto all = phys();
	// The result is the position in the sorted list, not the phy number. An unparsable name left
	// number at -1, which no listed phy has, so the loop finds nothing.
	for (size_t r = 0; r < all.size(); r++)
		if (all[r].number == number)
			return static_cast<int>(r);
	return -1;
}

// Answers for a radio of any driver, and gives the number in the phy's name rather than its wiphy
// index.
int get_ath9k_phy_idx(int radio)
{
	auto p = phy_of(radio);
	return p ? p->number : -1;
}

std::string radio_phy(int radio)
{
	int p = get_ath9k_phy_idx(radio);
	return p < 0 ? "" : strprintf("phy%d", p);
}

std::string radio_driver(int radio)
{
	std::string phy = radio_phy(radio);
	if (phy.empty())
		return "";
	std::string link = hw_path("/sys/class/ieee80211/" + phy + "/device/driver");
	char buf[PATH_MAX];
	// readlink adds no terminator; the string is built from the returned length instead.
	ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
	if (n <= 0)
		return "";
	std::string target(buf, static_cast<size_t>(n));
	size_t slash = target.rfind('/');
	// The link ends in the driver's name: a target of "../../bus/pci/drivers/ath9k" gives "ath9k".
	return slash == std::string::npos ? target : target.substr(slash + 1);
}

// Uses the number as it stands in wifiN and does not consult the phy list.
bool is_legacy_radio(int radio)
{
	return radio >= 0 && f_exists(hw_path(strprintf("/proc/sys/dev/wifi%d", radio)).c_str());
}

// An unknown interface yields an empty driver name, hence false.
bool is_ath9k(std::string_view ifname) { return radio_driver(radio_of_ifname(ifname)) == "ath9k"; }
bool is_ath5k(std::string_view ifname) { return radio_driver(radio_of_ifname(ifname)) == "ath5k"; }

// Resolves interface to radio to phy, then asks one backend: the fixture knows phys by name,
// nl80211 by wiphy index.
std::optional<RadioCaps> radio_caps(std::string_view ifname)
{
	auto p = phy_of(radio_of_ifname(ifname));
	if (!p)
		return std::nullopt;
	if (fixture_backend()) {
		auto caps = fixture_radio_caps(strprintf("phy%d", p->number));
		// The index from sysfs overrides the fixture's, so both backends report the wiphy the same
		// way.
		if (caps)
			caps->wiphy = p->index;
		return caps;
	}
	return nl80211_wiphy_caps(p->index);
}

bool has_2ghz(std::string_view ifname)
{
	return any_band(ifname, [](const RadioBandCaps& b) {
		return b.band == RadioBand::b2ghz && has_usable_channel(b);
	});
}

bool has_5ghz(std::string_view ifname)
{
	return any_band(ifname, [](const RadioBandCaps& b) {
		return b.band == RadioBand::b5ghz && has_usable_channel(b);
	});
}

// Unlike has_2ghz and has_5ghz, this ignores channels: a band whose channels are all disabled
// still counts.
bool has_ac(std::string_view ifname)
{
	return any_band(ifname, [](const RadioBandCaps& b) { return b.vht_capa != 0; });
}

bool has_ax(std::string_view ifname)
{
	return any_band(ifname, [](const RadioBandCaps& b) { return b.he; });
}

bool has_qam256(std::string_view ifname)
{
	return any_band(ifname,
	                [](const RadioBandCaps& b) { return b.band == RadioBand::b2ghz && b.vht_capa != 0; });
}

bool has_uapsd(std::string_view ifname)
{
	auto caps = radio_caps(ifname);
	return caps && caps->ap_uapsd;
}

bool has_static_smps(std::string_view ifname)
{
	auto caps = radio_caps(ifname);
	return caps && (caps->feature_flags & NL80211_FEATURE_STATIC_SMPS);
}

bool has_dynamic_smps(std::string_view ifname)
{
	auto caps = radio_caps(ifname);
	return caps && (caps->feature_flags & NL80211_FEATURE_DYNAMIC_SMPS);
}

bool has_airtime_fairness(std::string_view ifname)
{
	auto caps = radio_caps(ifname);
	return caps && caps->ext_feature(NL80211_EXT_FEATURE_AIRTIME_FAIRNESS);
}

// One combination with either form of the limit is enough: the match flag or a nonzero minimum GCD
// of the intervals.
bool has_beacon_limit(std::string_view ifname)
{
	auto caps = radio_caps(ifname);
	if (!caps)
		return false;
	return std::any_of(caps->combinations.begin(), caps->combinations.end(),
	                   [](const RadioCombination& c) { return c.beacon_match || c.bi_min_gcd > 0; });
}

// The value is a bitmap, not a count: 0x3 means two antennas. 0 also stands for an unknown radio.
unsigned mac80211_get_avail_tx_antenna(std::string_view ifname)
{
	auto caps = radio_caps(ifname);
	return caps ? caps->avail_tx_antenna : 0;
}

unsigned mac80211_get_avail_rx_antenna(std::string_view ifname)
{
	auto caps = radio_caps(ifname);
	return caps ? caps->avail_rx_antenna : 0;
}

// Channels marked no_ir or radar stay in the list, so a caller choosing where to transmit must
// look at those flags itself.
std::vector<RadioChannel> mac80211_get_channels(std::string_view ifname)
{
	std::vector<RadioChannel> out;
	auto caps = radio_caps(ifname);
	if (!caps)
		return out;
	for (const auto& b : caps->bands)
		for (const auto& c : b.channels)
			if (!c.disabled)
				out.push_back(c);
	return out;
}

std::string mac80211_get_caps(std::string_view ifname, bool shortgi, bool greenfield, bool ht40, bool ldpc)
{
	auto caps = radio_caps(ifname);
	if (!caps)
		return "";
	// The band the radio works on; a dual-band radio's HT fields are the same on both.
	for (const auto& b : caps->bands)
		if (b.ht_capa)
			return ht_capab_text(b.ht_capa, shortgi, greenfield, ht40, ldpc);
	return "";
}

std::string mac80211_get_vhtcaps(std::string_view ifname, bool shortgi, bool vht80, bool vht160, bool vht8080,
                                 bool subf, bool mubf)
{
	auto caps = radio_caps(ifname);
	if (!caps)
		return "";
	// The 5 GHz band is preferred; 2.4 GHz is used only when 5 GHz is missing or has no VHT.
	const RadioBandCaps* b = caps->band(RadioBand::b5ghz);
	if (!b || !b->vht_capa)
		b = caps->band(RadioBand::b2ghz);
	if (!b || !b->vht_capa)
		return "";
	return vht_capab_text(b->vht_capa, shortgi, vht80, vht160, vht8080, subf, mubf);
}
