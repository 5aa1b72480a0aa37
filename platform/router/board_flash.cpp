// platform/router/board_flash.cpp: what the board has: flash partitions, the flash file system,
// radios, and the board family queries.
#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/router/board.h"
#include "platform/system/text.h"

namespace {

// Entries of a directory whose names start with prefix and continue with a digit.
int count_numbered(const std::string& dir, std::string_view prefix)
{
	DIR* d = opendir(dir.c_str());
	if (!d)
		return 0;
	int n = 0;
	while (struct dirent* e = readdir(d)) {
		std::string_view name = e->d_name;
		if (name.size() > prefix.size() && name.starts_with(prefix) && name[prefix.size()] >= '0' &&
		    name[prefix.size()] <= '9')
			n++;
	}
	closedir(d);
	return n;
}

} // namespace

// Lines of /proc/mtd: `mtd4: 00020000 00010000 "name"`.
int getMTD(std::string_view name)
{
	std::ifstream in(hw_path("/proc/mtd"));
	std::string line;
	std::string quoted = "\"" + std::string(name) + "\"";
	while (std::getline(in, line)) {
		std::vector<std::string> w = words(line);
		if (w.size() < 4 || !w[0].starts_with("mtd") || w[3] != quoted)
			continue;
		char* end = nullptr;
		long n = strtol(w[0].c_str() + 3, &end, 10);
		if (end && *end == ':' && end != w[0].c_str() + 3)
			return static_cast<int>(n);
	}
	return -1;
}

bool jffs_mounted()
{
	std::ifstream in(hw_path("/proc/mounts"));
	std::string line;
	while (std::getline(in, line)) {
		std::vector<std::string> w = words(line);
		if (w.size() >= 3 && w[1] == "/jffs" && w[2] == "jffs2")
			return true;
	}
	return false;
}

// Radios of the nl80211 drivers (phyN) and of legacy drivers with their own wifiN devices.
int getdevicecount()
{
	return count_numbered(hw_path("/sys/class/ieee80211"), "phy") +
	       count_numbered(hw_path("/sys/class/net"), "wifi");
}

// The board family: SERVICE_HWTYPE when set, else 0 (this board family has no other types).
int check_hw_type()
{
	const char* env = getenv("SERVICE_HWTYPE");
	return (env && *env) ? atoi(env) : 0;
}

// True when the board boots through a loader that keeps its own partition named "u-boot" or
// "uboot": such boards have no per-port priority in their switch set-up.
bool check_now_boot() { return getMTD("u-boot") >= 0 || getMTD("uboot") >= 0; }
