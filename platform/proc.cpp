// platform/proc.cpp: finding processes by name in /proc and signalling them.
#include "platform/proc.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/effects.h"
#include "platform/text.h"

namespace {

constexpr size_t kCommMax = 15; // the kernel's limit for a task name

struct SignalName {
	int sig;
	const char* name;
};

constexpr SignalName kSignalNames[] = {
        {SIGHUP, "HUP"},   {SIGINT, "INT"},   {SIGQUIT, "QUIT"},   {SIGILL, "ILL"},   {SIGTRAP, "TRAP"},
        {SIGABRT, "ABRT"}, {SIGBUS, "BUS"},   {SIGFPE, "FPE"},     {SIGKILL, "KILL"}, {SIGUSR1, "USR1"},
        {SIGSEGV, "SEGV"}, {SIGUSR2, "USR2"}, {SIGPIPE, "PIPE"},   {SIGALRM, "ALRM"}, {SIGTERM, "TERM"},
        {SIGCHLD, "CHLD"}, {SIGCONT, "CONT"}, {SIGSTOP, "STOP"},   {SIGTSTP, "TSTP"}, {SIGTTIN, "TTIN"},
        {SIGTTOU, "TTOU"}, {SIGURG, "URG"},   {SIGWINCH, "WINCH"},
};

std::string signal_option(int sig)
{
	for (const auto& s : kSignalNames)
		if (s.sig == sig)
			return std::string("-") + s.name;
	return "-" + std::to_string(sig);
}

// Up to `max` bytes of a /proc file in one read.
std::string read_small(const std::string& path, size_t max)
{
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return {};
	std::string buf(max, '\0');
	ssize_t n = read(fd, buf.data(), max);
	close(fd);
	buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
	return buf;
}

struct ProcNames {
	std::string comm;
	std::string argv0;
	bool zombie = false;
	bool ok = false;
};

// /proc/PID/stat: "pid (comm) S ..."; the name may itself hold ')' so the last one ends it.
ProcNames names_of(const std::string& dir)
{
	ProcNames p;
	std::string stat = read_small(dir + "/stat", 512);
	size_t open_paren = stat.find('(');
	size_t close_paren = stat.rfind(')');
	if (open_paren == std::string::npos || close_paren == std::string::npos || close_paren < open_paren ||
	    close_paren + 2 >= stat.size())
		return p;
	p.comm = stat.substr(open_paren + 1, close_paren - open_paren - 1);
	p.zombie = stat[close_paren + 2] == 'Z' || stat[close_paren + 2] == 'X';
	std::string cmdline = read_small(dir + "/cmdline", 4096);
	std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
	size_t slash = argv0.rfind('/');
	p.argv0 = slash == std::string::npos ? argv0 : argv0.substr(slash + 1);
	p.ok = true;
	return p;
}

bool matches(const ProcNames& p, std::string_view name)
{
	if (p.comm == name || p.argv0 == name)
		return true;
	return name.size() > kCommMax && p.comm == name.substr(0, kCommMax);
}

pid_t pid_of_entry(const char* d_name)
{
	char* end = nullptr;
	long v = strtol(d_name, &end, 10);
	return (*d_name && end && *end == '\0' && v > 0) ? static_cast<pid_t>(v) : 0;
}

} // namespace

std::vector<pid_t> pids_of(std::string_view name)
{
	std::vector<pid_t> out;
	if (name.empty())
		return out;
	DIR* d = opendir("/proc");
	if (!d)
		return out;
	pid_t self = getpid();
	while (struct dirent* e = readdir(d)) {
		pid_t pid = pid_of_entry(e->d_name);
		if (pid <= 0 || pid == self)
			continue;
		ProcNames p = names_of(std::string("/proc/") + e->d_name);
		if (p.ok && !p.zombie && matches(p, name))
			out.push_back(pid);
	}
	closedir(d);
	return out;
}

pid_t pidof(std::string_view name)
{
	std::vector<pid_t> pids = pids_of(name);
	return pids.empty() ? -1 : pids.front();
}

int killall(std::string_view name, int sig)
{
	if (auto r = recorded_call(Effect::Local,
	                           record_line({"killall", signal_option(sig), std::string(name)})))
		return *r;
	int signalled = 0;
	for (pid_t pid : pids_of(name))
		if (kill(pid, sig) == 0)
			signalled++;
	return signalled > 0 ? 0 : -1;
}

int kill_pid(pid_t pid, int sig)
{
	// Never 0 or a negative pid: those would signal process groups or everything.
	if (pid <= 0)
		return -1;
	if (auto r = recorded_call(Effect::Local,
	                           record_line({"kill", signal_option(sig), std::to_string(pid)})))
		return *r;
	return kill(pid, sig) == 0 ? 0 : -1;
}

pid_t parent_pid(pid_t pid)
{
	std::string stat = read_small("/proc/" + std::to_string(pid) + "/stat", 512);
	size_t close_paren = stat.rfind(')');
	if (close_paren == std::string::npos)
		return -1;
	// ") S PPID ...": the state, then the parent.
	const char* p = stat.c_str() + close_paren + 1;
	char state = 0;
	int ppid = -1;
	if (sscanf(p, " %c %d", &state, &ppid) != 2)
		return -1;
	return ppid;
}

bool is_ancestor(pid_t pid)
{
	if (pid <= 0)
		return false;
	pid_t p = getppid();
	// A chain longer than this is not a real one: /proc changed under the walk.
	for (int depth = 0; p > 0 && depth < 256; depth++) {
		if (p == pid)
			return true;
		p = parent_pid(p);
	}
	return false;
}
