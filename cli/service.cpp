// cli/service.cpp: `service <servicename> start|stop|restart|main args... [-f]`.
#include <sys/stat.h>

#include <cstdio>

#include "core/dispatcher.h"

int main(int argc, char** argv)
{
	// Files the controller creates are never group- or world-writable unless it says so.
	umask(022);
	int status = dispatch(service_table, argc, argv);
	std::fflush(stdout);
	return status;
}
