// wireless/survey_record.cpp: the survey table, its file /tmp/site_survey and the one-line
// summary of each network.
#include <cstring>

#include "platform/system/files.h"
#include "wireless/survey.h"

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
