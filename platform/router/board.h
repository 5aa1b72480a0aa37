// platform/router/board.h: the board: its code, LEDs, GPIO, flash partitions, devices, mounts, clock.
//
// Hardware files are read below SERVICE_HWROOT when it is set (tests lay out a fake board
// there), else at their real paths: hw_path("/proc/mtd").
//
// Implemented in platform/router/board.cpp (board code, LEDs, GPIO, time zone), platform/router/board_flash.cpp
// (flash partitions, mounts, radios, hardware type), platform/system/host_ops.cpp (modules, mounts, device
// nodes, clock, console) and platform/router/hash.cpp (hashes).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

std::string hw_path(std::string_view path);

// Board code (11023, 23318, ...): the environment SERVICE_BOARD, else the setting
// "router_brand_code", else 0.
int getRouterBrand();
int led_control(int led, int state); // state 0 on, 1 off
int set_gpio(int pin, int value);
int get_gpio(int pin);
int set_led_trigger(int phy, int led); // the phyNtpt trigger on generic_<led>

// Flash: the number of the partition with that name in /proc/mtd, -1 when none.
int getMTD(std::string_view name);
bool jffs_mounted();  // /jffs in /proc/mounts with type jffs2
int getdevicecount(); // radios present
int check_hw_type();
bool check_now_boot();
// The time_zone setting as this process's TZ (local times and the daemons it starts follow
// it); false, with TZ left as it was, when the setting is not a TZ text.
bool apply_timezone();
// The same, and the TZ text written to /tmp/TZ for the daemons that read it there.
void update_timezone();

// Host-reaching effects (recorded in the sandbox).
// A kernel module's name: letters, digits, '_' and '-', not starting with '-' (never a path
// or an option of the module tools).
bool is_module_name(std::string_view name);
int insmod(std::string_view list); // each module of the list, in order, failures ignored
int rmmod(std::string_view list);
// The same, but each module at most once per process: for rules that name the module of their
// extension once per entry.
int insmod_once(std::string_view list);
int mount_fs(const char* source, const char* target, const char* type, unsigned long flags, const char* data);
int umount_fs(const char* target, int flags);
int mknod_dev(const char* path, mode_t mode, int major, int minor);
int set_system_clock(long seconds);
int set_console_loglevel(int level);

// Hashes for hardware fingerprints.
std::string hash_string(std::string_view text);
std::optional<std::string> hash_file_string(const char* path);
