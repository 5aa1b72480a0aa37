// tests/unit/fixture.h: a record-mode world for one test: its own settings store and image, a
// record file for actions and a log file for messages; a fake board beside it.
//
// Under tests/isolate (the suite) every test also starts with empty /tmp, /var, /jffs and /mnt
// (its own tmpfs there), so what a test finds is what it wrote, whichever ran before it.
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
	std::vector<std::string> logged() const;          // lines of SERVICE_LOG ("tag: message", no time)
	void clear_records() const;                       // empties both
	static std::string file(const std::string& path); // whole content, "" when missing
	static bool exists(const std::string& path);
	static mode_t file_mode(const std::string& path); // permission bits, 0 when missing
	// Runs a /bin/sh line as the unprivileged user nobody (uid and gid 65534, no groups), as
	// a taken-over daemon would act; its exit status.
	static int as_nobody(const std::string& shell_line);
	const std::string& dir() const { return dir_; } // a private scratch directory

	// Rules of scripted results for recorded actions ("PATTERN STATUS" lines, platform/system/effects.h).
	void script_results(const std::string& rules) const;

      private:
	std::string dir_;
};

// A fake board for the length of a test: hardware files are read below the fixture's directory
// (SERVICE_HWROOT), and with a board code it is that board (SERVICE_BOARD).
class FakeBoard {
      public:
	explicit FakeBoard(const Fixture& fx, const char* board_code = nullptr);
	~FakeBoard();
	FakeBoard(const FakeBoard&) = delete;
	FakeBoard& operator=(const FakeBoard&) = delete;

	// A hardware file with its directories ("/proc/mtd", "/sys/class/gpio/gpio5/value").
	void file(const std::string& path, const std::string& text) const;
	void dir(const std::string& path) const;
	void remove(const std::string& path) const;
	const std::string& root() const { return root_; }

      private:
	std::string root_;
};

// A main routine run in this process with its standard output and error captured.
struct MainRun {
	int status;
	std::string out;
	std::string err;
};
MainRun run_main(int (*fn)(int, char**), std::vector<std::string> args);

// The words that run a program of the build in front of its path: the emulator of a cross run
// (ISOLATE_RUNNER, set by tools/cross-test), none on the build machine.
std::vector<std::string> target_runner();
