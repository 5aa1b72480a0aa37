// tests/unit/fixture.h: a record-mode world for one test: its own settings store and image, a
// record file for actions and a log file for messages.
#pragma once

#include <sys/types.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

class Fixture {
      public:
	explicit Fixture(std::initializer_list<std::pair<std::string, std::string>> settings = {});
	~Fixture();
	Fixture(const Fixture&) = delete;
	Fixture& operator=(const Fixture&) = delete;

	std::vector<std::string> recorded() const;        // lines of SERVICE_RECORD
	std::vector<std::string> logged() const;          // lines of SERVICE_LOG ("tag: message")
	void clear_records() const;                       // empties both
	static std::string file(const std::string& path); // whole content, "" when missing
	static bool exists(const std::string& path);
	static mode_t file_mode(const std::string& path); // permission bits, 0 when missing
	// Runs a /bin/sh line as the unprivileged user nobody (uid and gid 65534, no groups), as
	// a taken-over daemon would act; its exit status.
	static int as_nobody(const std::string& shell_line);
	const std::string& dir() const { return dir_; } // a private scratch directory

	// Rules of scripted results for recorded actions ("PATTERN STATUS" lines, platform/effects.h).
	void script_results(const std::string& rules) const;

      private:
	std::string dir_;
};
