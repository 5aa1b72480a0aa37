// core/text_tests.cpp: tests on blank-separated word lists, prefixes and times of day.
#include "core/core.h"
#include "platform/system/clock.h"
#include "platform/system/text.h"

int word_in_list(std::string_view list, std::string_view word) { return has_word(list, word) ? 1 : 0; }

void add_word_unique(std::string& list, std::string_view word)
{
	if (!has_word(list, word))
		strspcattach(list, word);
}

int starts_with(std::string_view text, std::string_view prefix) { return text.starts_with(prefix) ? 1 : 0; }

int in_time_window_at(int now_hhmm, int start_hour, int start_minute, int end_hour, int end_minute)
{
	int start = start_hour * 100 + start_minute;
	int end = end_hour * 100 + end_minute;
	if (start < end)
		return start <= now_hhmm && now_hhmm <= end;
	// Across midnight; start equal to end is the whole day.
	return now_hhmm >= start || now_hhmm <= end;
}

int in_time_window(int start_hour, int start_minute, int end_hour, int end_minute)
{
	LocalTime now = local_time();
	return in_time_window_at(now.hour * 100 + now.minute, start_hour, start_minute, end_hour, end_minute);
}
