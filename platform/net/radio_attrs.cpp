// platform/net/radio_attrs.cpp: the wiphy messages of nl80211, walked without libnl.
//
// A split dump sends one wiphy in several messages: the bands come band by band and their
// channel lists in pieces, so each message is merged into what the earlier ones gave.
#include <linux/netlink.h>
#include <linux/nl80211.h>

#include <algorithm>
#include <cstring>

#include "platform/net/radio.h"

namespace {

// data points into the message buffer and owns nothing, so an Attr must not outlive the walk that
// made it.
struct Attr {
	uint16_t type;
	const uint8_t* data;
	size_t len;
};

// Calls fn for every well-formed attribute of the buffer; stops at the first that overruns it.
template <typename Fn> void walk(const uint8_t* p, size_t len, Fn fn)
{
	while (len >= NLA_HDRLEN) {
		nlattr hdr;
		// The header is copied out because p carries no alignment guarantee.
		memcpy(&hdr, p, sizeof hdr);
		// nla_len counts its own header. A smaller value, such as 0, would never advance the loop,
		// and a larger one than len would read past the buffer.
		if (hdr.nla_len < NLA_HDRLEN || hdr.nla_len > len)
			return;
		// The mask removes the nested and byte-order flag bits, so types compare equal to the
		// plain NL80211 constants.
		fn(Attr{static_cast<uint16_t>(hdr.nla_type & NLA_TYPE_MASK), p + NLA_HDRLEN,
		        static_cast<size_t>(hdr.nla_len - NLA_HDRLEN)});
		size_t step = NLA_ALIGN(hdr.nla_len);
		// The last attribute may come without padding: with nla_len 5 and len 5 the step is 8, and
		// subtracting it would wrap len around.
		if (step >= len)
			return;
		p += step;
		len -= step;
	}
}

// A payload that is too short leaves *out as it was, so a field keeps its default or the value
// from an earlier message. A longer one is accepted and its first bytes are used.
template <typename T> bool get(const Attr& a, T* out)
{
	if (a.len < sizeof(T))
		return false;
	memcpy(out, a.data, sizeof(T));
	return true;
}

// Builds the channel from one nested entry before touching the list, so an entry for a known
// frequency replaces the old one whole, flags included.
void merge_freq(std::vector<RadioChannel>& channels, const Attr& nested)
{
	RadioChannel ch;
	walk(nested.data, nested.len, [&](const Attr& a) {
		uint32_t v = 0;
		switch (a.type) {
		case NL80211_FREQUENCY_ATTR_FREQ:
			if (get(a, &v))
				ch.freq = static_cast<int>(v);
			break;
		case NL80211_FREQUENCY_ATTR_MAX_TX_POWER:
			if (get(a, &v))
				ch.max_power = static_cast<int>(v);
			break;
		// Flag attributes carry no payload; their presence alone means true.
		case NL80211_FREQUENCY_ATTR_DISABLED:
			ch.disabled = true;
			break;
		case NL80211_FREQUENCY_ATTR_NO_IR:
			ch.no_ir = true;
			break;
		case NL80211_FREQUENCY_ATTR_RADAR:
			ch.radar = true;
			break;
		default:
			break;
		}
	});
	// The frequency is the key of the list, so an entry without one cannot be merged.
	if (ch.freq <= 0)
		return;
	auto same = std::find_if(channels.begin(), channels.end(),
	                         [&](const RadioChannel& c) { return c.freq == ch.freq; });
	if (same != channels.end())
		*same = ch;
	else
		channels.push_back(ch);
}

// Two levels deep: the list holds one entry per group of interface types, each with its own
// attributes. he is only ever set, so one entry with HE is enough and later ones cannot clear it.
void merge_iftype_data(RadioBandCaps& band, const Attr& list)
{
	walk(list.data, list.len, [&](const Attr& entry) {
		walk(entry.data, entry.len, [&](const Attr& a) {
			if (a.type == NL80211_BAND_IFTYPE_ATTR_HE_CAP_PHY && a.len > 0)
				band.he = true;
		});
	});
}

// Finds the band or appends it, which keeps bands in order of first appearance. The reference is
// good only until another band is appended.
RadioBandCaps& band_entry(RadioCaps& caps, RadioBand b)
{
	for (auto& band : caps.bands)
		if (band.band == b)
			return band;
	caps.bands.push_back(RadioBandCaps{.band = b, .channels = {}});
	return caps.bands.back();
}

void merge_band(RadioCaps& caps, const Attr& nested)
{
	// The type of the nested attribute is the band number itself, so the values of RadioBand must
	// stay equal to those of nl80211.
	if (nested.type > static_cast<uint16_t>(RadioBand::b6ghz))
		return; // a band this system does not use (S1G, LC)
	RadioBandCaps& band = band_entry(caps, static_cast<RadioBand>(nested.type));
	walk(nested.data, nested.len, [&](const Attr& a) {
		switch (a.type) {
		case NL80211_BAND_ATTR_HT_CAPA:
			get(a, &band.ht_capa);
			break;
		case NL80211_BAND_ATTR_HT_AMPDU_FACTOR:
			get(a, &band.ampdu_factor);
			break;
		case NL80211_BAND_ATTR_HT_AMPDU_DENSITY:
			get(a, &band.ampdu_density);
			break;
		case NL80211_BAND_ATTR_VHT_CAPA:
			get(a, &band.vht_capa);
			break;
		case NL80211_BAND_ATTR_IFTYPE_DATA:
			merge_iftype_data(band, a);
			break;
		// A message may carry only part of the channel list; merge_freq adds to what the band
		// already has.
		case NL80211_BAND_ATTR_FREQS:
			walk(a.data, a.len, [&](const Attr& f) { merge_freq(band.channels, f); });
			break;
		default:
			break;
		}
	});
}

// Combinations have no key to match on, so each is appended. A given message must therefore be
// merged only once per caps.
void merge_combination(RadioCaps& caps, const Attr& nested)
{
	RadioCombination c;
	walk(nested.data, nested.len, [&](const Attr& a) {
		switch (a.type) {
		case NL80211_IFACE_COMB_MAXNUM:
			get(a, &c.max_interfaces);
			break;
		case NL80211_IFACE_COMB_NUM_CHANNELS:
			get(a, &c.num_channels);
			break;
		case NL80211_IFACE_COMB_STA_AP_BI_MATCH:
			c.beacon_match = true;
			break;
		case NL80211_IFACE_COMB_BI_MIN_GCD:
			get(a, &c.bi_min_gcd);
			break;
		default:
			break;
		}
	});
	caps.combinations.push_back(c);
}

} // namespace

// Pass the same caps for all messages of one wiphy: attributes absent from a message leave earlier
// results alone. Unknown types are skipped, so a newer kernel's additions do no harm.
void radio_caps_merge(RadioCaps& caps, const uint8_t* attrs, size_t len)
{
	walk(attrs, len, [&](const Attr& a) {
		uint32_t v = 0;
		switch (a.type) {
		case NL80211_ATTR_WIPHY:
			if (get(a, &v))
				caps.wiphy = static_cast<int>(v);
			break;
		case NL80211_ATTR_WIPHY_BANDS:
			walk(a.data, a.len, [&](const Attr& b) { merge_band(caps, b); });
			break;
		case NL80211_ATTR_WIPHY_ANTENNA_AVAIL_TX:
			get(a, &caps.avail_tx_antenna);
			break;
		case NL80211_ATTR_WIPHY_ANTENNA_AVAIL_RX:
			get(a, &caps.avail_rx_antenna);
			break;
		case NL80211_ATTR_FEATURE_FLAGS:
			get(a, &caps.feature_flags);
			break;
		case NL80211_ATTR_EXT_FEATURES:
			// The bit field arrives whole, so it replaces the earlier one; the copy lets caps
			// outlive the message buffer.
			caps.ext_features.assign(a.data, a.data + a.len);
			break;
		case NL80211_ATTR_SUPPORT_AP_UAPSD:
			caps.ap_uapsd = true;
			break;
		case NL80211_ATTR_INTERFACE_COMBINATIONS:
			walk(a.data, a.len, [&](const Attr& c) { merge_combination(caps, c); });
			break;
		default:
			break;
		}
	});
}
