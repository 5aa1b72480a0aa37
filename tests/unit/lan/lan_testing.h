// tests/unit/lan/lan_testing.h: running a main routine with its output captured, and veth
// pairs in the tests' private network namespace for the code paths that ask the kernel
// whether an interface exists.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

struct MainRun {
	int status;
	std::string out;
	std::string err;
};

inline MainRun run_main(int (*fn)(int, char**), std::vector<std::string> args)
{
	std::vector<char*> argv;
	for (auto& a : args)
		argv.push_back(a.data());
	argv.push_back(nullptr);
	testing::internal::CaptureStdout();
	testing::internal::CaptureStderr();
	int status = fn(static_cast<int>(args.size()), argv.data());
	fflush(stdout);
	fflush(stderr);
	std::string out = testing::internal::GetCapturedStdout();
	std::string err = testing::internal::GetCapturedStderr();
	return {status, out, err};
}

// A veth pair that exists for the life of the object (the tests run as root in their own
// network namespace; the code under test is in record mode and never changes it).
class Veth {
      public:
	Veth(std::string a, std::string b) : a_(std::move(a))
	{
		std::string cmd = "ip link add " + a_ + " type veth peer name " + b;
		ok_ = system(cmd.c_str()) == 0;
	}
	~Veth()
	{
		std::string cmd = "ip link del " + a_ + " 2>/dev/null";
		if (system(cmd.c_str()) != 0) {
		}
	}
	bool ok() const { return ok_; }

      private:
	std::string a_;
	bool ok_ = false;
};
