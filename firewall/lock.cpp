// firewall/lock.cpp: /tmp/.fw_lock, held by every process that rewrites the IPv4 rule set.
#include <unistd.h>

#include <cerrno>

#include "firewall/firewall.h"
#include "platform/system/files.h"
#include "platform/system/log.h"

namespace {

constexpr const char* kLock = "/tmp/.fw_lock";
constexpr int kTries = 11; // a holder is waited for 10 seconds, then the lock is taken over

// Creates the lock file holding "L"; false when something is already there (never followed).
bool create_lock() { return create_new_file(kLock, "L", 0600) == 0; }

} // namespace

void lock_firewall()
{
	for (int i = 1; i <= kTries; i++) {
		if (create_lock())
			return;
		if (errno != EEXIST)
			break;
		if (i < kTries)
			sleep(1);
	}
	// A holder that ran longer than 10 seconds, or a lock left by an aborted run: take it over.
	unlink(kLock);
	if (!create_lock())
		kr_loginfo("firewall", "cannot create %s, going on without the lock\n", kLock);
}

// Our own file: removed directly, no rm process.
void unlock_firewall() { unlink(kLock); }
