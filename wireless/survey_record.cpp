// wireless/survey_record.cpp: the survey table's file /tmp/site_survey and the one-line
// summary of each network.
#include <cstring>

#include "platform/system/files.h"
#include "wireless/survey.h"

int survey_write(const SiteSurvey& s, const char* path)
{
	static_assert(sizeof s.records == kSurveyFileSize);
	return write_file_mode(
	        path, std::string_view(reinterpret_cast<const char*>(s.records.data()), kSurveyFileSize),
	        0644);
}

namespace {

// A name from the air for a terminal: bytes that are not printable become '?', so an SSID cannot
// carry escape sequences into the printout (the file keeps them as sent).
void printable(char* dst, const char* src, size_t size)
{
	size_t n = strnlen(src, size - 1);
	for (size_t i = 0; i < n; i++) {
		auto c = static_cast<unsigned char>(src[i]);
		dst[i] = (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
	}
	dst[n] = '\0';
}

unsigned long long quality(const survey_record& r)
{
	if (r.active == 0)
		return 100;
	if (r.busy >= r.active)
		return 0;
	return 100 - r.busy * 100 / r.active;
}

} // namespace

void survey_print(FILE* out, std::string_view file)
{
	size_t n = file.size() / sizeof(survey_record);
	for (size_t i = 0; i < n && i < kSurveyRecords; i++) {
		survey_record r;
		memcpy(&r, file.data() + i * sizeof r, sizeof r);
		if (r.frequency == 0)
			break;
		char ssid[sizeof r.ssid];
		char bssid[sizeof r.bssid];
		char enc[sizeof r.enc];
		printable(ssid, r.ssid, sizeof ssid);
		printable(bssid, r.bssid, sizeof bssid);
		printable(enc, r.enc, sizeof enc);
		fprintf(out,
		        "[%2d] SSID[%20s] BSSID[%s] channel[%2d/%4d] frequency[%4d] numsta[%d] rssi[%d] "
		        "noise[%d] "
		        "active[%llu] busy[%llu] quality[%llu] beacon[%d] cap[%x] dtim[%d] rate[%d] "
		        "enc[%s]\n",
		        static_cast<int>(i), ssid[0] ? ssid : "hidden", bssid, r.channel & 0xff, r.channel,
		        r.frequency, r.numsta, r.rssi, r.noise, static_cast<unsigned long long>(r.active),
		        static_cast<unsigned long long>(r.busy), quality(r), r.beacon, r.cap, r.dtim,
		        static_cast<int>(r.rate), enc);
	}
}
