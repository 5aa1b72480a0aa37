// Fuzz target: a dump of nl80211 replies, each read as a channel survey and as a scan result.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "wireless/survey.h"

namespace {

FILE* g_err = fopen("/dev/null", "w");

void both(void* ctx, const uint8_t* attrs, size_t len)
{
	auto* s = static_cast<SiteSurvey*>(ctx);
	survey_add_channel(*s, attrs, len);
	survey_add_bss(*s, attrs, len, g_err);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static auto s = new_site_survey();
	s->count = 0;
	survey_walk_messages(data, size, both, s.get());
	if (s->count > kSurveyRecords)
		abort();
	for (size_t i = 0; i < s->count; i++) {
		const survey_record& r = s->records[i];
		if (r.frequency == 0 || strnlen(r.enc, sizeof r.enc) == sizeof r.enc || r.bssid[17] != '\0')
			abort();
	}
	return 0;
}
