// platform/system/proc.h: processes by name and by pid.
//
// A process matches a name when its kernel name (/proc/PID/comm, at most 15 characters) is the
// name or the name's first 15 characters; when the kernel name has all 15 characters (it may
// have been cut), the base name of its argv[0] counts too. A name holding a '/' is a path and
// matches the process whose argv[0] is that path. The calling process and processes that
// exited (not yet reaped) never match.
//
// Implemented in platform/system/proc.cpp; process_runs in platform/system/proc_hint.cpp.
#pragma once

#include <sys/types.h>

#include <string_view>
#include <vector>

pid_t pidof(std::string_view name);                // the lowest pid, or -1 when none runs
std::vector<pid_t> pids_of(std::string_view name); // all of them
// Whether `pid` is a running process (not the caller, not exited) that matches `name` as above.
bool pid_matches(pid_t pid, std::string_view name);
// Whether a process of that name runs: pidof(name) != -1, but the pid the last look found
// (kept in a file of root's own directory /var/run/service) is tried first, so that a daemon
// late in pid order costs one check instead of a walk past every process before it. The pid
// read there counts only when pid_matches says so; else /proc is walked and the file renewed.
bool process_runs(std::string_view name);
int killall(std::string_view name, int sig); // 0 when at least one was signalled, else -1
int kill_pid(pid_t pid, int sig);            // 0 on success
// Waits at most `ms` milliseconds for a process signalled with kill_pid to end; true when it
// has ended (an exit not yet reaped counts). Where kill_pid only records, nothing was sent: true
// at once. Implemented in platform/system/proc_wait.cpp, like wait_named_gone.
bool wait_pid_gone(pid_t pid, int ms);
// Waits at most `ms` milliseconds until no process of that name runs (as pidof sees it); true
// when none is left. A process of that name that starts meanwhile is waited for too.
bool wait_named_gone(std::string_view name, int ms);

// The pid written as `text` (a pid file, a setting), only when it is a decimal number above 1
// whose process has the kernel name `comm`: never 0, -1 or 1 (our group, every process, init),
// never another program that took over a stale pid. -1 otherwise.
pid_t daemon_pid(std::string_view text, std::string_view comm);

// The parent of a process (from /proc/PID/stat), or -1 when it cannot be read.
pid_t parent_pid(pid_t pid);
// True when `pid` is the calling process's parent, grandparent, ... (not the process itself).
bool is_ancestor(pid_t pid);
