// platform/system/files.cpp: whole-file reads, the one file writer, scripts checked before they run,
// control-file writes.
#include "platform/system/files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/system/effects.h"
#include "platform/system/log.h"
#include "platform/system/text.h"

bool write_all(int fd, std::string_view text)
{
	while (!text.empty()) {
		ssize_t n = write(fd, text.data(), text.size());
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return false;
		text.remove_prefix(static_cast<size_t>(n));
	}
	return true;
}

bool read_all(int fd, std::string* out, size_t max)
{
	char buf[16384];
	while (out->size() <= max) {
		ssize_t n = read(fd, buf, sizeof buf);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			return false;
		if (n == 0)
			break;
		out->append(buf, static_cast<size_t>(n));
	}
	return true;
}

namespace {

bool own_file(const struct stat& st)
{
	return S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1 && (st.st_mode & 022) == 0;
}

// A new file at exactly this path, with exactly this mode whatever the umask; never a file
// or link that was there before.
int create_exclusive(const char* path, mode_t mode)
{
	unique_fd fd(open(path, O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, mode));
	if (!fd)
		return -1;
	if (fchmod(fd.get(), mode) != 0) {
		fd.reset();
		unlink(path);
		return -1;
	}
	return fd.release();
}

// "<dir>/.<name>.<random>": hidden, so directory scans (cron, the script hooks) pass over a
// file still being written. A name someone planted only costs another try.
int create_temp_beside(const std::string& target, mode_t mode, std::string& tmp)
{
	size_t slash = target.rfind('/');
	std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
	std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
	if (name.empty())
		return -1;
	for (int attempt = 0; attempt < 16; attempt++) {
		unsigned char r[6] = {};
		if (getrandom(r, sizeof r, 0) != static_cast<ssize_t>(sizeof r))
			return -1;
		tmp = strprintf("%s.%s.%02x%02x%02x%02x%02x%02x", dir.c_str(), name.c_str(), r[0], r[1], r[2],
		                r[3], r[4], r[5]);
		int fd = create_exclusive(tmp.c_str(), mode);
		if (fd >= 0 || errno != EEXIST)
			return fd;
	}
	return -1;
}

bool trusted_owner(uid_t uid) { return uid == geteuid() || uid == 0; }

// What may simply be replaced at a path: our own file or link (rename replaces the link, never
// what it points to), or a device node. Anything else (a directory, a FIFO, a socket, anything
// of another user) was put there by someone else and is kept aside where it can be looked at.
bool in_our_way(const char* path)
{
	struct stat st;
	if (lstat(path, &st) != 0)
		return false;
	if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
		return false;
	return !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) || !trusted_owner(st.st_uid);
}

// Renames the new file over the target. A directory planted at the path would make the rename
// fail, and one of another user's would be replaced without a trace: either is moved aside
// first (logged), and a thing planted again in the moment after costs another round.
bool replace_target(const std::string& tmp, const std::string& target)
{
	for (int round = 0; round < 4; round++) {
		if (in_our_way(target.c_str()) && move_aside(target.c_str(), "a file of ours") != 0)
			return false;
		if (rename(tmp.c_str(), target.c_str()) == 0)
			return true;
		if (errno != EISDIR && errno != ENOTEMPTY && errno != EEXIST)
			return false;
	}
	return false;
}

// The new file takes the path only when every write reached it; otherwise it is removed.
bool rename_or_remove(const std::string& tmp, const std::string& target, bool ok)
{
	ok = ok && replace_target(tmp, target);
	if (!ok) {
		int saved = errno;
		unlink(tmp.c_str());
		errno = saved;
	}
	return ok;
}

// Synced before the rename, so after a power loss the path holds the old file or the new one.
bool commit_temp(unique_fd fd, const std::string& tmp, const std::string& target, bool ok)
{
	ok = ok && fsync(fd.get()) == 0;
	ok = fd.close() == 0 && ok;
	return rename_or_remove(tmp, target, ok);
}

bool commit_stream(FILE* f, const std::string& tmp, const std::string& target)
{
	bool ok = fflush(f) == 0 && !ferror(f) && fsync(fileno(f)) == 0;
	ok = fclose(f) == 0 && ok;
	return rename_or_remove(tmp, target, ok);
}

// A device node (/dev/null, /dev/console) is written in place: replacing it would take the
// device away. Only root can make one, so none is planted.
bool is_device(const char* path)
{
	struct stat st;
	return lstat(path, &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode));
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
	unique_fd fd(open(path, O_RDONLY | O_CLOEXEC));
	if (!fd)
		return std::nullopt;
	std::string out;
	if (!read_all(fd.get(), &out))
		return std::nullopt;
	return out;
}

void FileCloser::operator()(FILE* f) const
{
	if (f && tmp.empty())
		fclose(f);
	else if (f)
		commit_stream(f, tmp, target);
}

FilePtr open_private(const char* path, mode_t mode)
{
	if (is_device(path))
		return FilePtr(fopen(path, "we"));
	std::string tmp;
	unique_fd fd(create_temp_beside(path, mode, tmp));
	if (!fd)
		return nullptr;
	FILE* f = fdopen(fd.get(), "w");
	if (!f) {
		fd.reset();
		unlink(tmp.c_str());
		return nullptr;
	}
	fd.release(); // the FILE owns it now
	return FilePtr(f, FileCloser{tmp, path});
}

int close_file(FilePtr f)
{
	if (!f)
		return -1;
	FileCloser closer = f.get_deleter();
	FILE* file = f.release();
	if (closer.tmp.empty())
		return fclose(file) == 0 ? 0 : -1;
	return commit_stream(file, closer.tmp, closer.target) ? 0 : -1;
}

int write_file_mode(const char* path, std::string_view text, mode_t mode)
{
	if (is_device(path))
		return write_control_file(path, text);
	std::string tmp;
	unique_fd fd(create_temp_beside(path, mode, tmp));
	if (!fd)
		return -1;
	bool written = write_all(fd.get(), text);
	return commit_temp(std::move(fd), tmp, path, written) ? 0 : -1;
}

int buf_to_file(const char* path, std::string_view text) { return write_file_mode(path, text, 0644); }

int create_new_file(const char* path, std::string_view text, mode_t mode)
{
	unique_fd fd(create_exclusive(path, mode));
	if (!fd)
		return -1;
	bool ok = write_all(fd.get(), text);
	ok = fd.close() == 0 && ok;
	if (!ok)
		unlink(path);
	return ok ? 0 : -1;
}

int open_own_file(const char* path)
{
	unique_fd fd(open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
	if (!fd)
		return -1;
	struct stat st;
	if (fstat(fd.get(), &st) != 0 || !own_file(st)) {
		fd.reset();
		errno = EPERM;
		return -1;
	}
	return fd.release();
}

bool is_own_file(const char* path)
{
	struct stat st;
	return lstat(path, &st) == 0 && own_file(st);
}

int ensure_own_file(const char* path, mode_t mode)
{
	for (int round = 0; round < 4; round++) {
		struct stat st;
		if (lstat(path, &st) == 0) {
			if (own_file(st))
				return 0;
			if (move_aside(path, "a file of ours") != 0)
				return -1;
			continue;
		}
		if (errno != ENOENT)
			return -1;
		unique_fd fd(create_exclusive(path, mode));
		if (fd)
			return fd.close();
		if (errno != EEXIST)
			return -1;
	}
	return -1;
}

int writeproc(const char* path, std::string_view v)
{
	if (auto r = recorded_call(path_effect(path), echo_record_line(v, path)))
		return *r;
	return write_control_file(path, v);
}

int read_control_file(const char* path)
{
	const std::vector<std::string> argv{"sh", "-c", "cat " + std::string(path) + " 2>&1"};
	if (auto r = recorded(command_effect(argv), record_line(argv)))
		return *r;
	fflush(stdout);
	unique_fd fd(open(path, O_RDONLY | O_CLOEXEC));
	if (!fd) {
		// A kernel without the file is the usual case, not news for whoever made the call.
		if (errno != ENOENT)
			kr_logerror("%s: %s\n", path, strerror(errno));
		return 1;
	}
	std::string text;
	bool ok = read_all(fd.get(), &text);
	return write_all(STDOUT_FILENO, text) && ok ? 0 : 1;
}

int write_control_file(const char* path, std::string_view v)
{
	unique_fd fd(open(path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
	if (!fd)
		return -1;
	bool ok = write_all(fd.get(), v);
	return (fd.close() == 0 && ok) ? 0 : -1;
}

int write_fifo(const char* path, std::string_view v)
{
	if (auto r = recorded_call(path_effect(path), echo_record_line(v, path)))
		return *r;
	unique_fd fd(open(path, O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
	if (!fd)
		return -1;
	struct stat st;
	bool ok = fstat(fd.get(), &st) == 0 && S_ISFIFO(st.st_mode) &&
	          write(fd.get(), v.data(), v.size()) == static_cast<ssize_t>(v.size());
	return ok ? 0 : -1;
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

bool can_append(const char* path)
{
	unique_fd fd(open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
	return bool(fd);
}

std::string getdefaultconfig([[maybe_unused]] std::string_view service, std::string_view file)
{
	std::string user = "/jffs/etc/" + std::string(file);
	if (is_plain_name(file) && f_exists(user.c_str()))
		return user;
	return "/tmp/" + std::string(file);
}

unique_fd& unique_fd::operator=(unique_fd&& other) noexcept
{
	if (this != &other)
		reset(other.release());
	return *this;
}

int unique_fd::release()
{
	int fd = fd_;
	fd_ = -1;
	return fd;
}

void unique_fd::reset(int fd)
{
	if (fd_ >= 0)
		::close(fd_);
	fd_ = fd;
}

int unique_fd::close()
{
	if (fd_ < 0)
		return -1;
	return ::close(release());
}
