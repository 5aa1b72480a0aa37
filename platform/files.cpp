// platform/files.cpp: whole-file reads and writes, private files, control-file writes, mkdir -p.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <string>
#include <vector>

#include "platform/effects.h"
#include "platform/text.h"

namespace {

bool write_all(int fd, std::string_view text)
{
	while (!text.empty()) {
		ssize_t n = write(fd, text.data(), text.size());
		if (n < 0) {
			if (errno == EINTR)
				continue;
			return false;
		}
		text.remove_prefix(static_cast<size_t>(n));
	}
	return true;
}

// The mode from the first byte; an existing file of another mode is set right through the fd,
// so no window exists in which a link could be followed.
int open_with_mode(const char* path, mode_t mode)
{
	int fd = open(path, O_CREAT | O_TRUNC | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, mode);
	if (fd < 0)
		return -1;
	struct stat st;
	if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
		close(fd);
		return -1;
	}
	if ((st.st_mode & 07777) != mode && fchmod(fd, mode) != 0) {
		close(fd);
		return -1;
	}
	return fd;
}

} // namespace

// The redirection stays an operator; the value and the path are quoted as words.
// echo ends its output with a newline: a value that already ends in one is echoed without
// it, and an empty value is a bare echo.
std::string echo_record_line(std::string_view v, std::string_view path)
{
	if (v.ends_with('\n'))
		v.remove_suffix(1);
	std::vector<std::string> cmd{"echo"};
	if (!v.empty())
		cmd.emplace_back(v);
	return record_line(cmd) + " > " + record_quote(path);
}

bool f_exists(const char* path)
{
	struct stat st;
	return path && stat(path, &st) == 0;
}

std::optional<std::string> read_file(const char* path)
{
	int fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return std::nullopt;
	std::string out;
	char buf[4096];
	while (true) {
		ssize_t n = read(fd, buf, sizeof buf);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0) {
			close(fd);
			if (n < 0)
				return std::nullopt;
			return out;
		}
		out.append(buf, static_cast<size_t>(n));
	}
}

int buf_to_file(const char* path, std::string_view text)
{
	int fd = open(path, O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
	if (fd < 0)
		return -1;
	bool ok = write_all(fd, text);
	return (close(fd) == 0 && ok) ? 0 : -1;
}

FilePtr open_private(const char* path, mode_t mode)
{
	int fd = open_with_mode(path, mode);
	if (fd < 0)
		return nullptr;
	FILE* f = fdopen(fd, "w");
	if (!f)
		close(fd);
	return FilePtr(f);
}

int write_file_mode(const char* path, std::string_view text, mode_t mode)
{
	int fd = open_with_mode(path, mode);
	if (fd < 0)
		return -1;
	bool ok = write_all(fd, text);
	return (close(fd) == 0 && ok) ? 0 : -1;
}

int writeproc(const char* path, std::string_view v)
{
	if (auto r = recorded_call(path_effect(path), echo_record_line(v, path)))
		return *r;
	int fd = open(path, O_WRONLY | O_CLOEXEC);
	if (fd < 0)
		return -1;
	bool ok = write_all(fd, v);
	return (close(fd) == 0 && ok) ? 0 : -1;
}

int writeprocsys(const char* name, std::string_view v)
{
	return writeproc(strprintf("/proc/sys/%s", name).c_str(), v);
}

int writeprocsysnet(const char* name, std::string_view v)
{
	return writeproc(strprintf("/proc/sys/net/%s", name).c_str(), v);
}

int writevaproc(std::string_view v, const char* fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	std::string path = vstrprintf(fmt, ap);
	va_end(ap);
	return writeproc(path.c_str(), v);
}

int writeint(const char* path, int n) { return writeproc(path, std::to_string(n)); }

int mkdir_p(const char* path, mode_t mode)
{
	std::string p(path);
	for (size_t i = 1; i <= p.size(); i++) {
		if (i < p.size() && p[i] != '/')
			continue;
		std::string part = p.substr(0, i);
		if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
			return -1;
	}
	struct stat st;
	return (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) ? 0 : -1;
}

int ensure_dir(const char* path, mode_t mode)
{
	if (mkdir_p(path, mode) != 0)
		return -1;
	return chmod(path, mode) == 0 ? 0 : -1;
}
