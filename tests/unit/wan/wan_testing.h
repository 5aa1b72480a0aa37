// tests/unit/wan/wan_testing.h: lease environments and the lines of one recorded command.
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// Sets the DHCP client's event variables for the life of the object; all others it names are
// unset, so one case never sees the last one's lease.
class LeaseEnv {
      public:
	using Vars = std::vector<std::pair<std::string, std::string>>;
	LeaseEnv(std::initializer_list<std::pair<std::string, std::string>> vars) : LeaseEnv(Vars(vars)) {}
	explicit LeaseEnv(const Vars& vars)
	{
		for (const char* k : kNames)
			unsetenv(k);
		for (const auto& [k, v] : vars)
			setenv(k.c_str(), v.c_str(), 1);
	}
	~LeaseEnv()
	{
		for (const char* k : kNames)
			unsetenv(k);
	}

	LeaseEnv(const LeaseEnv&) = delete;
	LeaseEnv& operator=(const LeaseEnv&) = delete;

      private:
	static constexpr const char* kNames[] = {
	        "interface", "ip",    "subnet",       "router",         "dns",
	        "domain",    "lease", "staticroutes", "msstaticroutes", "routes"};
};

inline std::vector<std::string> lines_starting(const std::vector<std::string>& lines,
                                               const std::string& prefix)
{
	std::vector<std::string> out;
	for (const auto& l : lines)
		if (l.rfind(prefix, 0) == 0)
			out.push_back(l);
	return out;
}

// The lines that hold `part` anywhere.
inline std::vector<std::string> lines_with(const std::vector<std::string>& lines, const std::string& part)
{
	std::vector<std::string> out;
	for (const auto& l : lines)
		if (l.find(part) != std::string::npos)
			out.push_back(l);
	return out;
}
