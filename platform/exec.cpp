// platform/exec.cpp: the one place that starts programs.
//
// Children are started with posix_spawn (no copy of our address space), signals reset to their
// defaults. A time limit puts the child in its own process group so that the whole group is
// killed when it runs out, shell lines included.
#include "platform/exec.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>

#include "platform/effects.h"
#include "platform/log.h"
#include "platform/text.h"

extern char** environ;

namespace {

// When a command reaches beyond the sandbox's namespaces.
enum class When {
	Always,
	DeviceArg, // an argument names a device under /dev
	SetClock,  // with -s
};

struct HostProgram {
	std::string_view name;
	When when;
};

constexpr HostProgram kHostPrograms[] = {
        {"insmod", When::Always},    {"rmmod", When::Always},       {"modprobe", When::Always},
        {"mtd", When::Always},       {"flash_erase", When::Always}, {"flashcp", When::Always},
        {"nandwrite", When::Always}, {"hwclock", When::Always},     {"ledtool", When::Always},
        {"setmac", When::Always},    {"mstpd", When::Always},       {"mstpctl", When::Always},
        {"reboot", When::Always},
        {"halt", When::Always},      {"poweroff", When::Always},    {"convertnvram", When::Always},
        {"erase", When::Always},     {"mknod", When::Always},       {"mount", When::DeviceArg},
        {"umount", When::DeviceArg}, {"tar", When::DeviceArg},      {"dd", When::DeviceArg},
        {"date", When::SetClock},
};

std::string_view base_name(std::string_view path)
{
	size_t slash = path.rfind('/');
	return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool names_device(std::string_view arg)
{
	return arg.starts_with("/dev/") || arg.find("=/dev/") != std::string_view::npos;
}

bool host_program(const std::vector<std::string_view>& argv)
{
	if (argv.empty())
		return false;
	std::string_view prog = base_name(argv[0]);
	for (const auto& h : kHostPrograms) {
		if (h.name != prog)
			continue;
		for (size_t i = 1; i < argv.size(); i++) {
			if (h.when == When::DeviceArg && names_device(argv[i]))
				return true;
			if (h.when == When::SetClock && argv[i] == "-s")
				return true;
		}
		return h.when == When::Always;
	}
	return false;
}

// Global tunables and device attributes; /proc/sys/net belongs to the network namespace.
bool host_path(std::string_view path)
{
	if (path.starts_with("/proc/sys/"))
		return !path.starts_with("/proc/sys/net/");
	return path.starts_with("/sys/") || path.starts_with("/dev/mtd");
}

constexpr std::string_view kCommandBreaks = ";&|()\n`";

std::string_view unquote(std::string_view w)
{
	while (!w.empty() && (w.front() == '\'' || w.front() == '"'))
		w.remove_prefix(1);
	while (!w.empty() && (w.back() == '\'' || w.back() == '"'))
		w.remove_suffix(1);
	return w;
}

// The first word of each command of the line (assignments skipped) and every redirection
// target. A rough reading of the shell's grammar that errs towards Host.
bool host_shell_line(std::string_view line)
{
	size_t pos = 0;
	while (pos <= line.size()) {
		size_t end = line.find_first_of(kCommandBreaks, pos);
		if (end == std::string_view::npos)
			end = line.size();
		std::vector<std::string> ws = words(line.substr(pos, end - pos));
		std::vector<std::string_view> cmd;
		bool in_args = false;
		for (size_t i = 0; i < ws.size(); i++) {
			std::string_view w = ws[i];
			size_t gt = w.find('>');
			if (gt != std::string_view::npos) {
				std::string_view target = w.substr(gt + 1);
				while (!target.empty() && (target.front() == '>' || target.front() == '|'))
					target.remove_prefix(1);
				if (target.empty() && i + 1 < ws.size())
					target = ws[++i];
				if (host_path(unquote(target)))
					return true;
				continue;
			}
			if (!in_args && w.find('=') != std::string_view::npos &&
			    w.find('/') == std::string_view::npos)
				continue;
			in_args = true;
			cmd.push_back(unquote(w));
		}
		if (host_program(cmd))
			return true;
		pos = end + 1;
	}
	return false;
}

Effect command_effect(const Argv& argv)
{
	if (argv.size() >= 3 && base_name(argv[0]) == "sh" && argv[1] == "-c")
		return host_shell_line(argv[2]) ? Effect::Host : Effect::Local;
	std::vector<std::string_view> v(argv.begin(), argv.end());
	return host_program(v) ? Effect::Host : Effect::Local;
}

// No-wait children are reaped as soon as they are seen to have exited, so a daemon's
// parent that backgrounded it does not stay behind under its name.
pid_t g_unwaited[32];

void remember_unwaited(pid_t pid)
{
	for (auto& p : g_unwaited)
		if (p == 0) {
			p = pid;
			return;
		}
}

void reap_unwaited()
{
	for (auto& p : g_unwaited)
		if (p > 0) {
			pid_t r = waitpid(p, nullptr, WNOHANG);
			if (r == p || (r < 0 && errno == ECHILD))
				p = 0;
		}
}

int status_of(int st)
{
	if (WIFEXITED(st))
		return WEXITSTATUS(st);
	if (WIFSIGNALED(st))
		return 128 + WTERMSIG(st);
	return -1;
}

int wait_child(pid_t pid)
{
	int st = 0;
	while (waitpid(pid, &st, 0) < 0)
		if (errno != EINTR)
			return -1;
	return status_of(st);
}

long now_ms()
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// Waits at most `seconds`, then kills the child's process group and collects it.
int wait_child_limited(pid_t pid, int seconds)
{
	int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
	long deadline = now_ms() + seconds * 1000L;
	int st = 0;
	while (true) {
		pid_t r = waitpid(pid, &st, WNOHANG);
		if (r == pid)
			break;
		if (r < 0 && errno != EINTR) {
			st = -1;
			break;
		}
		long left = deadline - now_ms();
		if (left <= 0) {
			kill(-pid, SIGKILL);
			kill(pid, SIGKILL);
			if (pidfd >= 0)
				close(pidfd);
			return wait_child(pid);
		}
		if (pidfd >= 0) {
			struct pollfd p = {pidfd, POLLIN, 0};
			poll(&p, 1, static_cast<int>(left));
		} else {
			usleep(10000);
		}
	}
	if (pidfd >= 0)
		close(pidfd);
	return st < 0 ? -1 : status_of(st);
}

struct SpawnSetup {
	posix_spawn_file_actions_t actions;
	posix_spawnattr_t attr;

	SpawnSetup(const char* out, bool own_group)
	{
		posix_spawn_file_actions_init(&actions);
		posix_spawnattr_init(&attr);
		if (out) {
			posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out,
			                                 O_WRONLY | O_CREAT | O_TRUNC, 0644);
			posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
		}
		sigset_t all, none;
		sigfillset(&all);
		sigemptyset(&none);
		posix_spawnattr_setsigdefault(&attr, &all);
		posix_spawnattr_setsigmask(&attr, &none);
		short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
		if (own_group) {
			flags |= POSIX_SPAWN_SETPGROUP;
			posix_spawnattr_setpgroup(&attr, 0);
		}
		posix_spawnattr_setflags(&attr, flags);
	}
	~SpawnSetup()
	{
		posix_spawn_file_actions_destroy(&actions);
		posix_spawnattr_destroy(&attr);
	}
	SpawnSetup(const SpawnSetup&) = delete;
	SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// The NULL-terminated vector exec wants; it points into argv.
std::vector<char*> c_argv(const Argv& argv)
{
	std::vector<char*> out;
	for (const auto& a : argv)
		out.push_back(const_cast<char*>(a.c_str()));
	out.push_back(nullptr);
	return out;
}

// Runs `file` with argv (argv[0] is what the program sees and what is recorded).
int run(const char* file, const Argv& argv, const char* out, int seconds, pid_t* pid)
{
	if (pid)
		*pid = 0;
	if (argv.empty())
		return -1;
	if (!perform(command_effect(argv), record_line(argv)))
		return 0;
	reap_unwaited();
	std::vector<char*> cargv = c_argv(argv);
	SpawnSetup setup(out, seconds > 0 && !pid);
	pid_t child = 0;
	if (posix_spawnp(&child, file, &setup.actions, &setup.attr, cargv.data(), environ) != 0)
		return -1;
	if (pid) {
		*pid = child;
		remember_unwaited(child);
		return 0;
	}
	return seconds > 0 ? wait_child_limited(child, seconds) : wait_child(child);
}

} // namespace

int _evalpid(const Argv& argv, const char* out, int seconds, pid_t* pid)
{
	return run(argv.empty() ? "" : argv[0].c_str(), argv, out, seconds, pid);
}

int _log_evalpid(const Argv& argv, const char* out, int seconds, pid_t* pid)
{
	kr_loginfo("service", "%s", record_line(argv).c_str());
	return _evalpid(argv, out, seconds, pid);
}

int eval_argv(const Argv& argv) { return _evalpid(argv, nullptr, 0, nullptr); }
int eval_argv_silence(const Argv& argv) { return _evalpid(argv, "/dev/null", 0, nullptr); }
int log_eval_argv(const Argv& argv) { return _log_evalpid(argv, nullptr, 0, nullptr); }

int kr_system(const std::string& cmdline)
{
	return run("/bin/sh", {"sh", "-c", cmdline}, nullptr, 0, nullptr);
}

int sysprintf(const char* fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	std::string line = vstrprintf(fmt, ap);
	va_end(ap);
	return kr_system(line);
}

int exec_replace(const Argv& argv)
{
	if (argv.empty())
		return -1;
	if (!perform(command_effect(argv), record_line(argv)))
		return 0;
	std::vector<char*> cargv = c_argv(argv);
	execvp(cargv[0], cargv.data());
	return -1;
}
