// platform/system/proc.cpp: finding processes by name in /proc and signalling them.
#include "platform/system/proc.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/system/effects.h"
#include "platform/system/files.h"
#include "platform/system/text.h"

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

// Reads <pid>/<file> (relative to the open /proc directory, or a whole path) into buf, one read, at
// most size - 1 bytes, NUL-terminated. The length, or -1 when the process is gone.
ssize_t read_proc(int proc_fd, const char* pid, const char* file, char* buf, size_t size)
{
	char path[64];
	snprintf(path, sizeof path, "%s/%s", pid, file);
	int fd = openat(proc_fd, path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return -1;
	ssize_t n = read(fd, buf, size - 1);
	close(fd);
	buf[n > 0 ? n : 0] = '\0';
	return n;
}

// The kernel name, without its newline; empty when the process is gone.
std::string_view comm_of(int proc_fd, const char* pid, char (&buf)[32])
{
	ssize_t n = read_proc(proc_fd, pid, "comm", buf, sizeof buf);
	std::string_view comm(buf, n > 0 ? static_cast<size_t>(n) : 0);
	if (comm.ends_with('\n'))
		comm.remove_suffix(1);
	return comm;
}

// argv[0] as the process was started (cmdline's first NUL-terminated word).
bool argv0_matches(int proc_fd, const char* pid, std::string_view name)
{
	char buf[4096];
	if (read_proc(proc_fd, pid, "cmdline", buf, sizeof buf) <= 0)
		return false;
	std::string_view argv0(buf);
	if (name.find('/') != std::string_view::npos)
		return argv0 == name;
	return argv0.substr(argv0.rfind('/') + 1) == name;
}

// The kernel name decides on its own unless it may have been cut to 15 characters or the name
// is a path; only then is the (much longer) command line read, for the base name of argv[0]
// or, for a path, argv[0] itself.
bool name_matches(int proc_fd, const char* pid, std::string_view name)
{
	char buf[32];
	std::string_view comm = comm_of(proc_fd, pid, buf);
	if (comm.empty())
		return false;
	if (comm == name || (name.size() > kCommMax && comm == name.substr(0, kCommMax)))
		return true;
	if (comm.size() < kCommMax && name.find('/') == std::string_view::npos)
		return false;
	return argv0_matches(proc_fd, pid, name);
}

// /proc/PID/stat: "pid (comm) S ..."; the name may itself hold ')' so the last one ends it.
// A process that is gone, or exited and not yet reaped, does not run.
bool alive(int proc_fd, const char* pid)
{
	char buf[512];
	if (read_proc(proc_fd, pid, "stat", buf, sizeof buf) <= 0)
		return false;
	const char* close_paren = strrchr(buf, ')');
	if (!close_paren || close_paren[1] != ' ' || !close_paren[2])
		return false;
	return close_paren[2] != 'Z' && close_paren[2] != 'X';
}

pid_t pid_of_entry(const char* d_name)
{
	char* end = nullptr;
	long v = strtol(d_name, &end, 10);
	return (*d_name && end && *end == '\0' && v > 0) ? static_cast<pid_t>(v) : 0;
}

// Calls found(pid) for each running process of that name, in pid order, until it returns
// false. The directory is read a little at a time: for every pid entry a read hands out, the
// kernel sets up a cached entry, which costs more than the read of a name, and a search that
// stops at the first match should not pay for the whole process table.
template <class Found> void each_process_named(std::string_view name, Found found)
{
	if (name.empty())
		return;
	unique_fd proc(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
	if (!proc)
		return;
	const int proc_fd = proc.get();
	pid_t self = getpid();
	alignas(struct dirent64) char buf[2048];
	ssize_t n;
	while ((n = getdents64(proc_fd, buf, sizeof buf)) > 0) {
		for (ssize_t off = 0; off < n;) {
			const auto* e = reinterpret_cast<const struct dirent64*>(buf + off);
			if (e->d_reclen == 0)
				break;
			off += e->d_reclen;
			pid_t pid = pid_of_entry(e->d_name);
			if (pid <= 0 || pid == self)
				continue;
			if (name_matches(proc_fd, e->d_name, name) && alive(proc_fd, e->d_name) &&
			    !found(pid))
				return;
		}
	}
}

} // namespace

std::vector<pid_t> pids_of(std::string_view name)
{
	std::vector<pid_t> out;
	each_process_named(name, [&](pid_t pid) {
		out.push_back(pid);
		return true;
	});
	return out;
}

// Existence only: the walk stops at the first match.
pid_t pidof(std::string_view name)
{
	pid_t first = -1;
	each_process_named(name, [&](pid_t pid) {
		first = pid;
		return false;
	});
	return first;
}

bool pid_matches(pid_t pid, std::string_view name)
{
	if (pid <= 0 || pid == getpid() || name.empty())
		return false;
	char dir[32];
	snprintf(dir, sizeof dir, "/proc/%d", static_cast<int>(pid));
	return name_matches(AT_FDCWD, dir, name) && alive(AT_FDCWD, dir);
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

pid_t daemon_pid(std::string_view text, std::string_view comm)
{
	if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string_view::npos)
		return -1;
	std::string pid(text);
	char buf[32];
	if (std::atol(pid.c_str()) <= 1 || comm_of(AT_FDCWD, ("/proc/" + pid).c_str(), buf) != comm)
		return -1;
	return static_cast<pid_t>(std::atol(pid.c_str()));
}

pid_t parent_pid(pid_t pid)
{
	char stat[512];
	std::string dir = "/proc/" + std::to_string(pid);
	if (read_proc(AT_FDCWD, dir.c_str(), "stat", stat, sizeof stat) <= 0)
		return -1;
	const char* close_paren = strrchr(stat, ')');
	if (!close_paren)
		return -1;
	// ") S PPID ...": the state, then the parent.
	const char* p = close_paren + 1;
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
