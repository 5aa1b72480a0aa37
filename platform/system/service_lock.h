// platform/system/service_lock.h: one service's operations, one at a time across processes.
//
// A ServiceLock holds flock(LOCK_EX) on /var/lock/service.<name> for its lifetime, so
// concurrent `service <name> start|stop|restart` calls run one after the other while calls
// for different services stay parallel. The lock file is opened O_CLOEXEC, so a daemon
// launched under the lock never holds it.
//
// Within a process the lock is re-entrant: a ServiceLock for a service whose lock this process
// already holds (an operation called directly by another one, a start that runs its own stop)
// goes on under it.
//
// A call that comes back into the controller from under the lock (a start that runs
// `service <name> ...` and waits for it) would wait for itself; it finds its name in the
// environment (SERVICE_LOCKS, "name:pid" words), checks that the pid is one of its ancestors
// and still holds the lock, and goes on under that lock instead of taking it again.
//
// A lock that cannot be had (no /var/lock of ours, the file not a regular file of ours) is
// logged and the call goes on without it, as does a call that waited longer than a call can
// take (kLockWaitSeconds), so one stuck call never blocks its service for good.
//
// Implemented in platform/system/service_lock.cpp.
#pragma once

#include <string>
#include <string_view>

class ServiceLock {
      public:
	explicit ServiceLock(std::string_view name);
	~ServiceLock();
	ServiceLock(const ServiceLock&) = delete;
	ServiceLock& operator=(const ServiceLock&) = delete;

	// True when this process or one of its ancestors holds the service's lock.
	bool held() const { return fd_ >= 0 || nested_; }

	static constexpr int kLockWaitSeconds = 300;

      private:
	std::string name_;
	int fd_ = -1;
	bool nested_ = false;
	std::string saved_env_; // SERVICE_LOCKS before this lock was added
	bool had_env_ = false;
};

// The lock file of a service: "/var/lock/service.<name>".
std::string service_lock_path(std::string_view name);
