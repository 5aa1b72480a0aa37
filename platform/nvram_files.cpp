// platform/nvram_files.cpp: a setting's value written to a stream or a file.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/nvram.h"

int fwritenvram(std::string_view key, FILE* stream)
{
	if (!stream)
		return -1;
	std::string v = nvram_safe_get(key);
	if (fwrite(v.data(), 1, v.size(), stream) != v.size())
		return -1;
	return 0;
}

// Settings hold keys and passwords, so a new file is private from its first byte and an
// existing link at the path is not followed.
int writenvram(std::string_view key, const char* path)
{
	int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
	if (fd < 0)
		return -1;
	FILE* f = fdopen(fd, "w");
	if (!f) {
		close(fd);
		return -1;
	}
	int rc = fwritenvram(key, f);
	if (fclose(f) != 0)
		rc = -1;
	return rc;
}

int write_nvram(const char* path, std::string_view key) { return writenvram(key, path); }

int nvram2file(std::string_view key, const char* path) { return writenvram(key, path); }
