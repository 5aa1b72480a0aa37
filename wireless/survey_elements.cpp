// wireless/survey_elements.cpp: a network's information elements, as heard over the air,
// decoded into the few fields the survey shows.
//
// Everything here comes from whoever transmits on the channel, so no byte is read before the
// element's own length says it is there; an element too short or too long for its decoder is
// skipped. Nothing is allocated.
#include <cstring>

#include "wireless/survey.h"

namespace {

struct Bytes {
	const uint8_t* p;
	size_t n;
};

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p)
{
	return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
	       static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool oui_is(const uint8_t* p, uint8_t a, uint8_t b, uint8_t c) { return p[0] == a && p[1] == b && p[2] == c; }
bool oui_ieee(const uint8_t* p) { return oui_is(p, 0x00, 0x0f, 0xac); }
bool oui_ms(const uint8_t* p) { return oui_is(p, 0x00, 0x50, 0xf2); }

// Cipher suites by type; type 3 has no name.
constexpr const char* kCiphers[] = {
        "Use group cipher suite", "WEP-40",      "TKIP",     "",         "CCMP",     "WEP-104",
        "AES-128-CMAC",           "NO-GROUP",    "GCMP-128", "GCMP-256", "CCMP-256", "AES-128-GMAC",
        "AES-256-GMAC",           "AES-256-CMAC"};

void add_cipher(survey_record& rec, const uint8_t* suite)
{
	unsigned type = suite[3];
	if ((oui_ms(suite) && type <= 5) || (oui_ieee(suite) && type <= 13))
		enc_add(rec, kCiphers[type]);
}

// Key management suites by type; types 1 and 2 are named after the element they came in.
constexpr const char* kAkms[] = {nullptr,           nullptr,          nullptr,       "FT/EAP",
                                 "FT/PSK",          "EAP/SHA-256",    "PSK/SHA-256", "TDLS/TPK",
                                 "SAE/PSK3",        "FT/SAE",         nullptr,       "EAP/SUITE-B",
                                 "EAP/SUITE-B-192", nullptr,          "FILS/SHA256", "FILS/SHA384",
                                 "FT-FILS/SHA256",  "FT-FILS/SHA384", "OWE"};

void add_akm(survey_record& rec, const uint8_t* suite, bool rsn)
{
	if (!oui_ieee(suite) && !oui_ms(suite))
		return;
	unsigned type = suite[3];
	if (type == 1)
		enc_add(rec, rsn ? "EAP/WPA2" : "EAP/WPA");
	else if (type == 2)
		enc_add(rec, rsn ? "PSK2" : "PSK");
	else if (type < std::size(kAkms) && kAkms[type])
		enc_add(rec, kAkms[type]);
}

// The body of an RSN element, or of a WPA element after its OUI and type: version, group
// cipher, pairwise ciphers, key management, capabilities, PMKIDs, group management cipher. Each
// count is checked against what is left before its list is read.
void decode_rsn(survey_record& rec, Bytes b, const char* default_cipher, bool rsn)
{
	if (b.n < 6) {
		enc_add(rec, default_cipher);
		return;
	}
	add_cipher(rec, b.p + 2);
	b = {b.p + 6, b.n - 6};
	if (b.n < 2)
		return;
	size_t count = le16(b.p);
	if (4 * count + 1 >= b.n)
		return;
	for (size_t i = 0; i < count; i++)
		add_cipher(rec, b.p + 2 + 4 * i);
	b = {b.p + 2 + 4 * count, b.n - 2 - 4 * count};
	if (b.n < 2) {
		enc_add(rec, "IEEE 802.1X");
		return;
	}
	count = le16(b.p);
	if (4 * count + 1 >= b.n)
		return;
	for (size_t i = 0; i < count; i++)
		add_akm(rec, b.p + 2 + 4 * i, rsn);
	b = {b.p + 2 + 4 * count, b.n - 2 - 4 * count};
	if (b.n < 4)
		return;
	size_t pmkids = le16(b.p + 2);
	b = {b.p + 4, b.n - 4};
	if (16 * pmkids + 1 >= b.n)
		return;
	b = {b.p + 16 * pmkids, b.n - 16 * pmkids};
	if (b.n >= 4)
		add_cipher(rec, b.p);
}

void copy_name(char* dst, size_t size, Bytes b)
{
	memset(dst, 0, size);
	memcpy(dst, b.p, b.n < size - 1 ? b.n : size - 1);
}

void on_ssid(survey_record& rec, uint32_t&, Bytes b)
{
	if (!(rec.phyflags & kPhyMesh))
		copy_name(rec.ssid, sizeof rec.ssid, b);
}

void on_rates(survey_record&, uint32_t& rate, Bytes b) { rate += static_cast<uint32_t>(b.n); }
void on_ds(survey_record& rec, uint32_t&, Bytes b) { rec.channel = b.p[0]; }
void on_tim(survey_record& rec, uint32_t&, Bytes b) { rec.dtim = b.p[1]; }
void on_rsn(survey_record& rec, uint32_t&, Bytes b) { decode_rsn(rec, b, "CCMP", true); }

// The HT rate from the MCS bitmap: a full set of 8, 16, 24 or 32 streams' rates (the top bit
// directly above the one before it) gives 150 to 600; any other pattern leaves the rate alone.
// MCS 32 (the 40 MHz duplicate rate) does not count.
void ht_rate(uint32_t& rate, const uint8_t* mcs)
{
	auto set = [mcs](int bit) { return bit != 32 && (mcs[bit / 8] >> (bit % 8) & 1); };
	int top = -1;
	for (int bit = 0; bit <= 76; bit++)
		if (set(bit))
			top = bit;
	if (top < 1 || !set(top - 1))
		return;
	switch (top) {
	case 7:
		rate = 150;
		break;
	case 15:
		rate = 300;
		break;
	case 23:
		rate = 450;
		break;
	case 31:
		rate = 600;
		break;
	default:
		break;
	}
}

void on_ht_caps(survey_record& rec, uint32_t& rate, Bytes b)
{
	rec.phyflags |= kPhyHt;
	uint16_t caps = le16(b.p);
	if (caps & 0x0002) {
		rec.channel |= kChan40;
		enc_add(rec, caps & 0x0040 ? "HT40SGI" : "HT40");
	} else {
		enc_add(rec, caps & 0x0020 ? "HT20SGI" : "HT20");
	}
	ht_rate(rate, b.p + 3);
}

void on_ht_oper(survey_record& rec, uint32_t&, Bytes b)
{
	rec.channel |= kChanHtVht;
	rec.phyflags |= kPhyHt;
	if (b.p[1] & 0x03)
		rec.phyflags |= kPhyHt | kPhyHtSecondary;
}

void on_mesh_id(survey_record& rec, uint32_t&, Bytes b)
{
	rec.phyflags |= kPhyMesh;
	copy_name(rec.ssid, sizeof rec.ssid, b);
}

void on_vht_caps(survey_record& rec, uint32_t&, Bytes b)
{
	rec.phyflags |= kPhyVht;
	uint32_t caps = le32(b.p);
	switch (caps >> 2 & 3) {
	case 0:
		enc_add(rec, caps & 0x20 ? "VHT80SGI" : "VHT80");
		break;
	case 1:
		enc_add(rec, caps & 0x40 ? "VHT160SGI" : "VHT160");
		rec.channel |= kChanHtVht | kChanWide1;
		break;
	case 2:
		enc_add(rec, "VHT160");
		enc_add(rec, "VHT80+80");
		rec.channel |= kChanHtVht | kChanWide2;
		break;
	default:
		break;
	}
}

void on_vht_oper(survey_record& rec, uint32_t&, Bytes b)
{
	rec.channel |= kChanHtVht;
	if (b.p[0] == 1)
		rec.channel |= kChanHtVht | kChanWide1;
	else if (b.p[0] == 2 || b.p[0] == 3)
		rec.channel |= kChanWide2;
	rec.phyflags |= kPhyVht;
}

void on_ignored(survey_record&, uint32_t&, Bytes) {}

struct ElementRule {
	uint8_t id;
	uint8_t min;
	uint8_t max;
	void (*fn)(survey_record&, uint32_t&, Bytes);
};

constexpr ElementRule kRules[] = {
        {0, 0, 32, on_ssid},       {1, 0, 255, on_rates},       {3, 1, 1, on_ds},
        {5, 4, 255, on_tim},       {7, 3, 255, on_ignored},     {32, 1, 1, on_ignored},
        {42, 1, 255, on_ignored},  {45, 26, 26, on_ht_caps},    {48, 2, 255, on_rsn},
        {50, 0, 255, on_rates},    {61, 22, 22, on_ht_oper},    {114, 0, 32, on_mesh_id},
        {127, 0, 255, on_ignored}, {191, 12, 255, on_vht_caps}, {192, 5, 255, on_vht_oper},
};

// Element ids 0..192 to their rule, built once at compile time.
struct RuleIndex {
	int8_t at[193];
	constexpr RuleIndex() : at{}
	{
		for (auto& a : at)
			a = -1;
		for (size_t i = 0; i < std::size(kRules); i++)
			at[kRules[i].id] = static_cast<int8_t>(i);
	}
};
constexpr RuleIndex kRuleIndex;

// Station count and name of an access point (element 133): the name at offset 10, the count
// big-endian at offset 26, each read only when the element holds it.
void on_ap_name(survey_record& rec, Bytes b)
{
	if (b.n >= 10 + 15)
		copy_name(rec.radioname, sizeof rec.radioname, {b.p + 10, 15});
	if (b.n >= 28)
		rec.numsta = static_cast<int16_t>(b.p[26] << 8 | b.p[27]);
}

void on_vendor(survey_record& rec, Bytes b)
{
	if (b.n <= 3)
		return;
	const uint8_t* d = b.p;
	if (oui_is(d, 0x00, 0x10, 0x18)) {
		if (d[3] != 2)
			return;
		if (b.n > 4)
			rec.numsta = d[4];
		if (b.n > 6 && (d[6] & 0x80))
			rec.phyflags = 0x10;
	} else if (oui_is(d, 0x00, 0x0c, 0x42)) {
		if (b.n > 17 && d[17] <= 15 && b.n >= 18u + d[17])
			copy_name(rec.radioname, sizeof rec.radioname, {d + 18, d[17]});
		if (b.n > 8 && (d[8] & 0x04))
			rec.phyflags = 0x20;
	} else if (oui_ms(d)) {
		size_t body = b.n - 4;
		if (d[3] == 1 && body >= 2)
			decode_rsn(rec, {d + 4, body}, "TKIP", false);
	} else if (oui_is(d, 0x50, 0x6f, 0x9a)) {
		if (d[3] == 28 && b.n - 4 >= 1)
			enc_add(rec, "OWE");
	}
}

} // namespace

void enc_add(survey_record& rec, std::string_view word)
{
	if (word.empty())
		return;
	size_t used = strnlen(rec.enc, sizeof rec.enc - 1);
	std::string_view have(rec.enc, used);
	for (size_t at = 0; at <= have.size();) {
		size_t end = have.find(' ', at);
		if (end == std::string_view::npos)
			end = have.size();
		if (have.substr(at, end - at) == word)
			return;
		at = end + 1;
	}
	size_t need = word.size() + (used ? 1 : 0);
	if (used + need > sizeof rec.enc - 1)
		return;
	char* p = rec.enc + used;
	if (used)
		*p++ = ' ';
	memcpy(p, word.data(), word.size());
	p[word.size()] = '\0';
}

void decode_elements(survey_record& rec, uint32_t& rate, const uint8_t* ies, size_t len)
{
	while (len >= 2) {
		uint8_t id = ies[0];
		size_t n = ies[1];
		if (n > len - 2)
			return;
		Bytes body{ies + 2, n};
		if (id <= 192 && kRuleIndex.at[id] >= 0) {
			const ElementRule& r = kRules[kRuleIndex.at[id]];
			if (n >= r.min && n <= r.max)
				r.fn(rec, rate, body);
		} else if (id == 133) {
			on_ap_name(rec, body);
		} else if (id == 221) {
			on_vendor(rec, body);
		}
		ies += 2 + n;
		len -= 2 + n;
	}
}
