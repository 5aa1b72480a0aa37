// Writes the seed corpus of the survey's fuzz targets from the canned messages of the unit
// tests: `survey_seeds elements DIR` (element lists) or `survey_seeds scan DIR` (dumps).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "wireless/survey_canned.h"

using namespace canned;

namespace {

// Builds byte strings from the canned helpers and writes each to a numbered file. element_seeds
// gives bare element lists; scan_seeds wraps those same lists in nl80211 messages, so a list added
// there also reaches the scan corpus. main picks one set by its first argument and stops at the
// first file that fails.
std::vector<Bytes> element_seeds()
{
	return {every_element(),
	        cat({ie(0, text("open")), ie(1, {0x82, 0x84}), ie(3, {1})}),
	        ie(48, cat({rsn_body(4, {4}, {2, 8}), le16(0), le16(1), Bytes(16, 7), suite(6)})),
	        wpa_ie(rsn_body(2, {2, 4}, {1, 2}, ms_suite)),
	        cat({ht_caps(0x006e, 32), ht_oper(6, 3), vht_caps(0x6a | 2 << 2), vht_oper(2)}),
	        cat({ie(0, {}), ie(114, text("mesh"))}),
	        ie(133, cat({Bytes(10, 0), text("ap-name-fifteen"), Bytes(3, 0), {0, 4}})),
	        ie(221, cat({{0x00, 0x0c, 0x42, 0x00}, Bytes(4, 0), {4}, Bytes(8, 0), {3}, text("abc")}))};
}

std::vector<Bytes> scan_seeds()
{
	Bytes survey = cat({message(NL80211_CMD_NEW_SURVEY_RESULTS, channel_attrs(2412, -90, 1000, 300)),
	                    message(NL80211_CMD_NEW_SURVEY_RESULTS, channel_attrs(5180, 0, -1, 0))});
	// Each element list becomes one scan result, so the eight lists make a single dump of eight
	// messages.
	Bytes scan;
	for (const auto& ies : element_seeds())
		scan = cat({scan, message(NL80211_CMD_NEW_SCAN_RESULTS, bss_attrs(Bss{.ies = ies}))});
	Bss beacon{.freq = 5180, .ies = every_element(), .beacon_ies = true};
	return {survey, scan, cat({survey, scan}), message(NL80211_CMD_NEW_SCAN_RESULTS, bss_attrs(beacon))};
}

} // namespace

int main(int argc, char** argv)
{
	if (argc != 3 || (strcmp(argv[1], "elements") != 0 && strcmp(argv[1], "scan") != 0)) {
		fprintf(stderr, "usage: survey_seeds elements|scan DIR\n");
		return 2;
	}
	auto seeds = strcmp(argv[1], "elements") == 0 ? element_seeds() : scan_seeds();
	for (size_t i = 0; i < seeds.size(); i++) {
		std::string path = std::string(argv[2]) + "/seed" + std::to_string(i);
		FILE* f = fopen(path.c_str(), "wb");
		// fclose belongs to the check because buffered bytes may reach the disk, and fail, only
		// there. DIR must already exist, as fopen makes no directories.
		if (!f || fwrite(seeds[i].data(), 1, seeds[i].size(), f) != seeds[i].size() ||
		    fclose(f) != 0) {
			perror(path.c_str());
			return 1;
		}
	}
	return 0;
}
