// platform/store/nvram_persist.cpp: commit to the flash image, backup and restore.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "platform/store/nvram.h"
#include "platform/store/nvram_image.h"
#include "platform/store/nvram_store.h"
#include "platform/system/files.h"
#include "platform/system/log.h"

namespace {

// Serialises commits, so images reach the flash in the order their snapshots were taken.
class CommitLock {
      public:
	CommitLock()
	{
		std::string path = std::string(store_dir()) + "/commit.lock";
		fd_.reset(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
		if (fd_)
			flock(fd_.get(), LOCK_EX);
	}

      private:
	unique_fd fd_;
};

void set_error(std::string* error, std::string text)
{
	if (error)
		*error = std::move(text);
}

int write_snapshot(const char* path, bool fixed_tmp, std::string* why)
{
	std::string img;
	{
		Txn txn(Txn::reading);
		if (!txn.ok()) {
			set_error(why, "the settings store cannot be read");
			return -1;
		}
		img = image_from_store(txn);
	}
	return image_write(path, img, fixed_tmp, why);
}

// The image about to be replaced becomes the previous one, so one damaged image never costs the
// settings. Only a sound image does: a damaged one never takes the place of a good previous one.
void keep_previous(const char* path)
{
	std::string file, why;
	if (image_load(path, kImageMax, file, &why) != ImageRead::ok)
		return;
	if (image_keep_previous(path, file, &why) != 0)
		kr_logerror("the previous settings image was not kept: %s\n", why.c_str());
}

} // namespace

int nvram_commit()
{
	// A stand-in store holds only this process's settings; writing it would wipe the image.
	if (store_is_fallback()) {
		kr_logerror("settings commit refused: the runtime store is unusable, %s left as it is\n",
		            store_image_path());
		return -1;
	}
	CommitLock lock;
	keep_previous(store_image_path());
	std::string why;
	if (write_snapshot(store_image_path(), true, &why) != 0) {
		kr_logerror("settings commit failed: %s\n", why.c_str());
		return -1;
	}
	return 0;
}

// The commit runs in a grandchild that init adopts, so the caller never leaves a zombie.
int nvram_async_commit()
{
	pid_t child = fork();
	if (child < 0)
		return -1;
	if (child == 0) {
		pid_t grandchild = fork();
		if (grandchild == 0)
			_exit(nvram_commit() == 0 ? 0 : 1);
		_exit(grandchild < 0 ? 1 : 0);
	}
	int status = 0;
	while (waitpid(child, &status, 0) < 0)
		if (errno != EINTR)
			return -1;
	return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

int nvram_export(const char* path, std::string* error)
{
	std::string why;
	if (write_snapshot(path, false, &why) != 0) {
		set_error(error, why);
		return -1;
	}
	return 0;
}

int nvram_import(const char* path, std::string* error, ImportCommit commit)
{
	std::string file, why;
	switch (image_load(path, kImportMax, file, &why)) {
	case ImageRead::missing:
		set_error(error, std::string(path) + ": no such file");
		return -1;
	case ImageRead::corrupt:
		set_error(error, std::string(path) + ": not a valid settings image (" + why + ")");
		return -1;
	case ImageRead::unreadable:
	case ImageRead::too_large:
		set_error(error, why);
		return -1;
	case ImageRead::ok:
		break;
	}
	// One transaction: the whole store is replaced, or, on any failure, left as it was.
	Txn txn(Txn::writing);
	bool ok = txn.drop(Db::settings) == 0 &&
	          image_records(file, [&txn](std::string_view k, std::string_view v) {
		          return txn.put_in_order(Db::settings, k, v) == 0;
	          });
	if (ok && commit == ImportCommit::yes && store_is_fallback()) {
		set_error(error, "the settings store is unusable; nothing was imported");
		return -1;
	}
	// With the commit, its lock is taken before the change is visible, so that a concurrent
	// commit cannot write a newer snapshot before this one.
	std::optional<CommitLock> lock;
	if (commit == ImportCommit::yes)
		lock.emplace();
	if (!ok || txn.commit() != 0) {
		set_error(error, "the settings store cannot be written");
		return -1;
	}
	if (commit == ImportCommit::no)
		return 0;
	// As in any commit, the image being replaced becomes the previous one. The checked file
	// holds the records the store now holds (a load of it gives the same settings), so it is
	// written as it stands rather than built again from the store.
	keep_previous(store_image_path());
	if (image_write(store_image_path(), file, true, &why) != 0) {
		kr_logerror("settings commit failed: %s\n", why.c_str());
		set_error(error, "the settings were imported, but the commit failed: " + why);
		return -1;
	}
	return 0;
}
