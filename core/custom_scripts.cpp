// core/custom_scripts.cpp: the user's executable scripts picked by name from the configuration
// directories. Several subsystems run them (start-up and shutdown hooks, restore of defaults,
// the WAN coming up), so they live here.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/core.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/system/text.h"

namespace {

// Searched in this order; all of one directory runs before the next.
constexpr const char* kScriptDirs[] = {
        "/etc/config",           "/jffs/etc/config", "/mmc/etc/config", "/tmp/etc/config",
        "/usr/local/etc/config", "/sd/etc/config",   "/opt/etc/init.d",
};

// "K**" and "S**" pick the numbered scripts: the letter and two digits, then something else.
bool numbered_name(std::string_view name, char letter)
{
	const char set[] = {letter, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '\0'};
	return name.size() >= 4 && name[0] == letter && strspn(name.data(), set) == 3;
}

bool owner_executable(const std::string& path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IXUSR);
}

bool numbered_pattern(std::string_view pattern) { return pattern == "K**" || pattern == "S**"; }

bool selected(std::string_view name, std::string_view pattern)
{
	if (name == "." || name == "..")
		return false;
	if (numbered_pattern(pattern))
		return numbered_name(name, pattern[0]);
	return name.ends_with(pattern);
}

// A numbered script must be executable to be picked; a suffix script need not be, and one
// without the exec bit is handed to the shell.
void run_entry(const std::string& path, std::string_view pattern)
{
	bool executable = owner_executable(path);
	if (numbered_pattern(pattern) && !executable)
		return;
	if (executable)
		eval_va_silence(path);
	else
		eval_va_silence("/bin/sh", path);
}

} // namespace

void run_scripts_in_dir(const char* directory, std::string_view pattern)
{
	// In the shared /tmp only a directory of ours: anyone could have made another one and
	// filled it.
	if (std::string_view(directory).starts_with("/tmp/") && !dir_is_ours(directory)) {
		struct stat st;
		if (lstat(directory, &st) == 0)
			kr_logerror("%s is not a directory of ours, its scripts are not run\n", directory);
		return;
	}
	struct dirent** entries = nullptr;
	int n = scandir(directory, &entries, nullptr, alphasort);
	if (n < 0)
		return;
	for (int i = 0; i < n; i++) {
		std::string_view name = entries[i]->d_name;
		if (selected(name, pattern))
			run_entry(strprintf("%s/%s", directory, entries[i]->d_name), pattern);
		free(entries[i]);
	}
	free(entries);
}

void run_custom_scripts(std::string_view pattern)
{
	for (const char* dir : kScriptDirs)
		run_scripts_in_dir(dir, pattern);
}
