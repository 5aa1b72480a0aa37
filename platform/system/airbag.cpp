// platform/system/airbag.cpp: a crash report line for fatal signals, then the default action.
//
// The handler uses only async-signal-safe calls: the line is built in a fixed buffer and
// written with write(2) to standard error and to SERVICE_LOG (whose path is taken at
// airbag_init, as getenv is not safe in a handler), and sent as one datagram to the system
// log's socket, since syslog(3) itself is not safe there.
#include "platform/system/airbag.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/system/effects.h"
#include "platform/system/text.h"

namespace {

struct FatalSignal {
	int sig;
	const char* name;
};

constexpr FatalSignal kFatalSignals[] = {
        {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"},   {SIGILL, "SIGILL"},
        {SIGFPE, "SIGFPE"},   {SIGABRT, "SIGABRT"},
};

char g_service[64] = "service";
char g_log_path[256] = "";
bool g_to_syslog = true; // not in record mode, where the log is SERVICE_LOG alone

// Appends text to buf at *len, truncating at the buffer's end.
void append(char* buf, size_t size, size_t* len, const char* text)
{
	while (*text && *len + 1 < size)
		buf[(*len)++] = *text++;
	buf[*len] = '\0';
}

void copy_text(char* dst, size_t size, const char* src)
{
	size_t i = 0;
	for (; src && src[i] && i + 1 < size; i++)
		dst[i] = src[i];
	dst[i] = '\0';
}

const char* signal_name(int sig)
{
	for (const auto& s : kFatalSignals)
		if (s.sig == sig)
			return s.name;
	return "fatal signal";
}

// "<27>": facility daemon, priority error, then the line without its newline.
void send_to_syslog(const char* line, size_t len)
{
	char msg[200];
	size_t n = 0;
	append(msg, sizeof msg, &n, "<27>");
	for (size_t i = 0; i + 1 < len && n + 1 < sizeof msg; i++)
		msg[n++] = line[i];
	int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	if (fd < 0)
		return;
	struct sockaddr_un addr {};
	addr.sun_family = AF_UNIX;
	copy_text(addr.sun_path, sizeof addr.sun_path, "/dev/log");
	sendto(fd, msg, n, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
	close(fd);
}

void on_fatal(int sig)
{
	char line[192];
	size_t len = 0;
	append(line, sizeof line, &len, "service: ");
	append(line, sizeof line, &len, g_service);
	append(line, sizeof line, &len, " crashed with ");
	append(line, sizeof line, &len, signal_name(sig));
	append(line, sizeof line, &len, "\n");
	ssize_t r = write(STDERR_FILENO, line, len);
	if (g_log_path[0]) {
		int fd = open(g_log_path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
		if (fd >= 0) {
			r = write(fd, line, len);
			close(fd);
		}
	}
	(void)r;
	if (g_to_syslog)
		send_to_syslog(line, len);
	// SA_RESETHAND has put back the default action.
	raise(sig);
}

} // namespace

void airbag_init()
{
	copy_text(g_log_path, sizeof g_log_path, getenv("SERVICE_LOG"));
	g_to_syslog = !record_mode();
	struct sigaction sa {};
	sa.sa_handler = on_fatal;
	sigemptyset(&sa.sa_mask);
	sa.sa_flags = SA_RESETHAND | SA_NODEFER;
	for (const auto& s : kFatalSignals)
		sigaction(s.sig, &sa, nullptr);
}

// The name comes from the command line: escaped now, as every log line is, since the signal
// handler can only copy bytes.
void airbag_setpostinfo(const char* service)
{
	copy_text(g_service, sizeof g_service, escape_controls(service ? service : "").c_str());
}
