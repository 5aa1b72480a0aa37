// platform/proc.h: processes by name and by pid.
//
// A process's names are its kernel name (/proc/PID/comm, at most 15 characters) and the base
// name of its argv[0]; either matching counts. The calling process never matches.
#pragma once

#include <sys/types.h>

#include <string_view>
#include <vector>

pid_t pidof(std::string_view name);                // a pid, or -1 when none runs
std::vector<pid_t> pids_of(std::string_view name); // all of them
int killall(std::string_view name, int sig);       // 0 when at least one was signalled, else -1
int kill_pid(pid_t pid, int sig);                  // 0 on success
