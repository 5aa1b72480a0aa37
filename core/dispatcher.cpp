// core/dispatcher.cpp: the controller's entry point. Finds the named service in the table and
// runs exactly one of its operations; a start runs only when the service's settings changed,
// its process is gone, or the caller forces it.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/dispatcher.h"
#include "platform/router/board.h"
#include "platform/system/airbag.h"
#include "platform/system/log.h"
#include "platform/store/nvram.h"
#include "platform/system/proc.h"
#include "platform/system/service_lock.h"
#include "platform/system/text.h"

namespace {

bool g_force = false;
char** g_main_argv = nullptr;

const service_entry* find_service(std::span<const service_entry> table, const char* name)
{
	for (const auto& row : table)
		if (std::strcmp(row.name, name) == 0)
			return &row;
	return nullptr;
}

// The tag text of a listing line: the operations the row offers.
std::string tags_of(const service_entry& row)
{
	std::string tags;
	if (row.start)
		tags += "[start] ";
	if (row.stop)
		tags += "[stop] ";
	if (row.restart)
		tags += "[restart] (native) ";
	else if (row.start && row.stop)
		tags += "[restart] (emulated) ";
	return tags;
}

// Names are padded with tabs so the tags line up for names of up to 23 characters.
void print_line(const char* name, const std::string& tags)
{
	size_t len = std::strlen(name);
	const char* fmt = len > 15 ? "\t%s\t%s\n" : len >= 8 ? "\t%s\t\t%s\n" : "\t%s\t\t\t%s\n";
	std::printf(fmt, name, tags.c_str());
}

// Start, then record the dependency values as they stand after the start.
int start_and_record(const service_entry& row, const char* list)
{
	int result = row.start();
	if (list)
		nvram_states(list);
	return result;
}

int start_decision(const service_entry& row)
{
	kr_debug(2, "call start for %s\n", row.name);
	if (!row.deps)
		return row.start();
	const char* list = row.deps();
	kr_debug(2, "%s_deps exists, check nvram params %s\n", row.name, list);
	if (nvram_states(list))
		return start_and_record(row, list);
	if (row.proc) {
		kr_debug(2, "%s_proc exists, check process\n", row.name);
		if (!process_runs(row.proc())) {
			kr_debug(2, "process died or is not existing, trigger restart\n");
			return start_and_record(row, list);
		}
	}
	if (g_force)
		return start_and_record(row, list);
	return 0;
}

// The exit status of an operation: 1 when it reported a failure (-1), so the caller hears it.
int op_status(int result) { return result < 0 ? 1 : 0; }

// The main routine's vector: the service name, then every word after the method.
int call_main(const service_entry& row, int argc, char** argv)
{
	kr_debug(2, "call main for %s\n", row.name);
	auto** args = static_cast<char**>(kr_malloc(sizeof(char*) * (argc + 1)));
	g_main_argv = args; // kept for the life of the process: routines may hold on to it
	int n = 0;
	args[n++] = argv[1];
	for (int i = 3; i < argc; i++)
		args[n++] = argv[i];
	args[n] = nullptr;
	int status = row.main(argc - 2, args);
	// A routine that reported a failure on its way (a daemon it restarts did not start) has failed.
	return status == 0 && kr_failed() ? 1 : status;
}

// A method the row lacks is told to the caller, as an unknown service is.
int no_such_method(const service_entry& row, const char* method)
{
	kr_debug(2, "function %s_%s not found\n", method, row.name);
	if (!kr_debug_enabled()) // the trace line went to standard error already
		std::fprintf(stderr, "function %s_%s not found\n", method, row.name);
	return -1;
}

// start, stop and restart run their operation under the service's lock. The exit status is 1
// when the operation failed (-1) or reported a failure on its way (kr_logfailure).
int run_locked(const service_entry& row, const char* method)
{
	ServiceLock lock(row.name);
	int result = 0;
	if (!std::strcmp(method, "start")) {
		result = start_decision(row);
	} else if (!std::strcmp(method, "stop")) {
		kr_debug(2, "call stop for %s\n", row.name);
		result = row.stop();
	} else {
		kr_debug(2, "call restart for %s\n", row.name);
		if (row.restart) {
			result = row.restart();
		} else {
			row.stop();
			result = row.start();
		}
	}
	return op_status(result) != 0 || kr_failed() ? 1 : 0;
}

int run_method(const service_entry& row, const char* method, int argc, char** argv)
{
	if (!std::strcmp(method, "main") && row.main)
		return call_main(row, argc, argv);
	bool start = !std::strcmp(method, "start") && row.start;
	bool stop = !std::strcmp(method, "stop") && row.stop;
	bool restart = !std::strcmp(method, "restart") && (row.restart || (row.start && row.stop));
	if (!start && !stop && !restart)
		return no_such_method(row, method);
	// Calls of one service run one after the other; a restart is one locked call.
	return run_locked(row, method);
}

} // namespace

bool force_flag() { return g_force; }

void print_usage(std::span<const service_entry> table, const char* argv0)
{
	std::printf("%s servicename start|stop|restart|main args... [-f]\n", argv0);
	std::printf("options:\n");
	std::printf("-f : force start of service, no matter if neccessary\n");
	std::printf("List of services:\n");
	for (const auto& row : table)
		if (row.start || row.stop)
			print_line(row.name, tags_of(row));
	std::printf("\nList of main routines:\n");
	for (const auto& row : table)
		if (row.main)
			print_line(row.name, "[main]");
}

int dispatch(std::span<const service_entry> table, int argc, char** argv)
{
	airbag_init();
	if (argc <= 2) {
		// A program may be started with no argv[0] at all.
		print_usage(table, argc > 0 && argv[0] ? argv[0] : "service");
		return -1;
	}
	kr_debug(2, "call service for %s\n", argv[1]);
	if (argc >= 4 && !std::strcmp(argv[3], "-f"))
		g_force = true;
	airbag_setpostinfo(argv[1]);
	const service_entry* row = find_service(table, argv[1]);
	if (!row) {
		kr_debug(2, "function %s_%s not found\n", argv[2], argv[1]);
		std::fprintf(stderr, "method %s not found\n", argv[1]);
		return -1;
	}
	// Schedules, log times and the daemons started here all follow the router's time zone.
	apply_timezone();
	return run_method(*row, argv[2], argc, argv);
}
