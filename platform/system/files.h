// platform/system/files.h: files, /proc and /sys writes, directories.
//
// Implemented in platform/system/files.cpp (reads, the file writer, control files),
// platform/system/aside.cpp (moving aside what stands in the way) and
// platform/system/dirs.cpp (directories).
//
// /tmp is shared with daemons that run as nobody, so every file the controller writes goes
// through one writer: a temporary file in the same directory, created O_EXCL|O_NOFOLLOW with
// its final mode, written, synced and renamed over the target. Whatever stood at the path is
// replaced, never written through, and a reader sees the old file or the whole new one; what is
// not our own file or link (a directory, a FIFO, anything of another user) is first moved aside
// to <path>.untrusted.<n> and logged, so a thing planted at the path never stops the write. A
// device node (/dev/null) is written in place. Writes under /proc/sys/net are Effect::Local,
// other /proc/sys and /sys writes Effect::Host.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Closes a FILE. For a file of open_private it also finishes the write: flushed and synced,
// the temporary file is renamed over `target`; after a failed write it is removed instead and
// the target stays as it was.
struct FileCloser {
	std::string tmp;
	std::string target;
	void operator()(FILE* f) const;
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Owns a file descriptor and closes it when it goes, on every return path. close() closes at
// once and tells whether it went well, which a writer must check (the last writes of a file can
// fail there).
class unique_fd {
      public:
	unique_fd() = default;
	explicit unique_fd(int fd) : fd_(fd) {}
	unique_fd(unique_fd&& other) noexcept : fd_(other.release()) {}
	unique_fd& operator=(unique_fd&& other) noexcept;
	unique_fd(const unique_fd&) = delete;
	unique_fd& operator=(const unique_fd&) = delete;
	~unique_fd() { reset(); }

	int get() const { return fd_; }
	explicit operator bool() const { return fd_ >= 0; }
	int release();           // the descriptor, no longer owned
	void reset(int fd = -1); // closes the one held, then holds fd
	int close();             // 0, or -1 when closing failed or none was held

      private:
	int fd_ = -1;
};

bool f_exists(const char* path);
std::optional<std::string> read_file(const char* path);
// Descriptor loops that go on after EINTR and short counts. write_all: false when a write
// fails. read_all: appends from where fd stands to its end, or until *out holds more than
// `max` bytes; false on a read error (what was read stays in *out).
bool write_all(int fd, std::string_view text);
bool read_all(int fd, std::string* out, size_t max = std::string::npos);

// The file writer, for text built as a stream: the FILE writes the temporary file, which
// takes the path when it is closed (reset() or the end of its scope). Null on failure.
FilePtr open_private(const char* path, mode_t mode = 0600);
// Closes a file of open_private: 0 when the new text is at its path, -1 when the write failed
// (the old file, if any, then stays).
int close_file(FilePtr f);
// A whole file through the writer; 0 on success.
int write_file_mode(const char* path, std::string_view text, mode_t mode);
int buf_to_file(const char* path, std::string_view text); // mode 0644

// Creates the file at the path itself, only when nothing is there (O_EXCL|O_NOFOLLOW); the
// failure says something was planted in the gap after a removal. 0 on success.
int create_new_file(const char* path, std::string_view text, mode_t mode);
// Opens, read-only and close-on-exec, a regular file of ours: not a link, owned by us, one
// link, writable by nobody else. The checks are made on the open descriptor. -1 otherwise.
int open_own_file(const char* path);
// The same check on what lstat finds at the path.
bool is_own_file(const char* path);
// A file a daemon opens by its name (dnsmasq's lease file, a relay's log): afterwards the path is
// our own regular file as is_own_file says. One that already is stays as it is, with what it
// holds; anything else is moved aside (logged, as the writer does) and an empty file with `mode`
// is made. In a sticky directory such as /tmp nobody else can then replace it. 0 on success.
int ensure_own_file(const char* path, mode_t mode);
// Moves what stands at the path to <path>.untrusted.<n> (an unguessable suffix once the
// numbered names are taken), never over an earlier one, and logs "<path> was not <what>, moved
// aside to ...". 0 when moved.
int move_aside(const char* path, const char* what);
// Whether the file can be opened for appending (made when missing, never through a link).
bool can_append(const char* path);

// The configuration file a daemon is started with: the user's own /jffs/etc/<file> when there
// is one, else the generated /tmp/<file>. `service` names the daemon it is for.
std::string getdefaultconfig(std::string_view service, std::string_view file);

// Kernel tunables and other control files. 0 on success, -1 on failure.
int writeproc(const char* path, std::string_view v);
int writeprocsys(const char* name, std::string_view v);    // /proc/sys/<name>
int writeprocsysnet(const char* name, std::string_view v); // /proc/sys/net/<name>
int writevaproc(std::string_view v, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int writeint(const char* path, int n);
// A write in place to a control file (/proc, /sys, a device attribute), not recorded: the
// caller has decided it is performed.
int write_control_file(const char* path, std::string_view v);
// A control file whose read is the action (reading a flush file empties a kernel table), read
// in process as `sh -c 'cat PATH 2>&1'` would and recorded as that line: what the file holds
// goes to standard output. A missing file (a kernel without that table) is passed over
// quietly, another failure to open it is logged. 0 when it was read.
int read_control_file(const char* path);
// One message into a daemon's control pipe (a FIFO that must already be there): a single
// non-blocking write(), so a daemon that is not reading never holds the caller up. Recorded as
// "echo V > PATH". 0 when the whole message went in.
int write_fifo(const char* path, std::string_view v);
// The record line of a control-file write: "echo V > PATH" (V and PATH shell-quoted).
std::string echo_record_line(std::string_view v, std::string_view path);

// The one way a service makes or uses a directory it writes into (run directories under /tmp,
// /var): afterwards `path` is a real directory (not a link) owned by us, with `mode`, that
// nobody else may write into beyond what `mode` allows. Whatever else stands there (a file, a
// link, a directory of another user or open to others) is moved aside to
// <path>.untrusted.<n> and logged, and a fresh directory is made. Missing parents are made
// too (with `mode` less group and other write); a parent must be ours or root's and closed to
// others unless sticky, a link among them only when ours or root's. 0 on success, -1 on failure.
int ensure_dir(const char* path, mode_t mode);
// Whether what lstat finds at the path is such a directory (for reading a directory whose
// contents root runs or copies, without changing it).
bool dir_is_ours(const char* path);
// mkdir -p with the exact mode (whatever the umask) for the directories it creates; what exists
// is left as it is. 0 when the directory exists afterwards. For directories outside the shared
// /tmp and /var only (a fresh /dev, the store's image directory); those go through ensure_dir.
int mkdir_p(const char* path, mode_t mode);

// Free space of the file system that holds `path`, in bytes (what statvfs gives ordinary
// users); 0 when it cannot be asked. Implemented in platform/system/disk_space.cpp.
unsigned long long freediskSpace(const char* path);
