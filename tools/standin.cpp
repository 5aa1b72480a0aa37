// standin: takes the place of a daemon the sandbox host does not have.
//
// Installed as a symlink under the daemon's name, it appends "<name> <args...>" to the log
// ($STANDIN_LOG, default /tmp/.sandbox/standins.log), then detaches the way a real daemon does
// (the parent exits 0 at once, the child starts a new session) and stays running under that
// name until SIGTERM or SIGINT, when it exits 0. SIGHUP, SIGUSR1 and SIGUSR2 (reload requests)
// are survived. A daemon named in $STANDIN_IGNORE_TERM (blank-separated) or with a file
// /tmp/.sandbox/ignore_term.<name> ignores SIGTERM and SIGINT too, so only SIGKILL ends it.
//
// Called as "sandbox-init" it is instead the init of one of the sandbox's PID namespaces: it
// reaps every child it inherits and ignores every signal (only SIGKILL from outside ends it).
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/system/text.h"

namespace {

[[noreturn]] void run_init()
{
	sigset_t all;
	sigfillset(&all);
	sigprocmask(SIG_BLOCK, &all, nullptr);
	for (;;) {
		while (waitpid(-1, nullptr, WNOHANG) > 0) {
		}
		int sig = 0;
		sigwait(&all, &sig);
	}
}

bool ignores_term(std::string_view name)
{
	const char* env = getenv("STANDIN_IGNORE_TERM");
	if (env && has_word(env, name))
		return true;
	std::string marker = "/tmp/.sandbox/ignore_term." + std::string(name);
	return access(marker.c_str(), F_OK) == 0;
}

// One write() per line, so concurrent starts never interleave.
void log_start(std::string_view name, int argc, char** argv)
{
	std::string line(name);
	for (int i = 1; i < argc; ++i) {
		line += ' ';
		line += argv[i];
	}
	line += '\n';
	const char* path = getenv("STANDIN_LOG");
	if (!path || !*path)
		path = "/tmp/.sandbox/standins.log";
	int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
	if (fd < 0)
		return;
	ssize_t n = write(fd, line.data(), line.size());
	(void)n;
	close(fd);
}

void on_term(int) { _exit(0); }

// Daemons do not hold their caller's pipes open: a caller reading our output must see EOF.
void detach_stdio()
{
	int fd = open("/dev/null", O_RDWR);
	if (fd < 0)
		return;
	for (int i = 0; i < 3; ++i)
		dup2(fd, i);
	if (fd > 2)
		close(fd);
}

} // namespace

int main(int argc, char** argv)
{
	std::string_view name = base_name(argc > 0 ? argv[0] : "standin");
	if (name == "sandbox-init")
		run_init();

	log_start(name, argc, argv);
	bool stubborn = ignores_term(name);

	// Before the fork, so the daemon has them from its first instant: the caller returns as soon
	// as the parent exits and may signal the daemon at once.
	struct sigaction sa {};
	sigemptyset(&sa.sa_mask);
	sa.sa_handler = stubborn ? SIG_IGN : on_term;
	sigaction(SIGTERM, &sa, nullptr);
	sigaction(SIGINT, &sa, nullptr);
	sa.sa_handler = SIG_IGN;
	for (int sig : {SIGHUP, SIGUSR1, SIGUSR2, SIGPIPE})
		sigaction(sig, &sa, nullptr);

	pid_t pid = fork();
	if (pid < 0)
		return 1;
	if (pid > 0)
		return 0;
	setsid();
	if (chdir("/") != 0) {
	}
	detach_stdio();
	for (;;)
		pause();
}
