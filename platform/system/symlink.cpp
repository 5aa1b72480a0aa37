// platform/system/symlink.cpp: checked hook links.
#include "platform/system/symlink.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/system/log.h"
#include "platform/system/text.h"

namespace {

constexpr int kRounds = 4;
constexpr int kAsideNames = 100;

bool is_our_link_to(const char* path, const char* target)
{
	struct stat st;
	if (lstat(path, &st) != 0 || !S_ISLNK(st.st_mode) || st.st_uid != geteuid())
		return false;
	char buf[PATH_MAX];
	ssize_t n = readlink(path, buf, sizeof buf - 1);
	return n >= 0 && std::string(buf, static_cast<size_t>(n)) == target;
}

// A name beside the path that nobody can have taken in advance: 64 random bits.
std::string unpredictable_name(const char* path)
{
	uint64_t r = 0;
	if (getrandom(&r, sizeof r, 0) != static_cast<ssize_t>(sizeof r))
		return {};
	return strprintf("%s.%016llx", path, static_cast<unsigned long long>(r));
}

// What the exchange put at `from` (what stood at `path`) goes to <path>.untrusted.<n>, never
// over an earlier one; a plain file of our own that we replaced is just removed.
void put_aside(const std::string& from, const char* path)
{
	struct stat st;
	if (lstat(from.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
	    unlink(from.c_str()) == 0)
		return;
	for (int n = 1; n <= kAsideNames; n++) {
		std::string aside = strprintf("%s.untrusted.%d", path, n);
		if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
			kr_logerror("%s was not our link: moved aside to %s\n", path, aside.c_str());
			return;
		}
		if (errno != EEXIST)
			break;
	}
	kr_logerror("%s was not our link: what stood there is left at %s\n", path, from.c_str());
}

// Puts the link made at `tmp` at `path`: a rename replaces a file or link in one step; a
// directory, which rename cannot replace, is swapped out with RENAME_EXCHANGE.
bool install(const std::string& tmp, const char* path)
{
	if (rename(tmp.c_str(), path) == 0)
		return true;
	if (errno != EISDIR && errno != ENOTEMPTY && errno != EEXIST)
		return false;
	if (renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path, RENAME_EXCHANGE) != 0)
		return false;
	put_aside(tmp, path);
	return true;
}

} // namespace

int ensure_symlink(const char* path, const char* target)
{
	if (is_our_link_to(path, target))
		return 0;
	struct stat st;
	bool replaced = lstat(path, &st) == 0;
	for (int round = 0; round < kRounds; round++) {
		std::string tmp = unpredictable_name(path);
		if (tmp.empty())
			return -1;
		// symlink() never follows what is at its path; a taken name costs another round.
		if (symlink(target, tmp.c_str()) != 0) {
			if (errno == EEXIST)
				continue;
			return -1;
		}
		if (!install(tmp, path)) {
			unlink(tmp.c_str());
			continue;
		}
		// Checked after: the path must now hold our link and nothing else.
		if (!is_our_link_to(path, target))
			continue;
		if (replaced)
			kr_logerror("%s was not our link to %s: replaced\n", path, target);
		return 0;
	}
	kr_logerror("%s cannot be made our link to %s\n", path, target);
	return -1;
}
