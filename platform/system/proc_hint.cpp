// platform/system/proc_hint.cpp: whether a daemon runs, looked for first where it was last found.
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "platform/system/files.h"
#include "platform/system/proc.h"

namespace {

constexpr const char* kHintDir = "/var/run/service";
constexpr size_t kMaxHintName = 64;

// Names that can be a file name as they are; any other (a path, say) is always looked up in /proc.
bool hintable(std::string_view name)
{
	if (name.empty() || name.size() > kMaxHintName || name.front() == '.')
		return false;
	for (char c : name)
		if (!(isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == '+'))
			return false;
	return true;
}

std::string hint_path(std::string_view name) { return std::string(kHintDir) + "/pid." + std::string(name); }

// The pid kept for the name, or -1. Only a directory of ours is read.
pid_t hinted_pid(const std::string& path)
{
	if (!dir_is_ours(kHintDir))
		return -1;
	auto text = read_file(path.c_str());
	if (!text || text->empty() || text->size() > 9 ||
	    text->find_first_not_of("0123456789") != std::string::npos)
		return -1;
	return static_cast<pid_t>(std::atol(text->c_str()));
}

} // namespace

bool process_runs(std::string_view name)
{
	if (!hintable(name))
		return pidof(name) != -1;
	std::string path = hint_path(name);
	if (pid_matches(hinted_pid(path), name))
		return true;
	pid_t found = pidof(name);
	if (found > 0 && ensure_dir(kHintDir, 0700) == 0)
		write_file_mode(path.c_str(), std::to_string(found), 0600);
	return found != -1;
}
