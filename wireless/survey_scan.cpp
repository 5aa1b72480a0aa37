// wireless/survey_scan.cpp: nl80211 scan results and channel-survey replies into the survey
// table. Attributes are walked with their lengths checked (platform/net/nl_attrs.h); the
// information elements inside a BSS are decoded by wireless/survey_elements.cpp.
#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <linux/nl80211.h>

#include <cstring>
#include <limits>

#include "platform/net/nl_attrs.h"
#include "wireless/survey.h"

namespace {

void bssid_text(char* dst, const uint8_t* mac)
{
	static constexpr char kHex[] = "0123456789abcdef";
	for (int i = 0; i < 6; i++) {
		dst[3 * i] = kHex[mac[i] >> 4];
		dst[3 * i + 1] = kHex[mac[i] & 15];
		dst[3 * i + 2] = i < 5 ? ':' : '\0';
	}
}

int16_t dbm_of_mbm(int32_t mbm)
{
	int32_t dbm = mbm / 100;
	if (dbm < std::numeric_limits<int16_t>::min())
		return std::numeric_limits<int16_t>::min();
	if (dbm > std::numeric_limits<int16_t>::max())
		return std::numeric_limits<int16_t>::max();
	return static_cast<int16_t>(dbm);
}

struct BssFields {
	const uint8_t* bssid = nullptr;
	uint32_t freq = 0;
	NlAttr ies{0, nullptr, 0};
	NlAttr beacon_ies{0, nullptr, 0};
};

void read_bss(survey_record& rec, BssFields& f, const NlAttr& a)
{
	switch (a.type) {
	case NL80211_BSS_BSSID:
		if (a.len >= 6)
			f.bssid = a.data;
		break;
	case NL80211_BSS_FREQUENCY:
		nl_attr_get(a, &f.freq);
		break;
	case NL80211_BSS_BEACON_INTERVAL:
		nl_attr_get(a, &rec.beacon);
		break;
	case NL80211_BSS_CAPABILITY:
		nl_attr_get(a, &rec.cap);
		break;
	case NL80211_BSS_SIGNAL_MBM: {
		int32_t mbm = 0;
		if (nl_attr_get(a, &mbm))
			rec.rssi = dbm_of_mbm(mbm);
		break;
	}
	case NL80211_BSS_INFORMATION_ELEMENTS:
		f.ies = a;
		break;
	case NL80211_BSS_BEACON_IES:
		f.beacon_ies = a;
		break;
	default:
		break;
	}
}

} // namespace

int survey_channel_of(unsigned mhz)
{
	if (mhz == 2484)
		return 14;
	if (mhz >= 2407 && mhz < 2484)
		return static_cast<int>(mhz - 2407) / 5;
	if (mhz >= 4910 && mhz <= 4980)
		return static_cast<int>(mhz - 4000) / 5;
	if (mhz == 5935) // the 6 GHz band's one channel below 5950 MHz
		return 2;
	if (mhz > 5000 && mhz < 5950)
		return static_cast<int>(mhz - 5000) / 5;
	if (mhz > 5950 && mhz <= 7115)
		return static_cast<int>(mhz - 5950) / 5;
	if (mhz >= 58320 && mhz <= 70200)
		return static_cast<int>(mhz - 56160) / 2160;
	return 0;
}

std::unique_ptr<SiteSurvey> new_site_survey()
{
	auto s = std::make_unique<SiteSurvey>();
	s->noise.fill(kDefaultNoise);
	s->active.fill(0);
	s->busy.fill(0);
	survey_record blank;
	memset(&blank, 0, sizeof blank);
	blank.numsta = -1;
	s->records.fill(blank);
	return s;
}

void survey_add_channel(SiteSurvey& s, const uint8_t* attrs, size_t len)
{
	nl_attr_walk(attrs, len, [&](const NlAttr& a) {
		if (a.type != NL80211_ATTR_SURVEY_INFO)
			return;
		uint32_t freq = 0;
		bool have_freq = false, have_time = false, have_busy = false;
		int8_t noise = kDefaultNoise;
		uint64_t time = 0, busy = 0;
		nl_attr_walk(a.data, a.len, [&](const NlAttr& n) {
			switch (n.type) {
			case NL80211_SURVEY_INFO_FREQUENCY:
				have_freq = nl_attr_get(n, &freq);
				break;
			case NL80211_SURVEY_INFO_NOISE:
				nl_attr_get(n, &noise);
				break;
			case NL80211_SURVEY_INFO_TIME:
				have_time = nl_attr_get(n, &time);
				break;
			case NL80211_SURVEY_INFO_TIME_BUSY:
				have_busy = nl_attr_get(n, &busy);
				break;
			default:
				break;
			}
		});
		// Channels above the table (6 and 60 GHz) are not kept; their networks get the defaults.
		if (!have_freq || freq >= kSurveyMaxFreq)
			return;
		s.noise[freq] = noise;
		s.active[freq] = have_time && have_busy ? time : 0;
		s.busy[freq] = have_time && have_busy ? busy : 0;
	});
}

void survey_add_bss(SiteSurvey& s, const uint8_t* attrs, size_t len, FILE* err)
{
	const NlAttr* bss = nullptr;
	NlAttr found{};
	nl_attr_walk(attrs, len, [&](const NlAttr& a) {
		if (a.type == NL80211_ATTR_BSS) {
			found = a;
			bss = &found;
		}
	});
	if (!bss) {
		fputs("bss info missing!\n", err);
		return;
	}
	if (!nl_attr_walk(bss->data, bss->len, [](const NlAttr&) {})) {
		fputs("failed to parse nested attributes!\n", err);
		return;
	}
	if (s.count >= kSurveyRecords) {
		s.dropped++;
		return;
	}
	survey_record rec;
	memset(&rec, 0, sizeof rec);
	rec.numsta = -1;
	BssFields f;
	nl_attr_walk(bss->data, bss->len, [&](const NlAttr& a) { read_bss(rec, f, a); });
	// Without a BSSID there is no network to show; a frequency of 0 would end the list for the
	// reader, and one above 16 bits (60 GHz) would be shown wrong.
	if (!f.bssid || f.freq == 0 || f.freq > std::numeric_limits<uint16_t>::max())
		return;
	bssid_text(rec.bssid, f.bssid);
	rec.frequency = static_cast<uint16_t>(f.freq);
	uint32_t rate = 0;
	const NlAttr& ies = f.ies.data ? f.ies : f.beacon_ies;
	if (ies.data)
		decode_elements(rec, rate, ies.data, ies.len);
	rec.rate = rate;
	if (f.freq < kSurveyMaxFreq) {
		rec.noise = static_cast<int16_t>(s.noise[f.freq]);
		rec.active = s.active[f.freq];
		rec.busy = s.busy[f.freq];
	} else {
		rec.noise = kDefaultNoise;
	}
	if ((rec.channel & 0xff) == 0)
		rec.channel |= static_cast<uint16_t>(survey_channel_of(f.freq) & 0xff);
	s.records[s.count++] = rec;
}

void survey_walk_messages(const uint8_t* buf, size_t len, void (*fn)(void* ctx, const uint8_t*, size_t),
                          void* ctx)
{
	constexpr size_t kHead = NLMSG_HDRLEN + GENL_HDRLEN;
	while (len >= NLMSG_HDRLEN) {
		nlmsghdr h;
		memcpy(&h, buf, sizeof h);
		if (h.nlmsg_len < NLMSG_HDRLEN || h.nlmsg_len > len)
			return;
		if (h.nlmsg_type == NLMSG_DONE || h.nlmsg_type == NLMSG_ERROR)
			return;
		if (h.nlmsg_len >= kHead)
			fn(ctx, buf + kHead, h.nlmsg_len - kHead);
		size_t step = NLMSG_ALIGN(h.nlmsg_len);
		if (step >= len)
			return;
		buf += step;
		len -= step;
	}
}
