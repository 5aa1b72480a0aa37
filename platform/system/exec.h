// platform/system/exec.h: running programs, the only place that forks and execs.
//
// Programs that reach the host (module tools, flash tools, clock, LEDs) are Effect::Host,
// everything else Effect::Local; effects.cpp decides (platform/system/effects.h). In record mode a
// command is not run: its line is recorded and it returns the status SERVICE_RECORD_FAIL
// scripts for it (0 when none).
//
// Implemented in platform/system/exec.cpp.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

using Argv = std::vector<std::string>;

// Runs argv and waits: the exit status (0 = success), -1 when it could not be started,
// 128+N when killed by signal N. In record mode: records the line and returns the scripted
// status (0 unless SERVICE_RECORD_FAIL names the line).
int eval_argv(const Argv& argv);
// The controller's own program, for running a service by name: $SERVICE_BIN, else /sbin/service.
const char* service_program();
int eval_argv_silence(const Argv& argv); // output to /dev/null
int log_eval_argv(const Argv& argv);     // the command line logged (kr_loginfo) first

// True when running argv starts the program in the current mode; false when its line is only
// recorded (record mode; a host program in the sandbox), so nothing it would do happens.
bool runs_for_real(const Argv& argv);

// eval_va("insmod", "ip_vs") and the like: the words of one command line.
template <class... A> int eval_va(const A&... a) { return eval_argv(Argv{std::string(a)...}); }
template <class... A> int eval_va_silence(const A&... a)
{
	return eval_argv_silence(Argv{std::string(a)...});
}
template <class... A> int log_eval_va(const A&... a) { return log_eval_argv(Argv{std::string(a)...}); }

// Runs the program open at `fd` (a file checked on that descriptor, see open_own_file), not
// whatever its path names by the time it starts; argv[0] is the name it is recorded and
// seen under. Waits; the result as eval_argv's.
int eval_fd(int fd, const Argv& argv);

// argv; output file for stdout and stderr (nullptr: inherited); time limit in seconds after
// which the child is killed (0: none); with a pid pointer the call does not wait and stores the
// child's pid there (0 returned), otherwise it returns the exit status as eval_argv does.
int _evalpid(const Argv& argv, const char* out, int seconds, pid_t* pid);
int _log_evalpid(const Argv& argv, const char* out, int seconds, pid_t* pid);

// Runs argv and waits, its stdout and stderr collected into *output: the exit status as
// eval_argv gives it. In record mode: records the line; status and output are the scripted ones.
int eval_capture(const Argv& argv, std::string* output);

// Runs argv and waits with `input` as its standard input (an in-memory file, nothing under /tmp);
// stdout and stderr collected into *output when it is given. The exit status as eval_argv gives
// it. In record mode: records the line (not the input); status and output are the scripted ones.
int eval_input(const Argv& argv, std::string_view input, std::string* output = nullptr);

// A command line through /bin/sh -c, for lines that need a shell (redirection, pipes, '&').
// Every value interpolated into such a line must pass through shell_quote (platform/system/text.h).
int sysprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int kr_system(const std::string& cmdline);

// first | second, neither waited for: first's output and errors go through a pipe into
// second's input. Recorded as "FIRST 2>&1 | SECOND".
int eval_piped(const Argv& first, const Argv& second);

// Makes the calling program a daemon of its own: the caller's parent gets its exit (status 0)
// at once and the process goes on in a new session, its standard input and output on /dev/null.
// 0 in the detached process, -1 on failure.
int detach_from_caller();

// Replaces the process image (boot-environment shims); returns only on failure.
int exec_replace(const Argv& argv);
