// platform/system/clock.h: the local time that schedules are judged by. Implemented in
// platform/system/clock.cpp.
//
// Local time is the process's TZ, which the dispatcher sets from the time_zone setting.
//
// In record mode the environment variable SERVICE_TIME ("W HH:MM": weekday 0..6 with 0 =
// Sunday, hour, minute, already local; or "@SECONDS", a moment since the epoch that is turned
// into local time) stands for the clock, so tests judge a schedule at a time they choose;
// without it, or in any other mode, the system clock is read.
#pragma once

struct LocalTime {
	int weekday = 0; // 0 = Sunday
	int hour = 0;
	int minute = 0;
};

LocalTime local_time();

// Milliseconds of the monotonic clock: for deadlines and waits, never for the time of day.
long monotonic_ms();
