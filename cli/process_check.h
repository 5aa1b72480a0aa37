// cli/process_check.h: the process check that cron runs every two minutes (/sbin/check_ps, a
// link to the service program).
//
// Implemented in cli/process_check.cpp.
#pragma once

#include <span>

#include "core/dispatcher.h"

// Starts, through the dispatcher, every service of the table that names its process: each call
// starts its service only when its settings changed or its process is gone, so a daemon that
// died comes back and one that runs is left alone. Each is a call of its own (its own lock and
// exit status). 0 when every call succeeded, 1 otherwise.
int check_processes(std::span<const service_entry> table);
