// firewall/lock.cpp: /tmp/.fw_lock, held by every process that rewrites the IPv4 rule set.
//
// The lock is flock(LOCK_EX) on the file, so the kernel releases it when its holder ends, however
// it ends: a holder that died costs the next caller no wait, and a live holder is waited for,
// never taken over. The file itself stays (removing it would let a late opener lock an inode
// nobody else sees). It must be a regular file of ours; anything else found at the path (planted
// by a process sharing /tmp) is moved aside and logged, and a fresh file made.
//
// A process that already holds the lock (start_firewall calling a step that takes it again)
// goes on under it; the descriptor is close-on-exec, so programs run under the lock never
// hold it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "firewall/firewall.h"
#include "platform/system/clock.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/system/text.h"

namespace {

constexpr const char* kLock = "/tmp/.fw_lock";
// A live holder is looked for every 10 ms: a firewall run takes tens of milliseconds, and a
// longer pause would be time the waiting run (a lease event, a boot step) only idles.
constexpr long kPollMs = 10;

int g_fd = -1;   // the locked descriptor while this process holds the lock
int g_depth = 0; // nested lock_firewall calls of this process

// Whatever is at the path and is not our lock file goes to <path>.untrusted.<n>.
void move_aside_planted()
{
	for (int n = 1; n <= 100; n++) {
		std::string aside = strprintf("%s.untrusted.%d", kLock, n);
		if (renameat2(AT_FDCWD, kLock, AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
			kr_logerror("%s was not a file of ours, moved aside to %s\n", kLock, aside.c_str());
			return;
		}
		if (errno != EEXIST)
			return;
	}
}

// Our lock file, opened; made when missing. -1 when none can be had.
int open_lock_file()
{
	for (int attempt = 0; attempt < 3; attempt++) {
		int fd = open_own_file(kLock);
		if (fd >= 0)
			return fd;
		struct stat st;
		if (lstat(kLock, &st) == 0 && !is_own_file(kLock))
			move_aside_planted();
		// Another process may make it at the same moment; either file is then the one.
		if (create_new_file(kLock, "L", 0600) != 0 && errno != EEXIST)
			return -1;
	}
	return -1;
}

bool wait_for(int fd)
{
	long deadline = monotonic_ms() + kFirewallLockWaitSeconds * 1000L;
	while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
		if ((errno != EWOULDBLOCK && errno != EINTR) || monotonic_ms() >= deadline)
			return false;
		usleep(kPollMs * 1000);
	}
	return true;
}

} // namespace

bool lock_firewall()
{
	if (g_depth > 0) {
		g_depth++;
		return true;
	}
	int fd = open_lock_file();
	if (fd < 0) {
		kr_logerror("%s: cannot open the firewall lock\n", kLock);
		return false;
	}
	if (!wait_for(fd)) {
		kr_logerror("%s: still held after %d s, the rules were left as they are\n", kLock,
		            kFirewallLockWaitSeconds);
		close(fd);
		return false;
	}
	g_fd = fd;
	g_depth = 1;
	return true;
}

void unlock_firewall()
{
	if (g_depth == 0 || --g_depth > 0)
		return;
	flock(g_fd, LOCK_UN); // a child forked meanwhile may share the descriptor
	close(g_fd);
	g_fd = -1;
}
