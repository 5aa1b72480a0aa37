// platform/system/exec.cpp: the one place that starts programs.
//
// Children are started with posix_spawn (no copy of our address space), signals reset to their
// defaults. A time limit puts the child in its own process group so that the whole group is
// killed when it runs out, shell lines included.
#include "platform/system/exec.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/net/netfilter.h"
#include "platform/system/clock.h"
#include "platform/system/effects.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/system/text.h"

extern char** environ;

namespace {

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

// Waits at most `seconds`, then kills the child's process group and collects it.
int wait_child_limited(pid_t pid, int seconds)
{
	unique_fd pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
	long deadline = monotonic_ms() + seconds * 1000L;
	int st = 0;
	while (true) {
		pid_t r = waitpid(pid, &st, WNOHANG);
		if (r == pid)
			break;
		if (r < 0 && errno != EINTR) {
			st = -1;
			break;
		}
		long left = deadline - monotonic_ms();
		if (left <= 0) {
			kill(-pid, SIGKILL);
			kill(pid, SIGKILL);
			return wait_child(pid);
		}
		if (pidfd) {
			struct pollfd p = {pidfd.get(), POLLIN, 0};
			poll(&p, 1, static_cast<int>(left));
		} else {
			usleep(10000);
		}
	}
	return st < 0 ? -1 : status_of(st);
}

struct SpawnSetup {
	posix_spawn_file_actions_t actions;
	posix_spawnattr_t attr;

	// keep_fd: a close-on-exec descriptor the child alone gets (dup2 onto itself clears
	// the flag in the child). out_fd: the child's stdout and stderr, in place of `out`.
	// in_fd: the child's stdin.
	SpawnSetup(const char* out, bool own_group, int keep_fd = -1, int out_fd = -1, int in_fd = -1)
	{
		posix_spawn_file_actions_init(&actions);
		posix_spawnattr_init(&attr);
		if (in_fd >= 0)
			posix_spawn_file_actions_adddup2(&actions, in_fd, STDIN_FILENO);
		if (out_fd >= 0) {
			posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
			posix_spawn_file_actions_adddup2(&actions, out_fd, STDERR_FILENO);
		} else if (out) {
			posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out,
			                                 O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
			posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
		}
		if (keep_fd >= 0)
			posix_spawn_file_actions_adddup2(&actions, keep_fd, keep_fd);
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

// A recorded command: its scripted output goes where the child's output would, and the status
// scripted for it is the exit status.
int scripted_run(const std::string& line, const char* out)
{
	ScriptedResult r = scripted_result(line);
	if (r.output.empty())
		return r.status;
	if (!out) {
		fputs(r.output.c_str(), stdout);
		fflush(stdout);
		return r.status;
	}
	write_file_mode(out, r.output, 0644);
	return r.status;
}

// A command only recorded: its line, and the status and output scripted for it.
int recorded_run(const std::string& line, std::string* output)
{
	record_action(line);
	ScriptedResult r = scripted_result(line);
	if (output)
		*output = r.output;
	return r.status;
}

// Runs `file` with argv (argv[0] is what the program sees and what is recorded); stdout and
// stderr go to the file `out` or, with out_fd set, to that descriptor.
int run(const char* file, const Argv& argv, const char* out, int seconds, pid_t* pid, int keep_fd = -1,
        int out_fd = -1, int in_fd = -1)
{
	if (pid)
		*pid = 0;
	if (argv.empty())
		return -1;
	std::string line = record_line(argv);
	if (!effect_performed(command_effect(argv))) {
		record_action(line);
		return pid ? 0 : scripted_run(line, out);
	}
	reap_unwaited();
	// The iptables family runs on one back-end whatever name the caller used.
	Argv backend_argv;
	if (file == argv[0]) {
		std::string prog = iptables_backend_program(argv[0]);
		if (prog != argv[0]) {
			backend_argv = argv;
			backend_argv[0] = prog;
			file = backend_argv[0].c_str();
		}
	}
	std::vector<char*> cargv = c_argv(backend_argv.empty() ? argv : backend_argv);
	// The output of a command waited for goes through the file writer: a fresh file that takes
	// the path once the command is done, never a file or link someone left at the path.
	FilePtr out_file;
	if (out && !pid) {
		out_file = open_private(out, 0644);
		if (!out_file)
			return -1;
		out_fd = fileno(out_file.get());
		out = nullptr;
	}
	SpawnSetup setup(out, seconds > 0 && !pid, keep_fd, out_fd, in_fd);
	pid_t child = 0;
	if (posix_spawnp(&child, file, &setup.actions, &setup.attr, cargv.data(), environ) != 0)
		return -1;
	if (pid) {
		*pid = child;
		remember_unwaited(child);
		return 0;
	}
	int status = seconds > 0 ? wait_child_limited(child, seconds) : wait_child(child);
	if (out_file)
		close_file(std::move(out_file));
	return status;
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

bool runs_for_real(const Argv& argv) { return effect_performed(command_effect(argv)); }

int eval_argv(const Argv& argv) { return _evalpid(argv, nullptr, 0, nullptr); }
int eval_argv_silence(const Argv& argv) { return _evalpid(argv, "/dev/null", 0, nullptr); }
int log_eval_argv(const Argv& argv) { return _log_evalpid(argv, nullptr, 0, nullptr); }

int eval_fd(int fd, const Argv& argv)
{
	if (fd < 0)
		return -1;
	std::string file = strprintf("/proc/self/fd/%d", fd);
	return run(file.c_str(), argv, nullptr, 0, nullptr, fd);
}

int eval_capture(const Argv& argv, std::string* output)
{
	output->clear();
	if (argv.empty())
		return -1;
	if (!effect_performed(command_effect(argv)))
		return recorded_run(record_line(argv), output);
	int fds[2];
	if (pipe2(fds, O_CLOEXEC) != 0)
		return -1;
	unique_fd from(fds[0]), to(fds[1]);
	pid_t pid = 0;
	int started = run(argv[0].c_str(), argv, nullptr, 0, &pid, -1, to.get());
	to.reset(); // the child holds the only writer: its end is our end-of-file
	if (started != 0 || pid == 0)
		return started;
	read_all(from.get(), output);
	from.reset();
	for (auto& p : g_unwaited)
		if (p == pid)
			p = 0;
	return wait_child(pid);
}

namespace {

// Spawns argv without waiting, with `from` as its descriptor `to` (and also as 2 when `to` is 1).
pid_t spawn_with(const Argv& argv, int from, int to)
{
	SpawnSetup setup(nullptr, false);
	posix_spawn_file_actions_adddup2(&setup.actions, from, to);
	if (to == STDOUT_FILENO)
		posix_spawn_file_actions_adddup2(&setup.actions, from, STDERR_FILENO);
	std::vector<char*> cargv = c_argv(argv);
	pid_t child = 0;
	if (posix_spawnp(&child, cargv[0], &setup.actions, &setup.attr, cargv.data(), environ) != 0)
		return -1;
	remember_unwaited(child);
	return child;
}

// An anonymous in-memory file holding `text`, positioned at its start; none on failure.
unique_fd memory_file(const char* name, std::string_view text)
{
	unique_fd fd(memfd_create(name, MFD_CLOEXEC));
	if (fd && (!write_all(fd.get(), text) || lseek(fd.get(), 0, SEEK_SET) != 0))
		fd.reset();
	return fd;
}

} // namespace

int eval_piped(const Argv& first, const Argv& second)
{
	if (first.empty() || second.empty())
		return -1;
	std::string line = record_line(first) + " 2>&1 | " + record_line(second);
	if (!effect_performed(command_effect(first)) || !effect_performed(command_effect(second))) {
		record_action(line);
		return 0;
	}
	reap_unwaited();
	int fds[2];
	if (pipe2(fds, O_CLOEXEC) != 0)
		return -1;
	unique_fd from(fds[0]), to(fds[1]);
	pid_t reader = spawn_with(second, from.get(), STDIN_FILENO);
	pid_t writer = reader > 0 ? spawn_with(first, to.get(), STDOUT_FILENO) : -1;
	return writer > 0 ? 0 : -1;
}

int eval_input(const Argv& argv, std::string_view input, std::string* output)
{
	if (output)
		output->clear();
	if (argv.empty())
		return -1;
	if (!effect_performed(command_effect(argv)))
		return recorded_run(record_line(argv), output);
	unique_fd in = memory_file("input", input);
	unique_fd out = memory_file("output", "");
	if (!in || !out)
		return -1;
	int status = run(argv[0].c_str(), argv, nullptr, 0, nullptr, -1, out.get(), in.get());
	if (output && lseek(out.get(), 0, SEEK_SET) == 0)
		read_all(out.get(), output);
	return status;
}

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

int detach_from_caller()
{
	pid_t child = fork();
	if (child < 0)
		return -1;
	if (child > 0)
		_exit(0);
	setsid();
	// A daemon holds none of its caller's terminal or pipes: whoever reads the caller's output
	// sees its end when the caller exits.
	int null = open("/dev/null", O_RDWR | O_CLOEXEC);
	if (null >= 0) {
		for (int fd = 0; fd <= 2; fd++)
			dup2(null, fd);
		if (null > 2)
			close(null);
	}
	return 0;
}

int exec_replace(const Argv& argv)
{
	if (argv.empty())
		return -1;
	if (auto status = recorded(command_effect(argv), record_line(argv)))
		return *status;
	std::vector<char*> cargv = c_argv(argv);
	execvp(cargv[0], cargv.data());
	return -1;
}

const char* service_program()
{
	const char* p = std::getenv("SERVICE_BIN");
	return p && *p ? p : "/sbin/service";
}
