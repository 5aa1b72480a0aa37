// platform/system/host_ops.cpp: kernel modules, mounts, device nodes, the clock and the console log
// level: effects that reach the host, recorded in the sandbox.
//
// Record lines: "insmod NAME", "rmmod NAME", "mount -t TYPE [-o OPTS] SRC TARGET",
// "umount [-l] [-f] TARGET", "mknod -m 644 /dev/null c 1 3", "date -s @0", "dmesg -n 7".
#include <sys/klog.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>

#include <cctype>
#include <set>
#include <string>

#include "platform/router/board.h"
#include "platform/system/effects.h"
#include "platform/system/exec.h"
#include "platform/system/text.h"

namespace {

struct MountFlag {
	unsigned long flag;
	const char* option;
};

constexpr MountFlag kMountFlags[] = {
        {MS_RDONLY, "ro"},       {MS_NOSUID, "nosuid"}, {MS_NODEV, "nodev"},     {MS_NOEXEC, "noexec"},
        {MS_REMOUNT, "remount"}, {MS_BIND, "bind"},     {MS_NOATIME, "noatime"},
};

constexpr int kSyslogActionConsoleLevel = 8;

std::string mount_options(unsigned long flags, const char* data)
{
	std::string opts;
	for (const auto& f : kMountFlags)
		if (flags & f.flag)
			opts += std::string(opts.empty() ? "" : ",") + f.option;
	if (data && *data)
		opts += std::string(opts.empty() ? "" : ",") + data;
	return opts;
}

// Each word of the list in order; a word that is not a plain module name is left out.
void each_module(std::string_view list, const char* tool)
{
	for (const auto& m : words(list))
		if (is_module_name(m))
			eval_va_silence(tool, m);
}

} // namespace

bool is_module_name(std::string_view name)
{
	if (name.empty() || name.size() > 64 || name[0] == '-')
		return false;
	for (char c : name)
		if (!isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-')
			return false;
	return true;
}

int insmod(std::string_view list)
{
	each_module(list, "insmod");
	return 0;
}

int insmod_once(std::string_view list)
{
	static std::set<std::string> loaded;
	for (const auto& m : words(list))
		if (loaded.insert(m).second)
			each_module(m, "insmod");
	return 0;
}

int rmmod(std::string_view list)
{
	each_module(list, "rmmod");
	return 0;
}

int mount_fs(const char* source, const char* target, const char* type, unsigned long flags, const char* data)
{
	if (!source || !target)
		return -1;
	std::vector<std::string> argv{"mount"};
	if (type && *type) {
		argv.push_back("-t");
		argv.push_back(type);
	}
	std::string opts = mount_options(flags, data);
	if (!opts.empty()) {
		argv.push_back("-o");
		argv.push_back(opts);
	}
	argv.push_back(source);
	argv.push_back(target);
	if (auto r = recorded_call(Effect::Host, record_line(argv)))
		return *r;
	return mount(source, target, type, flags, data) == 0 ? 0 : -1;
}

int umount_fs(const char* target, int flags)
{
	if (!target)
		return -1;
	std::vector<std::string> argv{"umount"};
	if (flags & MNT_DETACH)
		argv.push_back("-l");
	if (flags & MNT_FORCE)
		argv.push_back("-f");
	argv.push_back(target);
	if (auto r = recorded_call(Effect::Host, record_line(argv)))
		return *r;
	return umount2(target, flags) == 0 ? 0 : -1;
}

// The node gets exactly `mode`: the umask is lifted for the one call.
int mknod_dev(const char* path, mode_t mode, int major, int minor)
{
	if (!path)
		return -1;
	const char* kind = S_ISBLK(mode) ? "b" : "c";
	if (auto r = recorded_call(Effect::Host,
	                           record_line({"mknod", "-m", strprintf("%o", mode & 07777), path, kind,
	                                        std::to_string(major), std::to_string(minor)})))
		return *r;
	mode_t type = S_ISBLK(mode) ? S_IFBLK : S_IFCHR;
	mode_t old = umask(0);
	int r = mknod(path, type | (mode & 07777), makedev(major, minor));
	umask(old);
	return r == 0 ? 0 : -1;
}

int set_system_clock(long seconds)
{
	if (auto r = recorded_call(Effect::Host, record_line({"date", "-s", "@" + std::to_string(seconds)})))
		return *r;
	struct timespec ts = {seconds, 0};
	return clock_settime(CLOCK_REALTIME, &ts) == 0 ? 0 : -1;
}

int set_console_loglevel(int level)
{
	if (auto r = recorded_call(Effect::Host, record_line({"dmesg", "-n", std::to_string(level)})))
		return *r;
	return klogctl(kSyslogActionConsoleLevel, nullptr, level) == 0 ? 0 : -1;
}
