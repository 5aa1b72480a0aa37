// tests/unit/wireless/survey_canned.h: nl80211 scan and survey replies built byte by byte, as a
// dump returns them, for the survey's tests, its fuzz seeds and its benchmark.
#pragma once

#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <linux/nl80211.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace canned {

using Bytes = std::vector<uint8_t>;

inline Bytes cat(std::initializer_list<Bytes> parts)
{
	Bytes out;
	for (const auto& p : parts)
		out.insert(out.end(), p.begin(), p.end());
	return out;
}

inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// One information element; the length byte is the body's size unless given.
inline Bytes ie(uint8_t id, const Bytes& body, int len = -1)
{
	Bytes out{id, static_cast<uint8_t>(len < 0 ? body.size() : static_cast<size_t>(len))};
	out.insert(out.end(), body.begin(), body.end());
	return out;
}

inline Bytes le16(unsigned v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
inline Bytes suite(uint8_t type) { return {0x00, 0x0f, 0xac, type}; }
inline Bytes ms_suite(uint8_t type) { return {0x00, 0x50, 0xf2, type}; }

// An RSN body: version 1, the group cipher, pairwise ciphers and key management suites.
inline Bytes rsn_body(uint8_t group, const std::vector<uint8_t>& pairwise, const std::vector<uint8_t>& akms,
                      Bytes (*s)(uint8_t) = suite)
{
	Bytes out = cat({le16(1), s(group), le16(pairwise.size())});
	for (auto p : pairwise)
		out = cat({out, s(p)});
	out = cat({out, le16(akms.size())});
	for (auto a : akms)
		out = cat({out, s(a)});
	return out;
}

inline Bytes wpa_ie(const Bytes& rsn) { return ie(221, cat({{0x00, 0x50, 0xf2, 0x01}, rsn})); }

// HT capabilities: the capability word and MCS bits 0..n-1.
inline Bytes ht_caps(unsigned caps, int mcs_bits)
{
	Bytes b(26, 0);
	b[0] = static_cast<uint8_t>(caps);
	b[1] = static_cast<uint8_t>(caps >> 8);
	for (int i = 0; i < mcs_bits; i++)
		b[3 + i / 8] |= static_cast<uint8_t>(1 << (i % 8));
	return ie(45, b);
}

inline Bytes ht_oper(uint8_t primary, uint8_t second)
{
	Bytes b(22, 0);
	b[0] = primary;
	b[1] = second;
	return ie(61, b);
}

inline Bytes vht_caps(uint32_t caps)
{
	Bytes b(12, 0);
	for (int i = 0; i < 4; i++)
		b[i] = static_cast<uint8_t>(caps >> (8 * i));
	return ie(191, b);
}

inline Bytes vht_oper(uint8_t width) { return ie(192, {width, 42, 0, 0, 0}); }

inline Bytes attr(uint16_t type, const Bytes& payload)
{
	Bytes out(NLA_HDRLEN, 0);
	nlattr h{static_cast<uint16_t>(NLA_HDRLEN + payload.size()), type};
	memcpy(out.data(), &h, sizeof h);
	out.insert(out.end(), payload.begin(), payload.end());
	out.resize(NLA_ALIGN(out.size()), 0);
	return out;
}

template <typename T> Bytes value(T v)
{
	Bytes out(sizeof v);
	memcpy(out.data(), &v, sizeof v);
	return out;
}

inline Bytes nest(uint16_t type, const Bytes& attrs) { return attr(type | NLA_F_NESTED, attrs); }

// A whole generic netlink message around attributes.
inline Bytes message(uint8_t cmd, const Bytes& attrs)
{
	Bytes out(NLMSG_HDRLEN + GENL_HDRLEN, 0);
	nlmsghdr h{static_cast<uint32_t>(out.size() + attrs.size()), 0x1c, NLM_F_MULTI, 1, 0};
	genlmsghdr g{cmd, 0, 0};
	memcpy(out.data(), &h, sizeof h);
	memcpy(out.data() + NLMSG_HDRLEN, &g, sizeof g);
	out.insert(out.end(), attrs.begin(), attrs.end());
	return out;
}

struct Bss {
	Bytes bssid{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
	uint32_t freq = 2412;
	int32_t signal_mbm = -4500;
	uint16_t beacon = 100;
	uint16_t cap = 0x0431;
	Bytes ies;
	bool beacon_ies = false; // the elements only as beacon elements
};

// The attributes of one NL80211_CMD_NEW_SCAN_RESULTS reply.
inline Bytes bss_attrs(const Bss& b)
{
	Bytes inner =
	        cat({attr(NL80211_BSS_BSSID, b.bssid), attr(NL80211_BSS_FREQUENCY, value(b.freq)),
	             attr(NL80211_BSS_BEACON_INTERVAL, value(b.beacon)),
	             attr(NL80211_BSS_CAPABILITY, value(b.cap)),
	             attr(NL80211_BSS_SIGNAL_MBM, value(b.signal_mbm)),
	             attr(b.beacon_ies ? NL80211_BSS_BEACON_IES : NL80211_BSS_INFORMATION_ELEMENTS, b.ies)});
	return cat({attr(NL80211_ATTR_IFINDEX, value(uint32_t{3})), nest(NL80211_ATTR_BSS, inner)});
}

// The attributes of one NL80211_CMD_NEW_SURVEY_RESULTS reply; a negative time leaves both
// times out, noise 0 leaves the noise out.
inline Bytes channel_attrs(uint32_t freq, int8_t noise, int64_t time, uint64_t busy)
{
	Bytes inner = attr(NL80211_SURVEY_INFO_FREQUENCY, value(freq));
	if (noise)
		inner = cat({inner, attr(NL80211_SURVEY_INFO_NOISE, value(noise))});
	if (time >= 0)
		inner = cat({inner, attr(NL80211_SURVEY_INFO_TIME, value(static_cast<uint64_t>(time))),
		             attr(NL80211_SURVEY_INFO_TIME_BUSY, value(busy))});
	return cat({attr(NL80211_ATTR_IFINDEX, value(uint32_t{3})), nest(NL80211_ATTR_SURVEY_INFO, inner)});
}

// A network with one element of every kind the decoder reads: HT40 and VHT160, WPA2/WPA3 mixed
// with WPA, both station-count elements, a radio name and an HE element it passes over.
inline Bytes every_element()
{
	return cat({ie(0, text("every-kind-network")),
	            ie(1, {0x82, 0x84, 0x8b, 0x96, 0x0c, 0x12, 0x18, 0x24}),
	            ie(3, {36}),
	            ie(5, {0, 3, 0, 0}),
	            ie(7, text("DE ")),
	            ie(32, {3}),
	            ie(42, {0}),
	            ht_caps(0x016e, 16),
	            ie(48, cat({rsn_body(4, {4}, {2, 8}), le16(0x00c0), le16(0), suite(6)})),
	            ie(50, {0x30, 0x48, 0x60, 0x6c}),
	            ht_oper(36, 1),
	            ie(127, {0, 0, 0, 0, 0, 0, 0, 0x40}),
	            vht_caps(0x0000016a | 1 << 2),
	            vht_oper(1),
	            ie(133, cat({Bytes(10, 0), text("ap-name-fifteen"), Bytes(1, 0), {0, 12}, Bytes(2, 0)})),
	            ie(255, cat({{35}, Bytes(20, 0x11)})),
	            wpa_ie(rsn_body(2, {2}, {2}, ms_suite)),
	            ie(221, {0x00, 0x50, 0xf2, 0x02, 0x00, 0x01, 0x00}),
	            ie(221, {0x00, 0x10, 0x18, 0x02, 0x05, 0x00, 0x00}),
	            ie(221, cat({{0x00, 0x0c, 0x42, 0x00}, Bytes(13, 0), {5}, text("mtik1")})),
	            ie(221, {0x50, 0x6f, 0x9a, 0x1c, 0x00})});
}

} // namespace canned
