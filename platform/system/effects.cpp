// platform/system/effects.cpp: the mode switch, the one decision of which effects reach the host (the
// host-program table, the shell-line reading and the host paths), the record file and the
// results scripted for recorded actions.
#include "platform/system/effects.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/system/files.h"
#include "platform/system/text.h"

namespace {

const char* env_path(const char* name)
{
	const char* p = getenv(name);
	return (p && *p) ? p : nullptr;
}

const char* record_path() { return env_path("SERVICE_RECORD"); }

// When a command reaches beyond the sandbox's namespaces.
enum class When {
	Always,
	DeviceArg, // an argument names a device under /dev
	SetClock,  // with -s
};

struct HostProgram {
	std::string_view name;
	When when;
};

constexpr HostProgram kHostPrograms[] = {
        {.name = "insmod", .when = When::Always},      {.name = "rmmod", .when = When::Always},
        {.name = "modprobe", .when = When::Always},    {.name = "mtd", .when = When::Always},
        {.name = "flash_erase", .when = When::Always}, {.name = "flashcp", .when = When::Always},
        {.name = "nandwrite", .when = When::Always},   {.name = "hwclock", .when = When::Always},
        {.name = "ledtool", .when = When::Always},     {.name = "setmac", .when = When::Always},
        {.name = "mstpd", .when = When::Always},       {.name = "mstpctl", .when = When::Always},
        {.name = "reboot", .when = When::Always},      {.name = "halt", .when = When::Always},
        {.name = "poweroff", .when = When::Always},    {.name = "convertnvram", .when = When::Always},
        {.name = "erase", .when = When::Always},       {.name = "mknod", .when = When::Always},
        {.name = "mount", .when = When::DeviceArg},    {.name = "umount", .when = When::DeviceArg},
        {.name = "tar", .when = When::DeviceArg},      {.name = "dd", .when = When::DeviceArg},
        {.name = "date", .when = When::SetClock},
};

// Keys under /proc/sys/net that the kernel keeps once for the whole machine, not per network
// namespace.
constexpr std::string_view kGlobalNetKeys[] = {
        "/proc/sys/net/core/default_qdisc",
        "/proc/sys/net/netfilter/nf_conntrack_max",
};

// Device nodes every namespace has of its own or that touch nothing (the sandbox binds these
// into its private /dev); every other node under /dev is hardware.
constexpr std::string_view kHarmlessDevices[] = {
        "/dev/null", "/dev/zero",  "/dev/full",   "/dev/random", "/dev/urandom",
        "/dev/tty",  "/dev/stdin", "/dev/stdout", "/dev/stderr",
};
constexpr std::string_view kHarmlessDeviceDirs[] = {"/dev/fd/", "/dev/pts/", "/dev/shm/"};

bool harmless_device(std::string_view path)
{
	for (auto d : kHarmlessDevices)
		if (path == d)
			return true;
	for (auto d : kHarmlessDeviceDirs)
		if (path.starts_with(d))
			return true;
	return false;
}

bool host_device(std::string_view path) { return path.starts_with("/dev/") && !harmless_device(path); }

bool names_device(std::string_view arg)
{
	size_t eq = arg.find("=/dev/");
	return host_device(arg) || (eq != std::string_view::npos && host_device(arg.substr(eq + 1)));
}

bool host_program(const std::vector<std::string_view>& argv)
{
	if (argv.empty())
		return false;
	std::string_view prog = base_name(argv[0]);
	for (const auto& h : kHostPrograms) {
		if (h.name != prog)
			continue;
		for (size_t i = 1; i < argv.size(); i++) {
			if (h.when == When::DeviceArg && names_device(argv[i]))
				return true;
			if (h.when == When::SetClock && argv[i] == "-s")
				return true;
		}
		return h.when == When::Always;
	}
	return false;
}

constexpr std::string_view kCommandBreaks = ";&|()\n`";

std::string_view unquote(std::string_view w)
{
	while (!w.empty() && (w.front() == '\'' || w.front() == '"'))
		w.remove_prefix(1);
	while (!w.empty() && (w.back() == '\'' || w.back() == '"'))
		w.remove_suffix(1);
	return w;
}

// The target of a redirection word ("2>>x", ">|x", or ">" with the target in the next word).
std::string_view redirect_target(const std::vector<std::string>& ws, size_t& i, size_t gt)
{
	std::string_view target = std::string_view(ws[i]).substr(gt + 1);
	while (!target.empty() && (target.front() == '>' || target.front() == '|'))
		target.remove_prefix(1);
	if (target.empty() && i + 1 < ws.size())
		target = ws[++i];
	return unquote(target);
}

// One command of a shell line: its program word and arguments (assignments before the program
// skipped) and every redirection target.
bool host_shell_command(std::string_view command)
{
	std::vector<std::string> ws = words(command);
	std::vector<std::string_view> cmd;
	bool in_args = false;
	for (size_t i = 0; i < ws.size(); i++) {
		std::string_view w = ws[i];
		size_t gt = w.find('>');
		if (gt != std::string_view::npos) {
			if (path_effect(redirect_target(ws, i, gt)) == Effect::Host)
				return true;
			continue;
		}
		if (!in_args && w.find('=') != std::string_view::npos &&
		    w.find('/') == std::string_view::npos)
			continue;
		in_args = true;
		cmd.push_back(unquote(w));
	}
	return host_program(cmd);
}

// A rough reading of the shell's grammar that errs towards Host: each command of the line.
bool host_shell_line(std::string_view line)
{
	size_t pos = 0;
	while (pos <= line.size()) {
		size_t end = line.find_first_of(kCommandBreaks, pos);
		if (end == std::string_view::npos)
			end = line.size();
		if (host_shell_command(line.substr(pos, end - pos)))
			return true;
		pos = end + 1;
	}
	return false;
}

// The status word at the end of a rule line; false when there is none.
bool parse_rule(std::string_view line, std::string_view& pattern, int& status)
{
	size_t blank = line.find_last_of(" \t");
	if (blank == std::string_view::npos)
		return false;
	std::string word(line.substr(blank + 1));
	char* end = nullptr;
	long n = strtol(word.c_str(), &end, 10);
	if (word.empty() || *end != '\0')
		return false;
	pattern = line.substr(0, blank);
	while (!pattern.empty() && (pattern.back() == ' ' || pattern.back() == '\t'))
		pattern.remove_suffix(1);
	status = static_cast<int>(n);
	return !pattern.empty();
}

} // namespace

bool sandbox_mode()
{
	const char* v = getenv("SERVICE_SANDBOX");
	return v && strcmp(v, "1") == 0;
}

bool record_mode() { return record_path() && !sandbox_mode(); }

bool effect_performed(Effect kind)
{
	if (sandbox_mode())
		return kind == Effect::Local;
	return !record_path();
}

Effect path_effect(std::string_view path)
{
	if (path.starts_with("/proc/sys/")) {
		for (auto key : kGlobalNetKeys)
			if (path == key)
				return Effect::Host;
		return path.starts_with("/proc/sys/net/") ? Effect::Local : Effect::Host;
	}
	// The interfaces under /sys/class/net are the network namespace's own.
	if (path.starts_with("/sys/class/net/"))
		return Effect::Local;
	if (path.starts_with("/sys/") || host_device(path))
		return Effect::Host;
	return Effect::Local;
}

Effect command_effect(const std::vector<std::string>& argv)
{
	if (argv.size() >= 3 && base_name(argv[0]) == "sh" && argv[1] == "-c")
		return host_shell_line(argv[2]) ? Effect::Host : Effect::Local;
	std::vector<std::string_view> v(argv.begin(), argv.end());
	return host_program(v) ? Effect::Host : Effect::Local;
}

std::string record_line(const std::vector<std::string>& argv)
{
	std::string line;
	for (const auto& w : argv) {
		if (!line.empty())
			line += ' ';
		line += record_quote(w);
	}
	return line;
}

void record_action(std::string_view line)
{
	const char* path = record_path();
	if (!path)
		return;
	unique_fd fd(open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644));
	if (!fd)
		return;
	std::string text(line);
	text += '\n';
	// One write with O_APPEND: lines of concurrent processes never interleave.
	ssize_t r = write(fd.get(), text.data(), text.size());
	(void)r;
}

ScriptedResult scripted_result(std::string_view line)
{
	ScriptedResult result;
	const char* path = env_path("SERVICE_RECORD_FAIL");
	if (!path)
		return result;
	std::ifstream in(path);
	std::string rule(line);
	bool matched = false;
	for (std::string text; std::getline(in, text);) {
		if (!text.empty() && text.back() == '\r')
			text.pop_back();
		if (text.starts_with('>')) {
			if (matched)
				result.output += text.substr(text.starts_with("> ") ? 2 : 1) + "\n";
			continue;
		}
		if (matched)
			break;
		std::string_view pattern;
		int status = 0;
		if (text.starts_with('#') || !parse_rule(text, pattern, status))
			continue;
		if (fnmatch(std::string(pattern).c_str(), rule.c_str(), 0) == 0) {
			matched = true;
			result.status = status;
		}
	}
	return result;
}

std::optional<int> recorded(Effect kind, std::string_view line)
{
	if (effect_performed(kind))
		return std::nullopt;
	record_action(line);
	return scripted_result(line).status;
}

std::optional<int> recorded_call(Effect kind, std::string_view line)
{
	std::optional<int> status = recorded(kind, line);
	if (!status)
		return std::nullopt;
	return *status == 0 ? 0 : -1;
}
