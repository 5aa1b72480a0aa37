// platform/system/dirs.cpp: directories a service writes into, checked and made fresh when they are
// not ours.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/system/text.h"

namespace {

bool owner_trusted(uid_t uid) { return uid == geteuid() || uid == 0; }

// The directory itself: ours, and open to others no further than `mode` says.
bool final_dir_ok(const struct stat& st, mode_t mode)
{
	return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 022 & ~mode) == 0;
}

// A parent: ours or root's, and nobody else may rename entries in it (closed, or sticky).
bool parent_dir_ok(const struct stat& st)
{
	return S_ISDIR(st.st_mode) && owner_trusted(st.st_uid) &&
	       ((st.st_mode & 022) == 0 || (st.st_mode & S_ISVTX));
}

// A parent may be a link when the link is ours or root's (/var on a RAM root) and leads to a
// trusted directory. `st` is what lstat found at the path.
bool parent_ok(const std::string& path, struct stat st)
{
	if (S_ISLNK(st.st_mode)) {
		if (!owner_trusted(st.st_uid) || stat(path.c_str(), &st) != 0)
			return false;
	}
	return parent_dir_ok(st);
}

// The mode is set on the open directory, so what is changed is what was checked.
int set_mode(const std::string& path, mode_t mode)
{
	unique_fd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
	if (!fd)
		return -1;
	struct stat st;
	bool ok = fstat(fd.get(), &st) == 0 && st.st_uid == geteuid() &&
	          ((st.st_mode & 07777) == mode || fchmod(fd.get(), mode) == 0);
	return ok ? 0 : -1;
}

// One component: made when missing, moved aside and made fresh when it fails `ok`. A thing
// planted again in the moment after the move costs another round.
template <class Check> int ensure_component(const std::string& path, mode_t mode, Check ok)
{
	for (int round = 0; round < 4; round++) {
		struct stat st;
		if (lstat(path.c_str(), &st) == 0) {
			if (ok(path, st))
				return 0;
			if (move_aside(path.c_str(), "a directory of ours") != 0)
				return -1;
		} else if (errno != ENOENT) {
			return -1;
		}
		if (mkdir(path.c_str(), mode) == 0)
			return set_mode(path, mode);
		if (errno != EEXIST)
			return -1;
	}
	return -1;
}

} // namespace

int ensure_dir(const char* path, mode_t mode)
{
	std::string p(path ? path : "");
	while (p.size() > 1 && p.back() == '/')
		p.pop_back();
	if (p.empty() || p[0] != '/')
		return -1;
	mode &= 07777;
	mode_t parent_mode = mode & 0755;
	for (size_t slash = p.find('/', 1); slash != std::string::npos; slash = p.find('/', slash + 1)) {
		std::string parent = p.substr(0, slash);
		auto trusted = [](const std::string& q, const struct stat& st) { return parent_ok(q, st); };
		if (ensure_component(parent, parent_mode, trusted) != 0)
			return -1;
	}
	// A directory found with exactly its mode needs no second look.
	bool exact = false;
	auto ours = [mode, &exact](const std::string&, const struct stat& st) {
		exact = (st.st_mode & 07777) == mode;
		return final_dir_ok(st, mode);
	};
	if (ensure_component(p, mode, ours) != 0)
		return -1;
	return exact ? 0 : set_mode(p, mode);
}

bool dir_is_ours(const char* path)
{
	struct stat st;
	return lstat(path, &st) == 0 && final_dir_ok(st, 0755);
}

int mkdir_p(const char* path, mode_t mode)
{
	std::string p(path);
	for (size_t i = 1; i <= p.size(); i++) {
		if (i < p.size() && p[i] != '/')
			continue;
		std::string part = p.substr(0, i);
		if (mkdir(part.c_str(), mode) == 0)
			chmod(part.c_str(), mode); // the mode as given, whatever the umask
		else if (errno != EEXIST)
			return -1;
	}
	struct stat st;
	return (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) ? 0 : -1;
}
