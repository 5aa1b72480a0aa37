// platform/system/disk_space.cpp: free space of a file system.
#include <sys/statvfs.h>

#include "platform/system/files.h"

unsigned long long freediskSpace(const char* path)
{
	struct statvfs st;
	if (!path || statvfs(path, &st) != 0)
		return 0;
	return static_cast<unsigned long long>(st.f_bavail) * st.f_frsize;
}
