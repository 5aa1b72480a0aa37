// platform/system/log.h: logging.
//
// kr_loginfo goes to syslog (facility daemon, tagged); kr_debug only when debugging is on
// (environment SERVICE_DEBUG=1, or /tmp/.service_debug is a regular file owned by root; the file
// is looked at once a process), to syslog and standard error. With SERVICE_LOG=<file> every line is also
// appended to that file as "<tag>: <message>" so tests can read messages. A message is always one line:
// trailing newlines are dropped, other control characters written as \n, \r or \xHH (tabs stay).
//
// Implemented in platform/system/log.cpp.
#pragma once

void kr_loginfo(const char* tag, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void kr_debug(int cls, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void kr_logstart(const char* tag, int status); // "successfully started" or "failed to start"
bool kr_debug_enabled();
// Forgets what was found at /tmp/.service_debug, so that the next debug line looks again.
void kr_debug_reread_marker();
// One error line of the platform layer itself (store failures and the like), tagged "service".
void kr_logerror(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
