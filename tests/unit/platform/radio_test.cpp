// Radio queries: the nl80211 attribute walker on canned messages, the fixture backend, radios
// found in sysfs, and the channel and country arithmetic.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <linux/netlink.h>
#include <linux/nl80211.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "fixture.h"
#include "platform/net/radio.h"
#include "platform/store/nvram.h"

namespace {

// Netlink attributes as the kernel lays them out (host order, 4-byte aligned).
struct Attrs {
	std::vector<uint8_t> bytes;

	Attrs& raw(uint16_t type, const void* data, size_t len)
	{
		nlattr h{static_cast<uint16_t>(NLA_HDRLEN + len), type};
		size_t at = bytes.size();
		bytes.resize(at + NLA_ALIGN(NLA_HDRLEN + len));
		memcpy(&bytes[at], &h, sizeof h);
		if (len)
			memcpy(&bytes[at + NLA_HDRLEN], data, len);
		return *this;
	}
	template <typename T> Attrs& put(uint16_t type, T v) { return raw(type, &v, sizeof v); }
	Attrs& flag(uint16_t type) { return raw(type, nullptr, 0); }
	Attrs& nest(uint16_t type, const Attrs& inner)
	{
		return raw(static_cast<uint16_t>(type | NLA_F_NESTED), inner.bytes.data(),
		           inner.bytes.size());
	}
};

Attrs freq(uint32_t mhz, bool disabled = false)
{
	Attrs a;
	a.put<uint32_t>(NL80211_FREQUENCY_ATTR_FREQ, mhz)
	        .put<uint32_t>(NL80211_FREQUENCY_ATTR_MAX_TX_POWER, 2000);
	if (disabled)
		a.flag(NL80211_FREQUENCY_ATTR_DISABLED);
	return a;
}

void merge(RadioCaps& caps, const Attrs& a) { radio_caps_merge(caps, a.bytes.data(), a.bytes.size()); }

void write_text(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// A radio in the fake sysfs: phy<number> with its wiphy index and driver link.
void add_phy(const FakeBoard& board, int number, int index, const char* driver)
{
	std::string dir = "/sys/class/ieee80211/phy" + std::to_string(number);
	board.file(dir + "/index", std::to_string(index) + "\n");
	board.dir(dir + "/device");
	board.dir("/sys/bus/pci/drivers/" + std::string(driver));
	ASSERT_EQ(symlink(("../../../../bus/pci/drivers/" + std::string(driver)).c_str(),
	                  (board.root() + dir + "/device/driver").c_str()),
	          0);
}

} // namespace

TEST(RadioAttrs, SplitDumpMergesBandsChannelsAndWiphyFields)
{
	RadioCaps caps;
	// First message: the band's HT fields and the first channels.
	Attrs band0;
	band0.put<uint16_t>(NL80211_BAND_ATTR_HT_CAPA, 0x11ee)
	        .put<uint8_t>(NL80211_BAND_ATTR_HT_AMPDU_FACTOR, 3)
	        .nest(NL80211_BAND_ATTR_FREQS, Attrs().nest(0, freq(2412)).nest(1, freq(2417)));
	merge(caps, Attrs().put<uint32_t>(NL80211_ATTR_WIPHY, 2)
	                    .nest(NL80211_ATTR_WIPHY_BANDS, Attrs().nest(0, band0)));
	// Second message: the rest of the channels, a 5 GHz band with VHT, and the wiphy's own fields.
	Attrs band0b, band1;
	band0b.nest(NL80211_BAND_ATTR_FREQS, Attrs().nest(2, freq(2422)).nest(3, freq(2484, true)));
	band1.put<uint32_t>(NL80211_BAND_ATTR_VHT_CAPA, 0x339071b2)
	        .nest(NL80211_BAND_ATTR_FREQS, Attrs().nest(0, freq(5180)));
	uint8_t ext[8] = {};
	ext[NL80211_EXT_FEATURE_AIRTIME_FAIRNESS / 8] |= 1 << (NL80211_EXT_FEATURE_AIRTIME_FAIRNESS % 8);
	Attrs comb;
	comb.put<uint32_t>(NL80211_IFACE_COMB_MAXNUM, 8)
	        .put<uint32_t>(NL80211_IFACE_COMB_NUM_CHANNELS, 1)
	        .flag(NL80211_IFACE_COMB_STA_AP_BI_MATCH);
	merge(caps, Attrs().put<uint32_t>(NL80211_ATTR_WIPHY, 2)
	                    .nest(NL80211_ATTR_WIPHY_BANDS, Attrs().nest(0, band0b).nest(1, band1))
	                    .put<uint32_t>(NL80211_ATTR_WIPHY_ANTENNA_AVAIL_TX, 3)
	                    .put<uint32_t>(NL80211_ATTR_WIPHY_ANTENNA_AVAIL_RX, 7)
	                    .put<uint32_t>(NL80211_ATTR_FEATURE_FLAGS, NL80211_FEATURE_STATIC_SMPS)
	                    .raw(NL80211_ATTR_EXT_FEATURES, ext, sizeof ext)
	                    .flag(NL80211_ATTR_SUPPORT_AP_UAPSD)
	                    .nest(NL80211_ATTR_INTERFACE_COMBINATIONS, Attrs().nest(1, comb)));

	EXPECT_EQ(caps.wiphy, 2);
	ASSERT_EQ(caps.bands.size(), 2u);
	const RadioBandCaps* b2 = caps.band(RadioBand::b2ghz);
	ASSERT_NE(b2, nullptr);
	EXPECT_EQ(b2->ht_capa, 0x11ee);
	EXPECT_EQ(b2->ampdu_factor, 3);
	ASSERT_EQ(b2->channels.size(), 4u);
	EXPECT_EQ(b2->channels[2].freq, 2422);
	EXPECT_TRUE(b2->channels[3].disabled);
	EXPECT_EQ(caps.band(RadioBand::b5ghz)->vht_capa, 0x339071b2u);
	EXPECT_EQ(caps.avail_tx_antenna, 3u);
	EXPECT_EQ(caps.avail_rx_antenna, 7u);
	EXPECT_TRUE(caps.ext_feature(NL80211_EXT_FEATURE_AIRTIME_FAIRNESS));
	EXPECT_FALSE(caps.ext_feature(NL80211_EXT_FEATURE_VHT_IBSS));
	EXPECT_TRUE(caps.ap_uapsd);
	ASSERT_EQ(caps.combinations.size(), 1u);
	EXPECT_EQ(caps.combinations[0],
	          (RadioCombination{.max_interfaces = 8, .num_channels = 1, .beacon_match = true}));
}

TEST(RadioAttrs, MalformedAttributesAreSkippedNotOverrun)
{
	struct Case {
		const char* what;
		Attrs msg;
		size_t cut; // bytes taken off the end
	};
	Attrs short_u32;
	short_u32.put<uint16_t>(NL80211_ATTR_WIPHY, 7); // two bytes where four are expected
	Attrs overrun;
	overrun.put<uint32_t>(NL80211_ATTR_WIPHY_ANTENNA_AVAIL_TX, 3);
	nlattr lie{200, NL80211_ATTR_WIPHY}; // claims more than the buffer holds
	overrun.raw(0, nullptr, 0);
	memcpy(&overrun.bytes[overrun.bytes.size() - NLA_HDRLEN], &lie, sizeof lie);
	Attrs truncated_band;
	truncated_band.nest(
	        NL80211_ATTR_WIPHY_BANDS,
	        Attrs().nest(0, Attrs().nest(NL80211_BAND_ATTR_FREQS, Attrs().nest(0, freq(2412)))));
	Attrs zero_len;
	nlattr zero{0, NL80211_ATTR_WIPHY};
	zero_len.bytes.resize(sizeof zero);
	memcpy(zero_len.bytes.data(), &zero, sizeof zero);
	Case cases[] = {{"short value", short_u32, 0},
	                {"length past the end", overrun, 0},
	                {"cut inside a channel", truncated_band, 6},
	                {"zero length", zero_len, 0}};
	for (auto& c : cases) {
		RadioCaps caps;
		radio_caps_merge(caps, c.msg.bytes.data(), c.msg.bytes.size() - c.cut);
		EXPECT_EQ(caps.wiphy, -1) << c.what;
		for (const auto& b : caps.bands)
			EXPECT_TRUE(b.channels.empty()) << c.what;
	}
	RadioCaps caps;
	radio_caps_merge(caps, overrun.bytes.data(), overrun.bytes.size());
	EXPECT_EQ(caps.avail_tx_antenna, 3u); // what came before the bad attribute stays
}

TEST(RadioNames, RadiosInIndexOrderWithDriversFromSysfs)
{
	Fixture fx;
	FakeBoard board(fx);
	add_phy(board, 3, 1, "ath10k_pci");
	add_phy(board, 0, 0, "ath9k");
	board.file("/sys/class/net/wds0.1/phy80211/name", "phy3\n");

	EXPECT_EQ(get_ath9k_phy_idx(0), 0);
	EXPECT_EQ(get_ath9k_phy_idx(1), 3);
	EXPECT_EQ(get_ath9k_phy_idx(2), -1);
	EXPECT_EQ(radio_phy(1), "phy3");
	EXPECT_EQ(radio_driver(0), "ath9k");
	EXPECT_EQ(radio_driver(1), "ath10k_pci");
	EXPECT_TRUE(is_ath9k("wlan0.2"));
	EXPECT_FALSE(is_ath9k("wlan1"));
	EXPECT_EQ(radio_of_ifname("wlan1.3"), 1);
	EXPECT_EQ(radio_of_ifname("wds0.1"), 1);
	EXPECT_EQ(radio_of_ifname("wlanx"), -1);
	EXPECT_EQ(radio_of_ifname("../x"), -1);
	EXPECT_FALSE(is_legacy_radio(0));
	board.dir("/proc/sys/dev/wifi0");
	EXPECT_TRUE(is_legacy_radio(0));
}

TEST(RadioFixture, DefaultRadioWhenNoFileIsNamed)
{
	Fixture fx;
	FakeBoard board(fx);
	add_phy(board, 0, 0, "ath9k");
	unsetenv("SERVICE_RADIOS");

	EXPECT_TRUE(has_2ghz("wlan0"));
	EXPECT_FALSE(has_5ghz("wlan0"));
	EXPECT_FALSE(has_ac("wlan0"));
	EXPECT_EQ(mac80211_get_avail_tx_antenna("wlan0"), 3u);
	EXPECT_EQ(mac80211_get_avail_rx_antenna("wlan0"), 3u);
	auto channels = mac80211_get_channels("wlan0");
	ASSERT_EQ(channels.size(), 13u);
	EXPECT_EQ(channels.front().freq, 2412);
	EXPECT_EQ(channels.back().freq, 2472);
	EXPECT_EQ(mac80211_get_caps("wlan0", true, false, true, true),
	          "[SHORT-GI-20][SHORT-GI-40][TX-STBC][RX-STBC1][DSSS_CCK-40]");
	EXPECT_EQ(mac80211_get_caps("wlan0", false, false, false, false), "[TX-STBC][RX-STBC1]");
	// No radio at all: nothing answers.
	EXPECT_FALSE(radio_caps("wlan1").has_value());
	EXPECT_EQ(mac80211_get_avail_tx_antenna("wlan1"), 0u);
}

TEST(RadioFixture, FileDescribesEachPhy)
{
	Fixture fx;
	FakeBoard board(fx);
	add_phy(board, 0, 0, "ath10k_pci");
	add_phy(board, 1, 1, "mt7915e");
	add_phy(board, 2, 2, "ath9k");
	std::string file = fx.dir() + "/radios";
	write_text(file, std::string("# a dual-band card and a 2.4 GHz one with 256-QAM\n"
	                             "phy0 band 5g ht=0x09ef vht=0x338001b2\n"
	                             "phy0 channels 5g 5180 5200 5260/radar/no_ir 5500/disabled\n"
	                             "phy0 antennas 7 3\n"
	                             "phy0 features 0x01000000\n") +
	                         "phy0 ext_features " + std::to_string(NL80211_EXT_FEATURE_AIRTIME_FAIRNESS) +
	                         "\n" +
	                         "phy0 combination max=16 channels=1 bi_min_gcd=100\n"
	                         "phy1 band 2g ht=0x19ef vht=0x0f he\n"
	                         "phy1 channels 2g 2412 bogus 2437\n"
	                         "phy1 antennas x 3\n"
	                         "phy1 uapsd\n");
	setenv("SERVICE_RADIOS", file.c_str(), 1);

	EXPECT_TRUE(has_5ghz("wlan0"));
	EXPECT_FALSE(has_2ghz("wlan0"));
	EXPECT_TRUE(has_ac("wlan0"));
	EXPECT_FALSE(has_qam256("wlan0"));
	EXPECT_EQ(mac80211_get_avail_tx_antenna("wlan0"), 7u);
	EXPECT_TRUE(has_static_smps("wlan0"));
	EXPECT_FALSE(has_dynamic_smps("wlan0"));
	EXPECT_TRUE(has_airtime_fairness("wlan0"));
	EXPECT_TRUE(has_beacon_limit("wlan0"));
	EXPECT_FALSE(has_uapsd("wlan0"));
	auto ch = mac80211_get_channels("wlan0");
	ASSERT_EQ(ch.size(), 3u);
	EXPECT_TRUE(ch[2].radar && ch[2].no_ir);
	EXPECT_EQ(mac80211_get_vhtcaps("wlan0", true, true, false, false, false, false),
	          "[MAX-MPDU-11454][RXLDPC][SHORT-GI-80][TX-STBC-2BY1][RX-STBC-1][MAX-A-MPDU-LEN-EXP7]"
	          "[RX-ANTENNA-PATTERN][TX-ANTENNA-PATTERN]");

	EXPECT_TRUE(has_qam256("wlan1"));
	EXPECT_TRUE(has_ax("wlan1"));
	EXPECT_TRUE(has_uapsd("wlan1"));
	EXPECT_FALSE(has_beacon_limit("wlan1"));
	EXPECT_EQ(mac80211_get_avail_tx_antenna("wlan1"), 0u); // the bad mask line is ignored
	EXPECT_EQ(mac80211_get_channels("wlan1").size(), 2u);

	EXPECT_FALSE(radio_caps("wlan2").has_value()); // the file does not describe phy2
	unsetenv("SERVICE_RADIOS");
}

TEST(RadioChannels, ChannelNumbersOfFrequencies)
{
	struct Case {
		int mhz, chan;
	} cases[] = {{2412, 1},   {2472, 13},       {2484, 14}, {4920, 184}, {5180, 36},
	             {5825, 165}, {5935, 2},        {5955, 1},  {7115, 233}, {58320, 1},
	             {1000, 0},   {6199 + 2000, 0}, {-5, 0}};
	for (auto c : cases) {
		EXPECT_EQ(ieee80211_mhz2ieee(c.mhz), c.chan) << c.mhz;
	}
	EXPECT_EQ(ieee80211_ieee2mhz(36, RadioBand::b5ghz), 5180);
	EXPECT_EQ(ieee80211_ieee2mhz(14, RadioBand::b2ghz), 2484);
	EXPECT_EQ(ieee80211_ieee2mhz(1, RadioBand::b6ghz), 5955);
}

TEST(RadioChannels, WideChannelOffsets)
{
	struct Case {
		int mhz, width;
		const char* sb;
		const char* text;
		int sign, offset;
	} cases[] = {
	        {5180, 40, "", "HT40+", 1, 2},      {5200, 40, "", "HT40-", -1, 2},
	        {5180, 80, "", "HT40+", 1, 6},      {5200, 80, "", "HT40-", 1, 2},
	        {5220, 80, "", "HT40+", -1, 2},     {5240, 80, "", "HT40-", -1, 6},
	        {5500, 80, "", "HT40+", 1, 6},      {5500, 160, "", "HT40+", 1, 14},
	        {5320, 160, "", "HT40-", -1, 14},   {5745, 80, "", "HT40+", 1, 6},
	        {5765, 8080, "", "HT40-", 1, 2},    {5955, 80, "", "HT40+", 1, 6},
	        {2437, 40, "upper", "HT40+", 1, 2}, {2437, 40, "lower", "HT40-", -1, 2},
	        {2412, 40, "lower", "HT40+", 1, 2}, {2472, 40, "ull", "HT40-", -1, 2},
	};
	for (auto c : cases) {
		int sign = 0, offset = 0;
		EXPECT_STREQ(channel_offset(c.mhz, c.width, c.sb, &sign, &offset), c.text)
		        << c.mhz << "/" << c.width;
		EXPECT_EQ(sign, c.sign) << c.mhz << "/" << c.width;
		EXPECT_EQ(offset, c.offset) << c.mhz << "/" << c.width;
	}
	EXPECT_STREQ(channel_offset(5200, 40, "", nullptr, nullptr), "HT40-");

	Fixture fx({{"wlan0_channel", "5500"}, {"wlan0_channelbw", "160"}});
	int sign = 0, offset = 0;
	EXPECT_STREQ(get_channeloffset("wlan0", &sign, &offset), "HT40+");
	EXPECT_EQ(sign * offset, 14);
}

TEST(RadioChannels, CountryCodes)
{
	EXPECT_STREQ(getIsoName("UNITED_STATES"), "US");
	EXPECT_STREQ(getIsoName("GERMANY"), "DE");
	EXPECT_STREQ(getIsoName("UNITED_KINGDOM"), "GB");
	EXPECT_EQ(getIsoName("ATLANTIS"), nullptr);
	EXPECT_EQ(getIsoName(""), nullptr);
}
