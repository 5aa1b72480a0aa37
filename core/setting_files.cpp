// core/setting_files.cpp: settings turned into files (a value as a private file, a user's
// script as an executable), storing a setting only when it changes, and environment values
// read without their blanks.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/core.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"

namespace {

// The hooks hand on addresses and DNS servers: 127 characters is more than any of them.
constexpr size_t kNospaceMax = 127;

// A script's text as written to its file: carriage returns left out, an interpreter line in
// front unless the value brings its own.
std::string script_text(const std::string& value)
{
	std::string text;
	if (value.size() <= 2 || value.compare(0, 2, "#!") != 0)
		text = "#!/bin/sh\n";
	for (char c : value)
		if (c != '\r')
			text += c;
	return text;
}

// Root runs this file, and /tmp is open to everyone: the file is made new at the path
// (nothing planted there survives or is written through) with its final mode.
int write_script(const std::string& path, const std::string& value)
{
	unlink(path.c_str());
	if (create_new_file(path.c_str(), script_text(value), 0700) != 0) {
		kr_logerror("cannot write %s: %s\n", path.c_str(), strerror(errno));
		return -1;
	}
	return 0;
}

} // namespace

int write_nvram_file(const char* key, const char* path)
{
	std::string value = nvram_safe_get(key);
	if (value.empty())
		return -1;
	// The values written this way are keys and passwords: 0600 from the first byte.
	FilePtr f = open_private(path, 0600);
	if (!f)
		return -1;
	fwritenvram(key, f.get());
	if (value.back() != '\n')
		fputc('\n', f.get());
	return close_file(std::move(f));
}

std::string rc_script_path(const char* key) { return strprintf("/tmp/.%s", key); }

// With the setting empty, a file left by an earlier call stays only when it is still ours.
int write_rc_script(const char* key)
{
	std::string value = nvram_safe_get(key);
	std::string path = rc_script_path(key);
	if (value.empty()) {
		struct stat st;
		if (lstat(path.c_str(), &st) == 0 && !is_own_file(path.c_str()))
			unlink(path.c_str());
		return -1;
	}
	return write_script(path, value);
}

int run_rc_script(const char* key, const std::vector<std::string>& args)
{
	std::string path = rc_script_path(key);
	std::string value = nvram_safe_get(key);
	if (value.empty()) {
		unlink(path.c_str());
		return -1;
	}
	write_script(path, value);
	unique_fd fd(open_own_file(path.c_str()));
	if (!fd) {
		if (errno != ENOENT)
			kr_logerror("%s is not a script of ours, not run\n", path.c_str());
		return -1;
	}
	std::vector<std::string> argv{path};
	argv.insert(argv.end(), args.begin(), args.end());
	return eval_fd(fd.get(), argv);
}

int set_if_changed(const char* key, const char* value)
{
	if (!value) {
		if (!nvram_exists(key))
			return 0;
		nvram_set(key, static_cast<const char*>(nullptr));
		return 1;
	}
	if (nvram_safe_get(key) == value)
		return 0;
	nvram_set(key, value);
	return 1;
}

std::optional<std::string> getenv_nospace(const char* name)
{
	const char* value = getenv(name);
	if (!value)
		return std::nullopt;
	std::string out;
	for (; *value && out.size() < kNospaceMax; value++)
		if (*value != ' ')
			out += *value;
	return out;
}
