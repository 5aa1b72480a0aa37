// tests/unit/firewall/firewall_testing.h: helpers of the firewall tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

using Settings = std::vector<std::pair<std::string, std::string>>;

// A router in gateway mode with an active DHCP WAN on ixp1 and the LAN bridge br0.
Settings gateway_router();
void apply(const Settings& settings);

// An interface of the test's network namespace (a bridge: the kernel here has no dummy
// devices), removed at the end.
class TestLink {
      public:
	explicit TestLink(std::string name);
	~TestLink();
	TestLink(const TestLink&) = delete;
	TestLink& operator=(const TestLink&) = delete;

      private:
	std::string name_;
};

// The lines of text that contain every one of the words.
std::vector<std::string> lines_with(const std::string& text, const std::vector<std::string>& words);

// Whether another process could take the firewall lock now (nobody holds it).
bool firewall_lock_free();
