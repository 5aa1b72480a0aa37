// platform/net/radio_fixture.cpp: radios described by a file, for record mode.
//
// The file named by SERVICE_RADIOS has one fact a line, "<phy> <what> <values...>" ('#' starts a
// comment line):
//   phy0 band 2g|5g|6g|60g [ht=0x11ee] [vht=0x338001b2] [he] [ampdu=<factor>,<density>]
//   phy0 channels 2g|5g|6g|60g <mhz>[/disabled|/no_ir|/radar...] ...
//   phy0 antennas <tx mask> <rx mask>
//   phy0 features <NL80211_FEATURE_* mask>
//   phy0 ext_features <NL80211_EXT_FEATURE_* bit number> ...
//   phy0 uapsd
//   phy0 combination [max=<n>] [channels=<n>] [beacon_match] [bi_min_gcd=<n>]
// A value that does not parse is ignored. With no file named, every phy is the default radio.
#include <linux/nl80211.h>

#include <cstdlib>
#include <fstream>

#include "platform/net/radio.h"
#include "platform/system/text.h"

namespace {

struct BandName {
	std::string_view name;
	RadioBand band;
};
constexpr BandName kBands[] = {{"2g", RadioBand::b2ghz},
                               {"5g", RadioBand::b5ghz},
                               {"60g", RadioBand::b60ghz},
                               {"6g", RadioBand::b6ghz}};

std::optional<RadioBand> band_named(std::string_view name)
{
	for (const auto& b : kBands)
		if (b.name == name)
			return b.band;
	return std::nullopt;
}

std::optional<unsigned long> number(std::string_view text)
{
	std::string s(text);
	if (s.empty())
		return std::nullopt;
	char* end = nullptr;
	unsigned long v = strtoul(s.c_str(), &end, 0);
	if (*end != '\0')
		return std::nullopt;
	return v;
}

RadioBandCaps& band_of(RadioCaps& caps, RadioBand b)
{
	for (auto& band : caps.bands)
		if (band.band == b)
			return band;
	caps.bands.push_back(RadioBandCaps{.band = b, .channels = {}});
	return caps.bands.back();
}

// "key=value" words; value "" for a bare word.
std::pair<std::string_view, std::string_view> split_kv(std::string_view w)
{
	size_t eq = w.find('=');
	if (eq == std::string_view::npos)
		return {w, ""};
	return {w.substr(0, eq), w.substr(eq + 1)};
}

void band_line(RadioCaps& caps, const std::vector<std::string>& w)
{
	auto b = w.size() > 2 ? band_named(w[2]) : std::nullopt;
	if (!b)
		return;
	RadioBandCaps& band = band_of(caps, *b);
	for (size_t i = 3; i < w.size(); i++) {
		auto [k, v] = split_kv(w[i]);
		if (k == "ht") {
			if (auto n = number(v))
				band.ht_capa = static_cast<uint16_t>(*n);
		} else if (k == "vht") {
			if (auto n = number(v))
				band.vht_capa = static_cast<uint32_t>(*n);
		} else if (k == "he") {
			band.he = true;
		} else if (k == "ampdu") {
			auto comma = v.find(',');
			auto f = number(v.substr(0, comma));
			auto d = comma == std::string_view::npos ? std::nullopt : number(v.substr(comma + 1));
			if (f && d) {
				band.ampdu_factor = static_cast<uint8_t>(*f);
				band.ampdu_density = static_cast<uint8_t>(*d);
			}
		}
	}
}

void channels_line(RadioCaps& caps, const std::vector<std::string>& w)
{
	auto b = w.size() > 2 ? band_named(w[2]) : std::nullopt;
	if (!b)
		return;
	RadioBandCaps& band = band_of(caps, *b);
	for (size_t i = 3; i < w.size(); i++) {
		std::string_view word = w[i];
		size_t slash = word.find('/');
		auto mhz = number(word.substr(0, slash));
		if (!mhz)
			continue;
		RadioChannel ch{.freq = static_cast<int>(*mhz), .max_power = 2000};
		while (slash != std::string_view::npos) {
			word = word.substr(slash + 1);
			slash = word.find('/');
			std::string_view flag = word.substr(0, slash);
			ch.disabled |= flag == "disabled";
			ch.no_ir |= flag == "no_ir";
			ch.radar |= flag == "radar";
		}
		band.channels.push_back(ch);
	}
}

void combination_line(RadioCaps& caps, const std::vector<std::string>& w)
{
	RadioCombination c;
	for (size_t i = 2; i < w.size(); i++) {
		auto [k, v] = split_kv(w[i]);
		auto n = number(v);
		if (k == "max" && n)
			c.max_interfaces = static_cast<uint32_t>(*n);
		else if (k == "channels" && n)
			c.num_channels = static_cast<uint32_t>(*n);
		else if (k == "bi_min_gcd" && n)
			c.bi_min_gcd = static_cast<uint32_t>(*n);
		else if (k == "beacon_match")
			c.beacon_match = true;
	}
	caps.combinations.push_back(c);
}

void set_ext_feature(RadioCaps& caps, unsigned bit)
{
	if (bit >= 8 * 64)
		return;
	if (caps.ext_features.size() <= bit / 8)
		caps.ext_features.resize(bit / 8 + 1);
	caps.ext_features[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
}

void apply_line(RadioCaps& caps, const std::vector<std::string>& w)
{
	const std::string& what = w[1];
	if (what == "band")
		band_line(caps, w);
	else if (what == "channels")
		channels_line(caps, w);
	else if (what == "combination")
		combination_line(caps, w);
	else if (what == "uapsd")
		caps.ap_uapsd = true;
	else if (what == "antennas" && w.size() > 3) {
		auto tx = number(w[2]), rx = number(w[3]);
		if (tx && rx) {
			caps.avail_tx_antenna = static_cast<uint32_t>(*tx);
			caps.avail_rx_antenna = static_cast<uint32_t>(*rx);
		}
	} else if (what == "features" && w.size() > 2) {
		if (auto n = number(w[2]))
			caps.feature_flags = static_cast<uint32_t>(*n);
	} else if (what == "ext_features") {
		for (size_t i = 2; i < w.size(); i++)
			if (auto n = number(w[i]))
				set_ext_feature(caps, static_cast<unsigned>(*n));
	}
}

} // namespace

RadioCaps default_radio_caps()
{
	RadioBandCaps band{.band = RadioBand::b2ghz,
	                   .ht_capa = 0x11ee,
	                   .ampdu_factor = 3,
	                   .ampdu_density = 6,
	                   .channels = {}};
	for (int ch = 1; ch <= 13; ch++)
		band.channels.push_back(RadioChannel{.freq = 2407 + 5 * ch, .max_power = 2000});
	RadioCaps caps;
	caps.bands.push_back(band);
	caps.avail_tx_antenna = 3;
	caps.avail_rx_antenna = 3;
	caps.ap_uapsd = true;
	caps.combinations.push_back(
	        RadioCombination{.max_interfaces = 8, .num_channels = 1, .beacon_match = true});
	return caps;
}

std::optional<RadioCaps> fixture_radio_caps(std::string_view phy)
{
	const char* file = getenv("SERVICE_RADIOS");
	if (!file || !*file)
		return default_radio_caps();
	std::ifstream in(file);
	RadioCaps caps;
	bool found = false;
	std::string line;
	while (std::getline(in, line)) {
		auto w = words(line);
		if (w.size() < 2 || w[0][0] == '#' || w[0] != phy)
			continue;
		found = true;
		apply_line(caps, w);
	}
	if (!found)
		return std::nullopt;
	return caps;
}
