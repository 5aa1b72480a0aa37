// core/setting_files.cpp: settings turned into files (a value as a private file, a user's
// script as an executable), storing a setting only when it changes, and environment values
// read without their blanks.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/core.h"
#include "platform/files.h"
#include "platform/nvram.h"
#include "platform/text.h"

namespace {

// open_private gives a new file its mode at creation; an older file at the path keeps its
// own, so the mode is also set on the open descriptor before anything is written.
FilePtr open_with_mode(const char* path, mode_t mode)
{
	FilePtr f = open_private(path, mode);
	if (f)
		fchmod(fileno(f.get()), mode);
	return f;
}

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

} // namespace

int write_nvram_file(const char* key, const char* path)
{
	std::string value = nvram_safe_get(key);
	if (value.empty())
		return -1;
	// The values written this way are keys and passwords: 0600 from the first byte, and a
	// link planted at the path is refused rather than followed.
	FilePtr f = open_with_mode(path, 0600);
	if (!f)
		return -1;
	fwritenvram(key, f.get());
	if (value.back() != '\n')
		fputc('\n', f.get());
	return 0;
}

void write_rc_script(const char* key)
{
	std::string value = nvram_safe_get(key);
	if (value.empty())
		return;
	std::string path = strprintf("/tmp/.%s", key);
	unlink(path.c_str());
	// Created executable by its owner only at open; when the open fails there is no file and
	// the caller's existence test skips the script.
	FilePtr f = open_with_mode(path.c_str(), 0700);
	if (!f)
		return;
	std::string text = script_text(value);
	fwrite(text.data(), 1, text.size(), f.get());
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

char* getenv_nospace(char* buffer, const char* name)
{
	const char* value = getenv(name);
	if (!value)
		return nullptr;
	size_t n = 0;
	for (; *value && n < 127; value++)
		if (*value != ' ')
			buffer[n++] = *value;
	buffer[n] = '\0';
	return buffer;
}
