// firewall/lock.cpp: /tmp/.fw_lock, held by every process that rewrites the IPv4 rule set.
#include <unistd.h>

#include <cerrno>

#include "firewall/firewall.h"
#include "platform/system/clock.h"
#include "platform/system/files.h"
#include "platform/system/log.h"

namespace {

constexpr const char* kLock = "/tmp/.fw_lock";
// A holder is waited for 10 seconds, then the lock is taken over. It is looked for every 10 ms:
// a firewall run takes tens of milliseconds, and a longer pause would be time the waiting run
// (a lease event, a boot step) only idles.
constexpr long kWaitMs = 10000;
constexpr useconds_t kStepUs = 10000;

// Creates the lock file holding "L"; false when something is already there (never followed).
bool create_lock() { return create_new_file(kLock, "L", 0600) == 0; }

} // namespace

void lock_firewall()
{
	long deadline = monotonic_ms() + kWaitMs;
	while (true) {
		if (create_lock())
			return;
		if (errno != EEXIST || monotonic_ms() >= deadline)
			break;
		usleep(kStepUs);
	}
	// A holder that ran longer than 10 seconds, or a lock left by an aborted run: take it over.
	unlink(kLock);
	if (!create_lock())
		kr_loginfo("firewall", "cannot create %s, going on without the lock\n", kLock);
}

// Our own file: removed directly, no rm process.
void unlock_firewall() { unlink(kLock); }
