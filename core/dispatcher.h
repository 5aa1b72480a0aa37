// core/dispatcher.h: the service table's row type and the dispatcher that runs a row's operation.
//
// Implemented in core/dispatcher.cpp.
#pragma once

#include <cstddef>
#include <span>

using op_fn = int (*)();
using main_fn = int (*)(int argc, char** argv);
using text_fn = const char* (*)();

// One row of the service table, written with named fields. Any operation may be null; a row
// with deps or proc always has start and stop.
struct service_entry {
	const char* name = nullptr;
	op_fn start = nullptr;
	text_fn deps = nullptr;
	text_fn proc = nullptr;
	op_fn stop = nullptr;
	main_fn main = nullptr;
	op_fn restart = nullptr;
};

// The controller's 161 services, in the order of the usage listing.
extern const std::span<const service_entry> service_table;

// The dispatcher: `argv[0] <name> start|stop|restart|main args... [-f]`. Returns the process
// exit status: 0 after a start/stop/restart ran, main's own result, -1 for the usage listing
// and every failure. The table is a parameter so tests can dispatch into a table of their own.
int dispatch(std::span<const service_entry> table, int argc, char** argv);

// Prints the usage listing of a table to stdout.
void print_usage(std::span<const service_entry> table, const char* argv0);

// The process-wide force flag ("-f" as the fourth word); only the dispatcher reads it.
bool force_flag();
