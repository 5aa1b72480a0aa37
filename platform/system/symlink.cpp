// platform/system/symlink.cpp: checked hook links.
#include "platform/system/symlink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "platform/system/log.h"
#include "platform/system/text.h"

namespace {

bool is_our_link_to(const char* path, const char* target)
{
	struct stat st;
	if (lstat(path, &st) != 0 || !S_ISLNK(st.st_mode) || st.st_uid != geteuid())
		return false;
	char buf[PATH_MAX];
	ssize_t n = readlink(path, buf, sizeof buf - 1);
	return n >= 0 && std::string(buf, static_cast<size_t>(n)) == target;
}

} // namespace

int ensure_symlink(const char* path, const char* target)
{
	if (is_our_link_to(path, target))
		return 0;
	struct stat st;
	bool replaced = lstat(path, &st) == 0;
	// A name of our own beside the path; symlink() never follows what is at its path.
	for (int i = 0; i < 16; i++) {
		std::string tmp = strprintf("%s.%d.%d", path, static_cast<int>(getpid()), i);
		if (symlink(target, tmp.c_str()) != 0) {
			if (errno == EEXIST)
				continue;
			return -1;
		}
		if (rename(tmp.c_str(), path) != 0) {
			unlink(tmp.c_str());
			return -1;
		}
		if (replaced)
			kr_logerror("%s was not our link to %s: replaced\n", path, target);
		return 0;
	}
	return -1;
}
