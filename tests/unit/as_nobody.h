// tests/unit/as_nobody.h: a shell line run as the unprivileged user the daemons run as, for
// tests that play a local attacker sharing /tmp with root, and checks of what root owns.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/system/text.h"

constexpr uid_t kNobody = 65534;

// The exit status of `line` run by /bin/sh as nobody (no groups).
inline int as_nobody(const std::string& line)
{
	std::string cmd =
	        "setpriv --reuid=65534 --regid=65534 --clear-groups /bin/sh -c " + shell_quote(line);
	int st = system(cmd.c_str());
	return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

inline uid_t owner_of(const std::string& path)
{
	struct stat st;
	return lstat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

// What lstat finds at the path is root's, of that type (S_IFDIR, S_IFREG) and exactly that mode.
inline bool roots(const std::string& path, mode_t type, mode_t mode)
{
	struct stat st;
	return lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type && st.st_uid == 0 &&
	       (st.st_mode & 07777) == mode;
}
inline bool root_dir(const std::string& path, mode_t mode) { return roots(path, S_IFDIR, mode); }
inline bool root_file(const std::string& path, mode_t mode) { return roots(path, S_IFREG, mode); }
