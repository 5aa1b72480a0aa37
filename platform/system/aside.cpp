// platform/system/aside.cpp: what stands in the way of one of our paths is renamed out of it,
// kept for a person to look at, and logged.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/system/text.h"

namespace {

// renameat2 with RENAME_NOREPLACE: an earlier thing moved aside is never replaced.
bool rename_to(const std::string& path, const std::string& aside, const char* what)
{
	if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) != 0)
		return false;
	kr_logerror("%s was not %s, moved aside to %s\n", path.c_str(), what, aside.c_str());
	return true;
}

} // namespace

int move_aside(const char* path, const char* what)
{
	std::string p(path);
	bool taken = true; // every name tried so far was taken
	for (int n = 1; n <= 100 && taken; n++) {
		if (rename_to(p, strprintf("%s.untrusted.%d", path, n), what))
			return 0;
		taken = errno == EEXIST;
	}
	// Someone took every numbered name in a shared directory: a name nobody can guess.
	for (int attempt = 0; attempt < 16 && taken; attempt++) {
		unsigned char r[6] = {};
		if (getrandom(r, sizeof r, 0) != static_cast<ssize_t>(sizeof r))
			break;
		std::string aside = strprintf("%s.untrusted.%02x%02x%02x%02x%02x%02x", path, r[0], r[1], r[2],
		                              r[3], r[4], r[5]);
		if (rename_to(p, aside, what))
			return 0;
		taken = errno == EEXIST;
	}
	kr_logerror("%s is not %s and cannot be moved aside\n", path, what);
	return -1;
}
