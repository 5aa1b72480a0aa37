// platform/system/clock.cpp: the local time, or the time a test sets in record mode.
#include "platform/system/clock.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/system/effects.h"

LocalTime local_time()
{
	const char* fixed = getenv("SERVICE_TIME");
	LocalTime t;
	if (fixed && record_mode() && sscanf(fixed, "%d %d:%d", &t.weekday, &t.hour, &t.minute) == 3 &&
	    t.weekday >= 0 && t.weekday <= 6 && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 &&
	    t.minute <= 59)
		return t;
	time_t now = time(nullptr);
	struct tm local;
	localtime_r(&now, &local);
	return {local.tm_wday, local.tm_hour, local.tm_min};
}

long monotonic_ms()
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}
