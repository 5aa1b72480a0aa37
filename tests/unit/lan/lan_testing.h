// tests/unit/lan/lan_testing.h: veth pairs in the tests' private network namespace for the
// code paths that ask the kernel whether an interface exists (run_main comes with fixture.h).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fixture.h" // run_main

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
