// core/core.h: daemon and file helpers shared by every service, and the utility main routines.
//
// Implemented in the files each section names.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Daemon helpers (core/daemon.cpp).
int stop_daemon(const char* name, const char* description, bool force = false);
int reload_daemon(const char* name);
// Launches a daemon and waits for the launch (a daemon that puts itself in the background exits
// 0 only once it is set up): the command line is logged; a launch that exits non-zero, dies of a
// signal or cannot be run is logged, told on standard error and counts as the call's failure
// (kr_logfailure). Returns the launch's exit status, 0 when the daemon is up.
int launch_daemon(const std::vector<std::string>& argv);
template <class... A> int launch_daemon_va(const A&... a)
{
	return launch_daemon(std::vector<std::string>{std::string(a)...});
}
// The same for a daemon that stays in the foreground and is not waited for: only a program
// that cannot be run is reported (-1); otherwise 0 and its pid in *pid.
int launch_daemon_nowait(const std::vector<std::string>& argv, pid_t* pid);

// Settings to files (core/setting_files.cpp).
int write_nvram_file(const char* key, const char* path);
// The user's script held in setting `key` as the executable /tmp/.<key>, made new (0 when
// written). An empty setting writes nothing; a file left there stays only when it is ours.
int write_rc_script(const char* key);
std::string rc_script_path(const char* key); // "/tmp/.<key>"
// Writes the script and runs it with args, when the file at the path is ours (checked on the
// open descriptor, which is what runs). An empty setting removes what is at the path and runs
// nothing (-1). The script's exit status otherwise, -1 when nothing ran.
int run_rc_script(const char* key, const std::vector<std::string>& args = {});
int set_if_changed(const char* key, const char* value); // value may be null
// The environment variable without its blanks (tabs stay), at most 127 characters of it (the
// hooks' addresses and DNS servers); none when it is not set.
std::optional<std::string> getenv_nospace(const char* name);

// The user's scripts (core/custom_scripts.cpp).
// The user's scripts in a configuration directory, picked by pattern: "K**" and "S**" pick the
// executable numbered scripts, anything else is a name suffix (".startup", ".wanup"); they run
// in alphabetical order. run_custom_scripts walks every configuration directory in turn.
void run_scripts_in_dir(const char* directory, std::string_view pattern);
void run_custom_scripts(std::string_view pattern);

// Text and time tests (core/text_tests.cpp).
int word_in_list(std::string_view list, std::string_view word);
void add_word_unique(std::string& list, std::string_view word); // appended unless already there
int starts_with(std::string_view text, std::string_view prefix);
int in_time_window(int start_hour, int start_minute, int end_hour, int end_minute);
int in_time_window_at(int now_hhmm, int start_hour, int start_minute, int end_hour, int end_minute);

// Wireless queries (core/wireless_info.cpp).
int has_station_interface();
// The interface's MAC address as "0A:1B:2C:3D:4E:5F"; none when it cannot be read.
std::optional<std::string> wl_mac_text(const char* ifname);

// Utility main routines (service <name> main ...): core/utility_mains.cpp, and
// core/alignment.cpp for main_beep and main_ledtracking.
int main_ipfmt(int argc, char** argv);
int main_get_wanface(int argc, char** argv);
int main_get_wanip(int argc, char** argv);
int main_get_nfmark(int argc, char** argv);
int main_getipmask(int argc, char** argv);
int main_getmask(int argc, char** argv);
int main_gpio(int argc, char** argv);
int main_beep(int argc, char** argv);
int main_ledtracking(int argc, char** argv);

// Packet marks (core/nfmark.cpp).
// The "mark/mask" text of packet mark n of a marking service ("FORWARD", "HOTSPOT", "QOS");
// "" for an unknown service or a mark beyond its field.
std::string get_NFServiceMark(std::string_view service, unsigned long mark);
