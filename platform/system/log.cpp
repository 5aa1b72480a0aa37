// platform/system/log.cpp: syslog lines, debug lines and the SERVICE_LOG copy for tests.
#include "platform/system/log.h"

#include <fcntl.h>
#include <paths.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_set>

#include "platform/system/effects.h"
#include "platform/system/text.h"

namespace {

constexpr const char* kDebugMarker = "/tmp/.service_debug";

// The message as one line: formatted, trailing newlines removed, the rest escaped.
std::string format_message(const char* fmt, va_list ap)
{
	std::string s = vstrprintf(fmt, ap);
	while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
		s.pop_back();
	return escape_controls(s);
}

bool g_failed = false;

// Lines this process has logged, as hashes of tag and message: a repeat is dropped.
std::unordered_set<size_t>& seen_lines()
{
	static std::unordered_set<size_t> seen;
	return seen;
}

bool first_time(const std::string& tag, const std::string& msg)
{
	return seen_lines().insert(std::hash<std::string>{}(tag + '\0' + msg)).second;
}

// "2027-01-02T21:30:05.123+0100": the local time (the process's TZ) to the millisecond.
std::string time_stamp()
{
	struct timespec ts;
	clock_gettime(CLOCK_REALTIME, &ts);
	struct tm local;
	localtime_r(&ts.tv_sec, &local);
	char day[32], zone[8];
	strftime(day, sizeof day, "%Y-%m-%dT%H:%M:%S", &local);
	strftime(zone, sizeof zone, "%z", &local);
	return strprintf("%s.%03ld%s", day, ts.tv_nsec / 1000000L, zone);
}

// One write per line so concurrent invocations never interleave inside a line.
void append_to_log_file(const std::string& tag, const std::string& msg)
{
	const char* path = getenv("SERVICE_LOG");
	if (!path || !*path)
		return;
	int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
	if (fd < 0)
		return;
	std::string line = time_stamp() + " " + tag + ": " + msg + "\n";
	ssize_t r = write(fd, line.data(), line.size());
	(void)r;
	close(fd);
}

// Whether a log socket is there to connect to. Without one every line would cost a socket, a
// failed connect and a close; looked at per line all the same, so lines logged after the
// system log daemon starts in this process reach it.
bool log_socket_present()
{
	struct stat st;
	return lstat(_PATH_LOG, &st) == 0 || errno != ENOENT;
}

// The syslog connection is opened only when a line is actually logged. Record mode is the
// tests' world: its lines go to SERVICE_LOG only, never to the machine's log.
void to_syslog(const std::string& tag, const std::string& msg, int prio)
{
	if (record_mode() || !log_socket_present())
		return;
	openlog(tag.c_str(), LOG_NDELAY, LOG_DAEMON);
	syslog(LOG_DAEMON | prio, "%s", msg.c_str());
	closelog();
}

// False when the line was logged before by this process. Error lines are never dropped: each
// stands for one more failure.
bool log_line(const std::string& tag_text, const std::string& msg, int prio)
{
	std::string tag = escape_controls(tag_text);
	if (prio > LOG_ERR && !first_time(tag, msg))
		return false;
	to_syslog(tag, msg, prio);
	append_to_log_file(tag, msg);
	return true;
}

// The line on standard error too, once, as the log has it.
void log_and_tell(const char* tag_text, const char* fmt, va_list ap, int prio)
{
	std::string msg = format_message(fmt, ap);
	std::string tag = tag_text ? tag_text : "service";
	if (!log_line(tag, msg, prio))
		return;
	std::string line = escape_controls(tag) + ": " + msg + "\n";
	ssize_t r = write(STDERR_FILENO, line.data(), line.size());
	(void)r;
}

} // namespace

namespace {

// /tmp is everyone's: only a file root made there switches root's trace on, never one another
// user made or a link to one.
bool debug_marker_present()
{
	struct stat st;
	return lstat(kDebugMarker, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0;
}

// The marker is looked at once a process, not once a debug line: 0 unknown, 1 absent, 2 present.
int debug_marker_state = 0;

} // namespace

bool kr_debug_enabled()
{
	const char* env = getenv("SERVICE_DEBUG");
	if (env && strcmp(env, "1") == 0)
		return true;
	if (debug_marker_state == 0)
		debug_marker_state = debug_marker_present() ? 2 : 1;
	return debug_marker_state == 2;
}

void kr_debug_reread_marker() { debug_marker_state = 0; }

void kr_loginfo(const char* tag, const char* fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	std::string msg = format_message(fmt, ap);
	va_end(ap);
	log_line(tag ? tag : "service", msg, LOG_INFO);
}

void kr_debug(int cls, const char* fmt, ...)
{
	if (!kr_debug_enabled())
		return;
	va_list ap;
	va_start(ap, fmt);
	std::string msg = format_message(fmt, ap);
	va_end(ap);
	// The class only selects what callers trace; every enabled line is shown.
	(void)cls;
	if (!log_line("service", msg, LOG_DEBUG))
		return;
	std::string line = msg + "\n";
	ssize_t r = write(STDERR_FILENO, line.data(), line.size());
	(void)r;
}

void kr_logstart(const char* tag, int status)
{
	kr_loginfo(tag, "%s", status == 0 ? "successfully started" : "failed to start");
}

void kr_logerror(const char* fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	std::string msg = format_message(fmt, ap);
	va_end(ap);
	log_line("service", msg, LOG_ERR);
}

void kr_logwarn(const char* tag, const char* fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	log_and_tell(tag, fmt, ap, LOG_WARNING);
	va_end(ap);
}

void kr_logfailure(const char* tag, const char* fmt, ...)
{
	g_failed = true;
	va_list ap;
	va_start(ap, fmt);
	log_and_tell(tag, fmt, ap, LOG_ERR);
	va_end(ap);
}

bool kr_failed() { return g_failed; }

void kr_log_reset()
{
	g_failed = false;
	seen_lines().clear();
}
