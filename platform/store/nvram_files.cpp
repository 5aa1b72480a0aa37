// platform/store/nvram_files.cpp: a setting's value written to a stream or a file.
#include <string>
#include <utility>

#include "platform/system/files.h"
#include "platform/store/nvram.h"

int fwritenvram(std::string_view key, FILE* stream)
{
	if (!stream)
		return -1;
	std::string v = nvram_safe_get(key);
	if (fwrite(v.data(), 1, v.size(), stream) != v.size())
		return -1;
	return 0;
}

// Settings hold keys and passwords, so the file is private from its first byte.
int writenvram(std::string_view key, const char* path)
{
	FilePtr f = open_private(path, 0600);
	if (!f)
		return -1;
	int rc = fwritenvram(key, f.get());
	return close_file(std::move(f)) == 0 ? rc : -1;
}

int write_nvram(const char* path, std::string_view key) { return writenvram(key, path); }

int nvram2file(std::string_view key, const char* path) { return writenvram(key, path); }
