// cli/process_check.cpp: restarts the daemons that died, through the dispatcher's start decision.
#include "cli/process_check.h"

#include "platform/system/exec.h"

int check_processes(std::span<const service_entry> table)
{
	int status = 0;
	for (const auto& row : table)
		if (row.proc && row.start && eval_argv({service_program(), row.name, "start"}) != 0)
			status = 1;
	return status;
}
