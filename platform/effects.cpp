// platform/effects.cpp: the mode switch and the record file.
#include "platform/effects.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/text.h"

namespace {

const char* record_path()
{
	const char* p = getenv("SERVICE_RECORD");
	return (p && *p) ? p : nullptr;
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

std::string record_line(const std::vector<std::string>& argv)
{
	std::string line;
	for (const auto& w : argv) {
		if (!line.empty())
			line += ' ';
		line += shell_quote(w);
	}
	return line;
}

void record_action(std::string_view line)
{
	const char* path = record_path();
	if (!path)
		return;
	int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
	if (fd < 0)
		return;
	std::string text(line);
	text += '\n';
	// One write with O_APPEND: lines of concurrent processes never interleave.
	ssize_t r = write(fd, text.data(), text.size());
	(void)r;
	close(fd);
}

bool perform(Effect kind, std::string_view line)
{
	if (effect_performed(kind))
		return true;
	record_action(line);
	return false;
}
