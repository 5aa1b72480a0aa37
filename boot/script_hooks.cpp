// boot/script_hooks.cpp: the user's script hooks: executable files picked by name from the
// configuration directories, and the scripts stored in settings (start-up, shutdown, USB).
#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "boot/boot.h"
#include "core/core.h"
#include "platform/board.h"
#include "platform/exec.h"
#include "platform/files.h"
#include "platform/nvram.h"
#include "platform/text.h"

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

void run_stored_script(const char* key, const Argv& args = {})
{
	write_rc_script(key);
	std::string path = strprintf("/tmp/.%s", key);
	if (!f_exists(path.c_str()))
		return;
	Argv argv{path};
	argv.insert(argv.end(), args.begin(), args.end());
	eval_argv(argv);
}

} // namespace

void run_scripts_in_dir(const char* directory, std::string_view pattern)
{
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

int start_modules()
{
	run_custom_scripts(".startup");
	return 0;
}

int stop_modules() { return 0; }

int start_wanup()
{
	run_custom_scripts(".wanup");
	return 0;
}

int start_run_rc_startup()
{
	run_stored_script("rc_startup");
	run_scripts_in_dir("/opt/etc/init.d", "S**");
	return 0;
}

int stop_run_rc_startup() { return 0; }

int start_run_rc_shutdown()
{
	led_control(1, 0);
	run_custom_scripts("K**");
	run_stored_script("rc_shutdown");
	return 0;
}

int stop_run_rc_shutdown() { return 0; }

int start_run_rc_usb()
{
	run_stored_script("rc_usb", {nvram_safe_get("usb_reason"), nvram_safe_get("usb_dev")});
	nvram_unset("usb_reason");
	nvram_unset("usb_dev");
	return 0;
}

int stop_run_rc_usb() { return 0; }
