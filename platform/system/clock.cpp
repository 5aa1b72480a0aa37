// platform/system/clock.cpp: the local time, or the time a test sets in record mode.
#include "platform/system/clock.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/system/effects.h"

namespace {

LocalTime local_time_of(time_t when)
{
	struct tm local;
	localtime_r(&when, &local);
	return {local.tm_wday, local.tm_hour, local.tm_min};
}

} // namespace

LocalTime local_time()
{
	const char* fixed = record_mode() ? getenv("SERVICE_TIME") : nullptr;
	LocalTime t;
	long long epoch = 0;
	char end = 0;
	if (fixed && sscanf(fixed, "@%lld%c", &epoch, &end) == 1)
		return local_time_of(static_cast<time_t>(epoch));
	if (fixed && sscanf(fixed, "%d %d:%d", &t.weekday, &t.hour, &t.minute) == 3 && t.weekday >= 0 &&
	    t.weekday <= 6 && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59)
		return t;
	return local_time_of(time(nullptr));
}

long monotonic_ms()
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}
