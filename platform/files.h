// platform/files.h: files, /proc and /sys writes, directories.
//
// Writes under /proc/sys/net are Effect::Local, other /proc/sys and /sys writes Effect::Host.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct FileCloser {
	void operator()(FILE* f) const
	{
		if (f)
			fclose(f);
	}
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

bool f_exists(const char* path);
std::optional<std::string> read_file(const char* path);
int buf_to_file(const char* path, std::string_view text); // 0 on success

// Creates (truncating) a file with its final mode from the first byte, never following a
// symlink at the path (O_NOFOLLOW; an existing link is refused). Null on failure.
FilePtr open_private(const char* path, mode_t mode = 0600);
// The same as a whole-file write; 0 on success.
int write_file_mode(const char* path, std::string_view text, mode_t mode);

// Kernel tunables and other control files. 0 on success, -1 on failure.
int writeproc(const char* path, std::string_view v);
int writeprocsys(const char* name, std::string_view v);    // /proc/sys/<name>
int writeprocsysnet(const char* name, std::string_view v); // /proc/sys/net/<name>
int writevaproc(std::string_view v, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int writeint(const char* path, int n);
// The record line of a control-file write: "echo V > PATH" (V and PATH shell-quoted).
std::string echo_record_line(std::string_view v, std::string_view path);

// mkdir -p with a mode for the directories it creates; 0 when the directory exists afterwards.
int mkdir_p(const char* path, mode_t mode);

// The one way a service makes or uses a directory it writes into (run directories under /tmp,
// /var): afterwards `path` is a real directory of ours with `mode`. 0 on success, -1 on failure.
int ensure_dir(const char* path, mode_t mode);
