// platform/net/radio_channels.cpp: channel numbers, wide channels, capability texts and the
// country codes of the regulatory domain names.
#include <cstdlib>

#include "platform/net/radio.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"

namespace {

// Both members refer to string literals, so a code handed out by getIsoName stays valid for the
// whole run and is never freed.
struct IsoName {
	std::string_view name;
	const char* code;
};

// Regulatory domain names as the settings store keeps them.
constexpr IsoName kIsoNames[] = {
        {"ALBANIA", "AL"},        {"ALGERIA", "DZ"},
        {"ARGENTINA", "AR"},      {"ARMENIA", "AM"},
        {"AUSTRALIA", "AU"},      {"AUSTRIA", "AT"},
        {"AZERBAIJAN", "AZ"},     {"BAHRAIN", "BH"},
        {"BANGLADESH", "BD"},     {"BELARUS", "BY"},
        {"BELGIUM", "BE"},        {"BELIZE", "BZ"},
        {"BOLIVIA", "BO"},        {"BOSNIA_AND_HERZEGOVINA", "BA"},
        {"BRAZIL", "BR"},         {"BRUNEI_DARUSSALAM", "BN"},
        {"BULGARIA", "BG"},       {"CAMBODIA", "KH"},
        {"CANADA", "CA"},         {"CHILE", "CL"},
        {"CHINA", "CN"},          {"COLOMBIA", "CO"},
        {"COSTA_RICA", "CR"},     {"CROATIA", "HR"},
        {"CYPRUS", "CY"},         {"CZECH_REPUBLIC", "CZ"},
        {"DENMARK", "DK"},        {"DOMINICAN_REPUBLIC", "DO"},
        {"ECUADOR", "EC"},        {"EGYPT", "EG"},
        {"EL_SALVADOR", "SV"},    {"ESTONIA", "EE"},
        {"FINLAND", "FI"},        {"FRANCE", "FR"},
        {"GEORGIA", "GE"},        {"GERMANY", "DE"},
        {"GREECE", "GR"},         {"GUATEMALA", "GT"},
        {"HONDURAS", "HN"},       {"HONG_KONG", "HK"},
        {"HUNGARY", "HU"},        {"ICELAND", "IS"},
        {"INDIA", "IN"},          {"INDONESIA", "ID"},
        {"IRAN", "IR"},           {"IRELAND", "IE"},
        {"ISRAEL", "IL"},         {"ITALY", "IT"},
        {"JAMAICA", "JM"},        {"JAPAN", "JP"},
        {"JORDAN", "JO"},         {"KAZAKHSTAN", "KZ"},
        {"KENYA", "KE"},          {"KOREA_REPUBLIC", "KR"},
        {"KUWAIT", "KW"},         {"LATVIA", "LV"},
        {"LEBANON", "LB"},        {"LIECHTENSTEIN", "LI"},
        {"LITHUANIA", "LT"},      {"LUXEMBOURG", "LU"},
        {"MACAU", "MO"},          {"MACEDONIA", "MK"},
        {"MALAYSIA", "MY"},       {"MALTA", "MT"},
        {"MEXICO", "MX"},         {"MONACO", "MC"},
        {"MOROCCO", "MA"},        {"NETHERLANDS", "NL"},
        {"NEW_ZEALAND", "NZ"},    {"NORWAY", "NO"},
        {"OMAN", "OM"},           {"PAKISTAN", "PK"},
        {"PANAMA", "PA"},         {"PERU", "PE"},
        {"PHILIPPINES", "PH"},    {"POLAND", "PL"},
        {"PORTUGAL", "PT"},       {"PUERTO_RICO", "PR"},
        {"QATAR", "QA"},          {"ROMANIA", "RO"},
        {"RUSSIA", "RU"},         {"SAUDI_ARABIA", "SA"},
        {"SERBIA", "RS"},         {"SINGAPORE", "SG"},
        {"SLOVAKIA", "SK"},       {"SLOVENIA", "SI"},
        {"SOUTH_AFRICA", "ZA"},   {"SPAIN", "ES"},
        {"SRI_LANKA", "LK"},      {"SWEDEN", "SE"},
        {"SWITZERLAND", "CH"},    {"TAIWAN", "TW"},
        {"THAILAND", "TH"},       {"TRINIDAD_AND_TOBAGO", "TT"},
        {"TUNISIA", "TN"},        {"TURKEY", "TR"},
        {"UKRAINE", "UA"},        {"UNITED_ARAB_EMIRATES", "AE"},
        {"UNITED_KINGDOM", "GB"}, {"UNITED_STATES", "US"},
        {"URUGUAY", "UY"},        {"UZBEKISTAN", "UZ"},
        {"VENEZUELA", "VE"},      {"VIETNAM", "VN"},
        {"YEMEN", "YE"},          {"ZIMBABWE", "ZW"},
};

struct Flag {
	uint32_t mask;
	uint32_t value;
	const char* text;
};

// Wide-channel blocks of the 5 and 6 GHz bands: the first channel number of each group in which
// 40, 80 and 160 MHz channels are laid out from the group's start.
int block_base(int chan, bool six_ghz)
{
	if (six_ghz)
		return 1;
	// Channel 149 needs a start of its own because it lies 49 above 100, which is no multiple of
	// the four numbers a 20 MHz channel takes. The higher start has to be tested first.
	if (chan >= 149)
		return 149;
	if (chan >= 100)
		return 100;
	return 36;
}

} // namespace

// Each range subtracts the frequency of its channel 0 and divides by the channel spacing: 2437
// gives 30 / 5 = 6 and 5180 gives 180 / 5 = 36. Division truncates, so a frequency between two
// channels yields the lower one.
int ieee80211_mhz2ieee(int mhz)
{
	// Channel 14 is off the 5 MHz grid; the formula below would make it 15.
	if (mhz == 2484)
		return 14;
	if (mhz >= 2407 && mhz < 2484)
		return (mhz - 2407) / 5;
	// The 4.9 GHz channels count from 4000 MHz: 4920 gives 184.
	if (mhz >= 4910 && mhz <= 4980)
		return (mhz - 4000) / 5;
	// Has to precede the 5 GHz range, which would turn 5935 into 187.
	if (mhz == 5935) // the 6 GHz band's one channel below 5950 MHz
		return 2;
	if (mhz > 5000 && mhz < 5950)
		return (mhz - 5000) / 5;
	if (mhz > 5950 && mhz <= 7115)
		return (mhz - 5950) / 5;
	// Channels here are 2160 MHz apart: 58320 gives 1 and 60480 gives 2.
	if (mhz >= 58320 && mhz <= 70200)
		return (mhz - 56160) / 2160;
	return 0;
}

// The band is needed because numbers repeat: channel 1 is 2412, 5955 or 58320 MHz depending on it.
// Numbers outside the band's range give 0, though 5 GHz has no upper limit here.
int ieee80211_ieee2mhz(int chan, RadioBand band)
{
	switch (band) {
	case RadioBand::b2ghz:
		return chan == 14 ? 2484 : (chan >= 1 && chan < 14 ? 2407 + 5 * chan : 0);
	case RadioBand::b5ghz:
		// 182 to 196 are the 4.9 GHz channels, the counterpart of the 4000 MHz base in
		// ieee80211_mhz2ieee.
		return chan >= 182 && chan <= 196 ? 4000 + 5 * chan : (chan > 0 ? 5000 + 5 * chan : 0);
	case RadioBand::b6ghz:
		return chan == 2 ? 5935 : (chan > 0 && chan <= 233 ? 5950 + 5 * chan : 0);
	case RadioBand::b60ghz:
		return chan >= 1 && chan <= 6 ? 56160 + 2160 * chan : 0;
	}
	return 0;
}

// sign and offset may each be null when the caller does not want them. The returned text is a
// literal and describes only the 40 MHz pair, while sign and offset describe the centre of the
// full width.
const char* channel_offset(int mhz, int width, std::string_view nctrlsb, int* sign, int* offset)
{
	int chan = ieee80211_mhz2ieee(mhz);
	int s = 1;
	int off = 2;
	if (mhz < 4000) {
		// 2.4 GHz has no fixed blocks: the side band setting, kept inside channels 1-13.
		s = (nctrlsb == "upper" || nctrlsb == "ull") ? 1 : -1;
		// The partner lies four numbers away, so the setting is overridden near the edges: below
		// channel 4 there would be channel 0, above channel 10 channel 14. In between it decides:
		// channel 6 with "upper" gives HT40+ and offset 2.
		if (chan <= 4)
			s = 1;
		else if (chan >= 10)
			s = -1;
	} else {
		// Spans are in channel numbers, four to each 20 MHz: 8 for 40 MHz, 16 for 80, 32 for 160.
		// 8080 is handled as the 80 MHz segment holding the primary, and any other width as 40.
		int span = width == 160 ? 32 : (width == 80 || width == 8080) ? 16 : 8;
		int base = block_base(chan, mhz > 5950);
		// Integer division rounds down to the start of the block: channel 44 at 80 MHz has base
		// 36, and 8 / 16 is 0, so the block starts at 36.
		int start = base + ((chan - base) / span) * span;
		// Half the span reaches the middle of the block, but numbers name the centre of a 20 MHz
		// channel, two above its lower edge, hence the minus 2: 36 + 8 - 2 = 42.
		int centre = start + span / 2 - 2;
		s = centre > chan ? 1 : -1;
		off = centre > chan ? centre - chan : chan - centre;
		// Within a 40 MHz pair: the lower channel has its partner above.
		int pair = base + ((chan - base) / 8) * 8;
		// The text can disagree with sign. Channel 44 at 80 MHz has its centre at 42, so sign is
		// -1 and offset 2, yet 44 is the lower half of the pair 44/48 and gives HT40+.
		const char* text = chan == pair ? "HT40+" : "HT40-";
		if (sign)
			*sign = s;
		if (offset)
			*offset = off;
		return text;
	}
	if (sign)
		*sign = s;
	if (offset)
		*offset = off;
	return s > 0 ? "HT40+" : "HT40-";
}

// The _channel setting is read as a frequency in MHz, not as a channel number. A setting without a
// leading number reads as 0, which channel_offset treats as 2.4 GHz and answers with HT40+.
const char* get_channeloffset(std::string_view ifname, int* sign, int* offset)
{
	std::string n(ifname);
	int mhz = atoi(nvram_nget("%s_channel", n.c_str()).c_str());
	std::string bw = nvram_nget("%s_channelbw", n.c_str());
	// atoi would stop at the plus sign and make "80+80" plain 80, so that value is compared as
	// text first.
	int width = bw == "80+80" ? 8080 : atoi(bw.c_str());
	if (width == 2040)
		width = 40;
	std::string sb = nvram_nget("%s_nctrlsb", n.c_str());
	return channel_offset(mhz, width, sb, sign, offset);
}

// The match is exact and case-sensitive; callers must expect nullptr for a name not in the table.
const char* getIsoName(std::string_view regdomain)
{
	for (const auto& c : kIsoNames)
		if (c.name == regdomain)
			return c.code;
	return nullptr;
}

// A flag tied to a parameter appears only when the radio has the bit and the caller allows it; the
// others follow the radio alone. 0x016f with everything allowed gives
// "[LDPC][SHORT-GI-20][SHORT-GI-40][RX-STBC1]".
std::string ht_capab_text(uint16_t ht_capa, bool shortgi, bool greenfield, bool ht40, bool ldpc)
{
	std::string out;
	if ((ht_capa & 0x0001) && ldpc)
		out += "[LDPC]";
	if ((ht_capa & 0x0010) && greenfield)
		out += "[GF]";
	if ((ht_capa & 0x0020) && shortgi)
		out += "[SHORT-GI-20]";
	if ((ht_capa & 0x0040) && shortgi && ht40)
		out += "[SHORT-GI-40]";
	if (ht_capa & 0x0080)
		out += "[TX-STBC]";
	static constexpr const char* kRxStbc[] = {"", "[RX-STBC1]", "[RX-STBC12]", "[RX-STBC123]"};
	// Bits 8 and 9 hold the number of streams received with STBC, 0 to 3, which indexes the table
	// directly.
	out += kRxStbc[(ht_capa >> 8) & 3];
	if (ht_capa & 0x0800)
		out += "[MAX-AMSDU-7935]";
	if ((ht_capa & 0x1000) && ht40)
		out += "[DSSS_CCK-40]";
	return out;
}

std::string vht_capab_text(uint32_t vht, bool shortgi, bool vht80, bool vht160, bool vht8080, bool subf,
                           bool mubf)
{
	std::string out;
	// The two-bit field can hold 3, which has no flag; the empty last entry keeps the index inside
	// the table. 0 is the smallest size and needs no flag.
	static constexpr const char* kMpdu[] = {"", "[MAX-MPDU-7991]", "[MAX-MPDU-11454]", ""};
	out += kMpdu[vht & 3];
	// 0 means neither wide mode, 1 means 160 MHz, 2 means 160 and 80+80. With 2 and both modes
	// allowed, both flags are written.
	uint32_t widths = (vht >> 2) & 3;
	if (vht160 && widths >= 1)
		out += "[VHT160]";
	if (vht8080 && widths == 2)
		out += "[VHT160-80PLUS80]";
	if (vht & (1u << 4))
		out += "[RXLDPC]";
	if ((vht & (1u << 5)) && shortgi && vht80)
		out += "[SHORT-GI-80]";
	if ((vht & (1u << 6)) && shortgi && vht160)
		out += "[SHORT-GI-160]";
	if (vht & (1u << 7))
		out += "[TX-STBC-2BY1]";
	// Three bits can reach 7, so the table is padded with empty entries past the four valid stream
	// counts.
	static constexpr const char* kRxStbc[] = {
	        "", "[RX-STBC-1]", "[RX-STBC-12]", "[RX-STBC-123]", "[RX-STBC-1234]", "", "", ""};
	out += kRxStbc[(vht >> 8) & 7];
	if (subf && (vht & (1u << 11))) {
		out += "[SU-BEAMFORMER]";
		// The field stores the count minus one: a value of 1 in bits 16 to 18 is written as
		// dimension 2. The antenna count below works the same way.
		out += strprintf("[SOUNDING-DIMENSION-%u]", ((vht >> 16) & 7) + 1);
	}
	if (subf && (vht & (1u << 12))) {
		out += "[SU-BEAMFORMEE]";
		out += strprintf("[BF-ANTENNA-%u]", ((vht >> 13) & 7) + 1);
	}
	if (mubf && (vht & (1u << 19)))
		out += "[MU-BEAMFORMER]";
	if (mubf && (vht & (1u << 20)))
		out += "[MU-BEAMFORMEE]";
	if (vht & (1u << 21))
		out += "[VHT-TXOP-PS]";
	if (vht & (1u << 22))
		out += "[HTC-VHT]";
	// Written whatever its value, so the result is never empty, even for a field of 0;
	// mac80211_get_vhtcaps filters out radios without VHT beforehand.
	out += strprintf("[MAX-A-MPDU-LEN-EXP%u]", (vht >> 23) & 7);
	// Only the values 2 and 3 have a flag; 0 and 1 add nothing.
	static constexpr const char* kLinkAdapt[] = {"", "", "[VHT-LINK-ADAPT2]", "[VHT-LINK-ADAPT3]"};
	out += kLinkAdapt[(vht >> 26) & 3];
	if (vht & (1u << 28))
		out += "[RX-ANTENNA-PATTERN]";
	if (vht & (1u << 29))
		out += "[TX-ANTENNA-PATTERN]";
	return out;
}
