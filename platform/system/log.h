// platform/system/log.h: logging.
//
// kr_loginfo goes to syslog (facility daemon, tagged); kr_debug only when debugging is on
// (environment SERVICE_DEBUG=1, or /tmp/.service_debug is a regular file owned by root; the file
// is looked at once a process), to syslog and standard error. With SERVICE_LOG=<file> every line is also
// appended to that file as "<local time> <tag>: <message>" (the time as 2027-01-02T21:30:05.123+0100)
// so tests and people can read messages. A message is always one line: trailing newlines are
// dropped, other control characters written as \n, \r or \xHH (tabs stay). A line identical to
// one this process already logged (same tag, same message) is not logged again, except an error
// line (kr_logerror, kr_logfailure), which reports one more failure each time.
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

// Something the call left out (a setting's value that fails its check and so is missing from a
// generated file) or refused: logged like kr_loginfo and also told on standard error as
// "<tag>: <message>", so whoever made the call (a person at a shell, the web interface) learns
// what was left out and why. The call goes on and its exit status does not change.
void kr_logwarn(const char* tag, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// A step that failed (a daemon that did not start, rules that did not load): logged and told on
// standard error like kr_logwarn, and the call counts as failed (kr_failed()), so the
// dispatcher's exit status is non-zero however the operation went on.
void kr_logfailure(const char* tag, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// True once this process reported a failure with kr_logfailure.
bool kr_failed();
// Forgets reported failures and the lines already logged (tests run many calls in one process).
void kr_log_reset();
