// wireless/survey.h: the site survey's table, the information-element decoder and the walker
// of nl80211 scan and channel-survey replies. Everything here works on byte buffers (no libnl),
// so it is tested and fuzzed on canned messages. Used inside wireless/ only.
//
// Implemented in wireless/survey_elements.cpp (elements, enc words), wireless/survey_scan.cpp
// (the table and the netlink replies) and wireless/survey_record.cpp (the file and its
// printout). The first two need nothing else, so the fuzz targets are built from them alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>

// One network of /tmp/site_survey, which the web interface reads on the same machine: native
// byte order, every pad byte spelled out so a zeroed record is zero throughout.
struct survey_record {
	char ssid[33]; // or the mesh identifier (phyflags 0x01)
	char bssid[18];
	uint8_t reserved0;
	uint16_t channel; // low byte the number, flags above (kChan*)
	uint16_t frequency;
	int16_t rssi;
	int16_t noise;
	uint16_t beacon;
	uint16_t cap;
	uint16_t phyflags; // kPhy*
	char enc[128];
	uint8_t reserved1[2];
	uint32_t rate;
	uint8_t dtim;
	uint8_t reserved2[7];
	alignas(8) uint64_t active;
	alignas(8) uint64_t busy;
	int16_t numsta;
	char radioname[22];
};
static_assert(sizeof(survey_record) == 248);
static_assert(offsetof(survey_record, channel) == 52);
static_assert(offsetof(survey_record, enc) == 66);
static_assert(offsetof(survey_record, rate) == 196);
static_assert(offsetof(survey_record, dtim) == 200);
static_assert(offsetof(survey_record, active) == 208);
static_assert(offsetof(survey_record, numsta) == 224);
static_assert(offsetof(survey_record, radioname) == 226);

constexpr uint16_t kChanWide1 = 0x0100;
constexpr uint16_t kChanWide2 = 0x0200;
constexpr uint16_t kChanHtVht = 0x1000;
constexpr uint16_t kChan40 = 0x2000;
constexpr uint16_t kPhyMesh = 0x01;
constexpr uint16_t kPhyHt = 0x02;
constexpr uint16_t kPhyVht = 0x04;
constexpr uint16_t kPhyHtSecondary = 0x08;

constexpr size_t kSurveyRecords = 256;
constexpr size_t kSurveyFileSize = kSurveyRecords * sizeof(survey_record); // 63488
// The channel survey is kept per MHz below this frequency; networks above it (6 GHz, 60 GHz)
// get the defaults: noise -95, no active or busy time.
constexpr unsigned kSurveyMaxFreq = 6200;
constexpr int kDefaultNoise = -95;

// Adds a word to the record's enc text unless that whole word is already there; a word that
// would not fit in the 127 characters is left out.
void enc_add(survey_record& rec, std::string_view word);

// Decodes one network's information elements into the record. `rate` is the running rate of
// the network (the summed lengths of its rate elements, or the HT rate). An element whose
// length is outside what its decoder needs is skipped; the walk ends where an element would
// run past the buffer.
void decode_elements(survey_record& rec, uint32_t& rate, const uint8_t* ies, size_t len);

// Channel number of a frequency in MHz (2.4, 4.9, 5, 6 and 60 GHz); 0 when none.
int survey_channel_of(unsigned mhz);

struct SiteSurvey {
	std::array<int32_t, kSurveyMaxFreq> noise;
	std::array<uint64_t, kSurveyMaxFreq> active;
	std::array<uint64_t, kSurveyMaxFreq> busy;
	std::array<survey_record, kSurveyRecords> records;
	size_t count = 0;   // records filled
	size_t dropped = 0; // networks beyond the table
};

// A zeroed survey: noise -95 on every channel, numsta -1 in every record.
std::unique_ptr<SiteSurvey> new_site_survey();

// One NL80211_CMD_NEW_SURVEY_RESULTS reply, its attributes after the generic netlink header.
void survey_add_channel(SiteSurvey& s, const uint8_t* attrs, size_t len);
// One NL80211_CMD_NEW_SCAN_RESULTS reply: a record for its network. Messages about a missing or
// malformed BSS go to err.
void survey_add_bss(SiteSurvey& s, const uint8_t* attrs, size_t len, FILE* err);
// A buffer of whole netlink messages as a dump returns them: each generic netlink message is
// passed, without its headers, to fn(attrs, len); the walk stops at NLMSG_DONE, NLMSG_ERROR or
// the first message that does not fit.
void survey_walk_messages(const uint8_t* buf, size_t len, void (*fn)(void* ctx, const uint8_t*, size_t),
                          void* ctx);

// The whole 63488-byte table written to path in one piece through the file writer; 0 on
// success.
int survey_write(const SiteSurvey& s, const char* path);
// One line per network of a table file as written above, up to the first record whose
// frequency is 0.
void survey_print(FILE* out, std::string_view file);
