// The site survey: information elements of canned scan results into records, the channel
// survey beside them, and the table file the web interface reads.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "fixture.h"
#include "wireless/survey.h"
#include "wireless/survey_canned.h"

using namespace canned;

namespace {

// The elements in a heap block of exactly their size, so a read past the end is caught under
// AddressSanitizer.
survey_record decode(const Bytes& ies, uint32_t* rate_out = nullptr)
{
	// The record is cleared as raw bytes, which suits a struct that is also written to the table
	// file as it lies in memory. A station count of 0 would be a real answer, so -1 stands for
	// "not reported" and has to be set after the memset.
	survey_record rec;
	memset(&rec, 0, sizeof rec);
	rec.numsta = -1;
	auto exact = std::make_unique<uint8_t[]>(ies.size() + 0);
	// An empty vector may return a null data(), and memcpy must not be given a null pointer even
	// for zero bytes.
	if (!ies.empty())
		memcpy(exact.get(), ies.data(), ies.size());
	// The rate comes back through its own argument, so a test that checks it passes rate_out
	// instead of looking in the record.
	uint32_t rate = 0;
	decode_elements(rec, rate, exact.get(), ies.size());
	if (rate_out)
		*rate_out = rate;
	return rec;
}

// Passes only the attribute block, without the netlink and generic netlink headers that message()
// would put in front. Complaints about a malformed reply go to err, which a test can point at a
// temporary file and read back with captured().
void add_bss(SiteSurvey& s, const Bss& b, FILE* err = stderr)
{
	Bytes a = bss_attrs(b);
	survey_add_bss(s, a.data(), a.size(), err);
}

// Reads back everything written to f. The rewind is needed because the position is at the end
// after writing, and C requires a reposition or flush between writing and reading a stream. The
// caller still owns f and closes it.
std::string captured(FILE* f)
{
	std::string out;
	rewind(f);
	char buf[512];
	size_t n;
	while ((n = fread(buf, 1, sizeof buf, f)) > 0)
		out.append(buf, n);
	return out;
}

// Eight rates in units of 500 kb/s, the top bit marking a basic rate: 0x82 is 1 Mb/s and 0x24 is
// 18 Mb/s. Cases that use this element without a full HT stream expect a record rate of 8, which
// matches the number of entries and not a speed.
const Bytes kRates = ie(1, {0x82, 0x84, 0x8b, 0x96, 0x0c, 0x12, 0x18, 0x24});

struct NetworkCase {
	const char* name;
	uint32_t freq;
	Bytes ies;
	const char* ssid;
	// The low byte is the channel number and the high bits carry the width: 0x3000 | 36 for the
	// HT40+ case, 0x1100 | 149 for VHT80, 0x1200 | 36 for VHT160.
	uint16_t channel;
	// Bits as the cases use them: 0x01 mesh, 0x02 HT, 0x04 VHT, 0x08 40 MHz, 0x20 from the 0x04
	// byte in the vendor name element. HT40 is therefore 0x02 | 0x08 = 0x0a.
	uint16_t phyflags;
	// Blank-separated words in the order the elements yield them, each once. HT and VHT widths
	// land here too, beside ciphers and key management.
	const char* enc;
	uint32_t rate;
	int16_t numsta = -1;
	const char* radioname = "";
};

} // namespace

TEST(SurveyElements, NetworksOfEveryKind)
{
	// What may follow the key management list: capabilities with both management frame protection
	// bits, a PMKID count of zero, then the group management cipher. The count must be present for
	// the cipher after it to be found; the wpa3 case sees it as AES-128-CMAC.
	const Bytes rsn_tail = cat({le16(0x00c0), le16(0), suite(6)});
	// In "mixed WPA and WPA2" the RSN element gives TKIP, CCMP and PSK2; the WPA element's TKIP is
	// already there, so only PSK is added. Cases without a DS element get their channel from the
	// frequency: 5745 gives (5745 - 5000) / 5 = 149, and 5975 on 6 GHz gives (5975 - 5950) / 5 =
	// 5. In "mesh" the mesh ID fills the empty name and the later SSID does not replace it.
	const NetworkCase cases[] = {
	        {"open", 2412, cat({ie(0, text("open")), kRates, ie(3, {1})}), "open", 1, 0, "", 8},
	        {"wpa2", 2437,
	         cat({ie(0, text("wpa2")), kRates, ie(3, {6}),
	              ie(48, cat({rsn_body(4, {4}, {2}), le16(0)}))}),
	         "wpa2", 6, 0, "CCMP PSK2", 8},
	        {"wpa3", 2462, cat({ie(0, text("wpa3")), ie(48, cat({rsn_body(4, {4}, {8}), rsn_tail}))}),
	         "wpa3", 11, 0, "CCMP SAE/PSK3 AES-128-CMAC", 0},
	        {"mixed WPA and WPA2", 2412,
	         cat({ie(0, text("mixed")), ie(48, rsn_body(2, {2, 4}, {2})),
	              wpa_ie(rsn_body(2, {2}, {2}, ms_suite))}),
	         "mixed", 1, 0, "TKIP CCMP PSK2 PSK", 0},
	        {"HT40+ with two streams", 5180,
	         cat({ie(0, text("ht40")), kRates, ht_caps(0x0062, 16), ht_oper(36, 1)}), "ht40", 0x3000 | 36,
	         0x0a, "HT40SGI", 300},
	        {"VHT80", 5745, cat({ie(0, text("vht")), ht_caps(0x0020, 8), vht_caps(0x20), vht_oper(1)}),
	         "vht", 0x1100 | 149, 0x06, "HT20SGI VHT80SGI", 150},
	        {"VHT160 and 80+80", 5180, cat({ie(0, text("wide")), vht_caps(1 << 3), vht_oper(3)}), "wide",
	         0x1200 | 36, 0x04, "VHT160 VHT80+80", 0},
	        {"HE on 6 GHz", 5975,
	         cat({ie(0, text("he")), ie(255, cat({{35}, Bytes(20, 1)})),
	              ie(255, {36, 1, 2, 3, 4, 5, 6})}),
	         "he", 5, 0, "", 0},
	        {"mesh", 2412, cat({ie(0, {}), ie(114, text("m1")), ie(0, text("late"))}), "m1", 1, 0x01, "",
	         0},
	        {"hidden", 2412, cat({ie(0, {}), kRates}), "", 1, 0, "", 8},
	        {"vendor station count, name and flags", 2412,
	         cat({ie(221, {0x00, 0x10, 0x18, 0x02, 0x07, 0x00, 0x80}),
	              ie(221, cat({{0x00, 0x0c, 0x42, 0x00},
	                           Bytes(4, 0),
	                           {0x04},
	                           Bytes(8, 0),
	                           {5},
	                           text("mtik1")})),
	              ie(221, {0x50, 0x6f, 0x9a, 0x1c, 0x00})}),
	         "", 1, 0x20, "OWE", 0, 7, "mtik1"},
	        {"access point name element", 2412,
	         ie(133,
	            cat({Bytes(10, 0), text("ap-name-fifteen"), Bytes(1, 0), {0x01, 0x02}, Bytes(2, 0)})),
	         "", 1, 0, "", 0, 0x0102, "ap-name-fifteen"},
	        {"RSN with only its group cipher", 2412, ie(48, cat({le16(1), suite(2)})), "", 1, 0, "TKIP",
	         0},
	        {"RSN ending after its pairwise list", 2412,
	         ie(48, cat({le16(1), suite(4), le16(1), suite(4)})), "", 1, 0, "CCMP IEEE 802.1X", 0},
	        {"RSN too short for a group cipher", 2412, ie(48, le16(1)), "", 1, 0, "CCMP", 0},
	        {"WPA too short for a group cipher", 2412, ie(221, {0x00, 0x50, 0xf2, 0x01, 0x01, 0x00}), "",
	         1, 0, "TKIP", 0},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		auto s = new_site_survey();
		add_bss(*s, Bss{.freq = c.freq, .ies = c.ies});
		// An assertion, because records[0] means nothing if the reply was dropped; it ends the
		// whole test, while the expectations below let the other cases run.
		ASSERT_EQ(s->count, 1u);
		const survey_record& r = s->records[0];
		EXPECT_STREQ(r.ssid, c.ssid);
		EXPECT_EQ(r.channel, c.channel);
		EXPECT_EQ(r.phyflags, c.phyflags);
		EXPECT_STREQ(r.enc, c.enc);
		EXPECT_EQ(r.rate, c.rate);
		EXPECT_EQ(r.numsta, c.numsta);
		EXPECT_STREQ(r.radioname, c.radioname);
		// From here on the expected values, apart from the frequency, are the defaults of Bss, the
		// same for every case; the signal of -4500 mBm becomes -45 dBm.
		EXPECT_EQ(r.frequency, c.freq);
		EXPECT_STREQ(r.bssid, "02:00:00:00:00:01");
		EXPECT_EQ(r.rssi, -45);
		EXPECT_EQ(r.beacon, 100);
		EXPECT_EQ(r.cap, 0x0431);
	}
}

// Elements cut short, claiming more than the buffer holds, or with counts that point past
// their end: each is skipped or stops its decoder, and nothing beyond it is read.
TEST(SurveyElements, HostileLengthsAreNeverReadPast)
{
	struct Case {
		const char* name;
		Bytes ies;
		const char* enc;
		uint16_t channel;
		uint16_t phyflags;
		int16_t numsta;
		const char* radioname;
	};
	// No frequency is given here, so the channel stays 0 unless a DS element sets it; the 6 in the
	// first two cases shows that elements before the damage are kept. HT capabilities must be
	// exactly 26 bytes, so 27 is refused like 25. In the 27-byte access point element the name
	// fits, but the station count sits at offsets 26 and 27, one byte past the end, and stays -1.
	const Case cases[] = {
	        {"element longer than the buffer", cat({ie(3, {6}), {48, 200, 1, 0, 0, 0x0f}}), "", 6, 0, -1,
	         ""},
	        {"header cut after the id", cat({ie(3, {6}), {48}}), "", 6, 0, -1, ""},
	        {"SSID of 33 bytes", ie(0, Bytes(33, 'a')), "", 0, 0, -1, ""},
	        {"DS of two bytes", ie(3, {6, 7}), "", 0, 0, -1, ""},
	        {"TIM of three bytes", ie(5, {0, 1, 2}), "", 0, 0, -1, ""},
	        {"HT capabilities of 25 bytes", ie(45, Bytes(25, 0xff)), "", 0, 0, -1, ""},
	        {"HT capabilities of 27 bytes", ie(45, Bytes(27, 0xff)), "", 0, 0, -1, ""},
	        {"HT operation of 21 bytes", ie(61, Bytes(21, 0xff)), "", 0, 0, -1, ""},
	        {"VHT capabilities of 11 bytes", ie(191, Bytes(11, 0xff)), "", 0, 0, -1, ""},
	        {"VHT operation of 4 bytes", ie(192, Bytes(4, 0xff)), "", 0, 0, -1, ""},
	        {"pairwise count past the end", ie(48, cat({le16(1), suite(4), le16(0xffff), suite(2)})),
	         "CCMP", 0, 0, -1, ""},
	        {"empty suite lists", ie(48, rsn_body(4, {}, {})), "CCMP", 0, 0, -1, ""},
	        {"AKM count of 65535", ie(48, cat({le16(1), suite(4), le16(0), le16(0xffff), suite(2)})),
	         "CCMP", 0, 0, -1, ""},
	        {"PMKID count past the end",
	         ie(48, cat({rsn_body(4, {}, {2}), le16(0), le16(0xffff), suite(6)})), "CCMP PSK2", 0, 0, -1,
	         ""},
	        {"WPA with only its OUI and type", ie(221, {0x00, 0x50, 0xf2, 0x01}), "", 0, 0, -1, ""},
	        {"vendor element of three bytes", ie(221, {0x00, 0x10, 0x18}), "", 0, 0, -1, ""},
	        {"station count vendor element without its count", ie(221, {0x00, 0x10, 0x18, 0x02}), "", 0,
	         0, -1, ""},
	        {"station count vendor element without its flags", ie(221, {0x00, 0x10, 0x18, 0x02, 0x09}),
	         "", 0, 0, 9, ""},
	        {"name vendor element shorter than its name",
	         ie(221, cat({{0x00, 0x0c, 0x42, 0x00}, Bytes(13, 0), {15}, text("short")})), "", 0, 0, -1,
	         ""},
	        {"name vendor element with a name of 16",
	         ie(221, cat({{0x00, 0x0c, 0x42, 0x00}, Bytes(13, 0), {16}, Bytes(16, 'n')})), "", 0, 0, -1,
	         ""},
	        {"name vendor element cut before its length",
	         ie(221, {0x00, 0x0c, 0x42, 0x00, 0, 0, 0, 0, 0x04}), "", 0, 0x20, -1, ""},
	        {"access point element of 27 bytes",
	         ie(133, cat({Bytes(10, 0), text("ap-name-fifteen"), {0, 1}})), "", 0, 0, -1,
	         "ap-name-fifteen"},
	        {"access point element of 20 bytes", ie(133, Bytes(20, 'x')), "", 0, 0, -1, ""},
	        {"OWE element without a body", ie(221, {0x50, 0x6f, 0x9a, 0x1c}), "", 0, 0, -1, ""},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		// Goes through decode() and not add_bss(), whose attribute padding and neighbouring
		// attributes would hide a short overrun.
		survey_record r = decode(c.ies);
		EXPECT_STREQ(r.enc, c.enc);
		EXPECT_EQ(r.channel, c.channel);
		EXPECT_EQ(r.phyflags, c.phyflags);
		EXPECT_EQ(r.numsta, c.numsta);
		EXPECT_STREQ(r.radioname, c.radioname);
		// Holds for the 33-byte SSID as well: the limit is 32, and an overlong name is dropped,
		// not truncated.
		EXPECT_EQ(r.ssid[0], '\0');
	}
}

TEST(SurveyElements, EncWordsStayWholeAndWithinTheField)
{
	// Every cipher and key management type, in RSN and WPA, far more than 127 characters.
	std::vector<uint8_t> all;
	for (uint8_t t = 0; t < 20; t++)
		all.push_back(t);
	survey_record r =
	        decode(cat({ie(48, rsn_body(4, all, all)), wpa_ie(rsn_body(2, all, all, ms_suite)), kRates}));
	// strnlen and the assertion come before the std::string, which would run past the field if the
	// terminator were missing.
	size_t n = strnlen(r.enc, sizeof r.enc);
	ASSERT_LT(n, sizeof r.enc);
	std::string enc(r.enc);
	// The group cipher CCMP comes first, then pairwise types 0, 1, 2, 5 and 6. Type 3 yields no
	// word and type 4 is the CCMP already listed. rfind with position 0 tests for a prefix.
	EXPECT_EQ(enc.rfind("CCMP Use group cipher suite WEP-40 TKIP WEP-104 AES-128-CMAC", 0), 0u) << enc;
	// A word that does not fit must be left out together with its separator, so neither a double
	// nor a trailing blank may remain.
	EXPECT_EQ(enc.find("  "), std::string::npos);
	EXPECT_NE(enc.back(), ' ');

	// PSK and PSK2 are different words; each is kept once.
	survey_record mixed =
	        decode(cat({wpa_ie(rsn_body(2, {2}, {2}, ms_suite)), ie(48, rsn_body(4, {4}, {2})),
	                    wpa_ie(rsn_body(2, {2}, {2}, ms_suite))}));
	// The third element adds nothing, since TKIP and PSK are both present. The opposite order, PSK
	// after PSK2, is in NetworksOfEveryKind, where a plain substring search would lose PSK.
	EXPECT_STREQ(mixed.enc, "TKIP PSK CCMP PSK2");
}

TEST(SurveyElements, HtRateNeedsAFullSetOfStreamRates)
{
	// Each full set of eight MCS bits counts 150, even with a capability word of 0. With 12 bits
	// the second stream is only half filled, and the rate stays at the 8 from kRates instead of
	// falling back to 150 for the first stream.
	struct Case {
		int bits;
		uint32_t rate;
	} cases[] = {{8, 150}, {16, 300}, {24, 450}, {32, 600}, {12, 8}, {0, 8}};
	for (auto c : cases) {
		SCOPED_TRACE(c.bits);
		uint32_t rate = 0;
		decode(cat({kRates, ht_caps(0, c.bits)}), &rate);
		EXPECT_EQ(rate, c.rate);
	}
	// MCS 32 does not count: bits 0-15 and 32 are two streams.
	Bytes caps = ht_caps(0, 16);
	// Two bytes of element header, three bytes of body before the MCS map, then its fifth byte,
	// whose lowest bit is MCS 32.
	caps[2 + 3 + 4] |= 1;
	uint32_t rate = 0;
	decode(caps, &rate);
	EXPECT_EQ(rate, 300u);
	// A lone top bit is not a full set.
	Bytes lone = ht_caps(0, 0);
	// The first MCS byte with only MCS 7 set. No kRates here, so the rate stays 0.
	lone[2 + 3] = 0x80;
	rate = 0;
	decode(lone, &rate);
	EXPECT_EQ(rate, 0u);
}

TEST(SurveyScan, ChannelSurveyAndRepliesFromADump)
{
	auto s = new_site_survey();
	// One complete reply, one without noise, one without times, and one at 6415 MHz, past the end
	// of the survey tables.
	Bytes dump = cat({message(NL80211_CMD_NEW_SURVEY_RESULTS, channel_attrs(2412, -91, 1000, 250)),
	                  message(NL80211_CMD_NEW_SURVEY_RESULTS, channel_attrs(2437, 0, 500, 100)),
	                  message(NL80211_CMD_NEW_SURVEY_RESULTS, channel_attrs(2462, -80, -1, 0)),
	                  message(NL80211_CMD_NEW_SURVEY_RESULTS, channel_attrs(6415, -70, 10, 5))});
	nlmsghdr done{NLMSG_HDRLEN, NLMSG_DONE, NLM_F_MULTI, 1, 0};
	Bytes tail(sizeof done);
	memcpy(tail.data(), &done, sizeof done);
	// Placed after the end marker; had the walk gone on, its -20 would have replaced the -91 for
	// 2412.
	Bytes after = message(NL80211_CMD_NEW_SURVEY_RESULTS, channel_attrs(2412, -20, 1, 1));
	dump = cat({dump, tail, after});
	// The callback is a plain function pointer, so the lambda captures nothing and receives the
	// survey through ctx.
	survey_walk_messages(
	        dump.data(), dump.size(),
	        [](void* ctx, const uint8_t* a, size_t n) {
		        survey_add_channel(*static_cast<SiteSurvey*>(ctx), a, n);
	        },
	        s.get());
	EXPECT_EQ(s->noise[2412], -91) << "nothing after NLMSG_DONE";
	EXPECT_EQ(s->active[2412], 1000u);
	EXPECT_EQ(s->busy[2412], 250u);
	// -95 is the noise assumed for a channel whose survey reported none.
	EXPECT_EQ(s->noise[2437], -95);
	EXPECT_EQ(s->noise[2462], -80);
	EXPECT_EQ(s->active[2462], 0u);

	FILE* err = tmpfile();
	// The channel replies had to come first: noise and times are already in the records when they
	// are checked below, with no later step to fill them in.
	add_bss(*s, Bss{.freq = 2412, .ies = ie(0, text("a"))}, err);
	add_bss(*s, Bss{.freq = 2437, .ies = ie(0, text("b")), .beacon_ies = true}, err);
	add_bss(*s, Bss{.freq = 6415, .ies = ie(0, text("six"))}, err);
	// This reply and the next two are dropped without a message: a BSSID of three bytes, a
	// frequency of zero, and 70200, which would wrap to 4664 in the 16-bit frequency field.
	add_bss(*s, Bss{.bssid = {1, 2, 3}, .ies = ie(0, text("no bssid"))}, err);
	add_bss(*s, Bss{.freq = 0, .ies = ie(0, text("no frequency"))}, err);
	add_bss(*s, Bss{.freq = 70200, .ies = ie(0, text("beyond 16 bits"))}, err);
	Bytes no_bss = attr(NL80211_ATTR_IFINDEX, value(uint32_t{3}));
	survey_add_bss(*s, no_bss.data(), no_bss.size(), err);
	// The last four bytes are an attribute header claiming far more than the four bytes that
	// remain, so parsing the nest fails although its BSSID is good.
	Bytes broken = nest(NL80211_ATTR_BSS, cat({attr(NL80211_BSS_BSSID, Bytes(6, 1)), {0x40, 0, 1, 0}}));
	survey_add_bss(*s, broken.data(), broken.size(), err);
	EXPECT_EQ(captured(err), "bss info missing!\nfailed to parse nested attributes!\n");
	fclose(err);

	ASSERT_EQ(s->count, 3u);
	EXPECT_STREQ(s->records[0].ssid, "a");
	EXPECT_EQ(s->records[0].noise, -91);
	EXPECT_EQ(s->records[0].busy, 250u);
	EXPECT_STREQ(s->records[1].ssid, "b") << "beacon elements when there are no others";
	EXPECT_EQ(s->records[1].noise, -95) << "a channel surveyed without noise";
	EXPECT_EQ(s->records[1].active, 500u);
	// (6415 - 5950) / 5 = 93.
	EXPECT_EQ(s->records[2].channel, 93);
	EXPECT_EQ(s->records[2].noise, -95) << "6 GHz is beyond the survey tables";
	EXPECT_EQ(s->records[2].active, 0u);
}

TEST(SurveyFile, TableOf63488BytesInNativeOrder)
{
	Fixture fx;
	auto empty = new_site_survey();
	ASSERT_EQ(survey_write(*empty, "/tmp/site_survey"), 0);
	std::string file = Fixture::file("/tmp/site_survey");
	// 256 records of 248 bytes; unused slots are written too, so the size never depends on how
	// many networks were found.
	ASSERT_EQ(file.size(), 63488u);
	for (size_t i = 0; i < 256; i++) {
		std::string rec = file.substr(i * 248, 248);
		int16_t numsta;
		memcpy(&numsta, rec.data() + 224, 2);
		EXPECT_EQ(numsta, -1);
		// The station count is the one field of an unused slot that is not zero; once it is
		// checked and blanked, the rest can be compared with zeros.
		rec[224] = rec[225] = 0;
		EXPECT_EQ(rec, std::string(248, '\0')) << "record " << i;
	}

	auto s = new_site_survey();
	// The index goes into the last two BSSID bytes, so all 300 networks differ. The table takes
	// the first 256 and counts the other 44 as dropped.
	for (int i = 0; i < 300; i++)
		add_bss(*s, Bss{.bssid = {2, 0, 0, 0, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)},
		                .freq = 2412,
		                .ies = cat({ie(0, text("net" + std::to_string(i))), kRates,
		                            ie(5, {0, 2, 0, 0})})});
	EXPECT_EQ(s->count, 256u);
	EXPECT_EQ(s->dropped, 44u);
	ASSERT_EQ(survey_write(*s, "/tmp/site_survey"), 0);
	file = Fixture::file("/tmp/site_survey");
	ASSERT_EQ(file.size(), 63488u);
	const char* last = file.data() + 255 * 248;
	EXPECT_STREQ(last, "net255");
	// The SSID field takes 33 bytes, 32 and a terminator. The BSSID text takes 18 more, up to
	// offset 50.
	EXPECT_STREQ(last + 33, "02:00:00:00:00:ff");
	uint16_t channel, frequency;
	int16_t rssi, noise;
	uint32_t rate;
	// The fields are copied out because a pointer into a string's buffer need not be aligned for
	// their types.
	memcpy(&channel, last + 52, 2);
	memcpy(&frequency, last + 54, 2);
	memcpy(&rssi, last + 56, 2);
	memcpy(&noise, last + 58, 2);
	memcpy(&rate, last + 196, 4);
	EXPECT_EQ(channel, 1);
	EXPECT_EQ(frequency, 2412);
	EXPECT_EQ(rssi, -45);
	EXPECT_EQ(noise, -95);
	EXPECT_EQ(rate, 8u);
	// The second byte of the TIM element, the DTIM period.
	EXPECT_EQ(last[200], 2) << "dtim";
	// Offset 51 is padding before the channel at 52, and 201 to 207 is the gap after dtim. Both
	// must be zero so that no leftover memory reaches the file.
	EXPECT_EQ(last[51], 0);
	EXPECT_EQ(std::string(last + 201, 7), std::string(7, '\0'));
}

TEST(SurveyFile, PrintoutShowsHiddenAndDefusesControlBytes)
{
	auto s = new_site_survey();
	// Set before the network is added, as its record takes the times from these tables.
	s->active[2412] = 1000;
	s->busy[2412] = 250;
	add_bss(*s, Bss{.freq = 2412, .ies = cat({ie(0, {}), kRates, ie(48, rsn_body(4, {4}, {2}))})});
	// An escape sequence that sets a terminal's window title if printed raw.
	add_bss(*s, Bss{.freq = 2437, .ies = ie(0, text("\x1b]0;x\x07"))});
	std::string file(reinterpret_cast<const char*>(s->records.data()), kSurveyFileSize);
	FILE* out = tmpfile();
	survey_print(out, file);
	// Quality is the idle share of the channel: 100 - 250 * 100 / 1000 = 75, and 100 when active
	// is 0 and there is nothing to divide by. Both the escape and the bell byte print as a
	// question mark. Only two lines appear although the string holds all 256 slots, so unused ones
	// are not printed.
	EXPECT_EQ(captured(out), "[ 0] SSID[              hidden] BSSID[02:00:00:00:00:01] channel[ 1/   1] "
	                         "frequency[2412] numsta[-1] "
	                         "rssi[-45] noise[-95] active[1000] busy[250] quality[75] beacon[100] "
	                         "cap[431] dtim[0] rate[8] "
	                         "enc[CCMP PSK2]\n"
	                         "[ 1] SSID[              ?]0;x?] BSSID[02:00:00:00:00:01] channel[ 6/   6] "
	                         "frequency[2437] numsta[-1] "
	                         "rssi[-45] noise[-95] active[0] busy[0] quality[100] beacon[100] cap[431] "
	                         "dtim[0] rate[0] enc[]\n");
	fclose(out);
}
