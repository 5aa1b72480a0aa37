#include "fixture.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/system/log.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"

namespace {

constexpr const char* kOutputDirs[] = {"/tmp", "/var", "/jffs", "/mnt"};

// A missing file gives no lines, just like an empty one, so callers cannot tell "nothing recorded"
// from "no record file".
std::vector<std::string> lines_of(const std::string& path)
{
	std::vector<std::string> out;
	std::ifstream in(path);
	for (std::string line; std::getline(in, line);)
		out.push_back(line);
	return out;
}

// Mount points, from /proc/self/mountinfo: path and file system type.
std::vector<std::pair<std::string, std::string>> mounts()
{
	std::vector<std::pair<std::string, std::string>> out;
	for (const auto& line : lines_of("/proc/self/mountinfo")) {
		auto w = words(line);
		auto dash = std::find(w.begin(), w.end(), "-");
		// The mount point is the fifth field, but the number of optional fields before "-" varies,
		// so the type is found from the dash: "36 35 0:31 / /tmp rw shared:1 - tmpfs tmpfs rw"
		// gives /tmp and tmpfs.
		if (w.size() > 4 && dash + 1 < w.end())
			out.emplace_back(w[4], dash[1]);
	}
	return out;
}

bool holds_mount(const std::string& path, const std::vector<std::pair<std::string, std::string>>& m)
{
	// The added slash keeps the match to whole path parts: /tmp/a holds /tmp/a/b but not /tmp/ab.
	return std::any_of(m.begin(), m.end(),
	                   [&](const auto& e) { return e.first == path || e.first.starts_with(path + "/"); });
}

// Empties the output directories before each test, only where tests/isolate gave them their
// own tmpfs; what lives on another mount below them (a source tree in /tmp) stays.
class FreshDirs : public testing::EmptyTestEventListener {
	void OnTestStart(const testing::TestInfo&) override
	{
		const char* isolated = getenv("ISOLATED");
		if (!isolated || std::string(isolated) != "1")
			return;
		auto m = mounts();
		for (const char* dir : kOutputDirs) {
			// The directory must itself be a tmpfs mount point; one that is merely part of a
			// larger file system is left as it is.
			if (std::find(m.begin(), m.end(),
			              std::pair<std::string, std::string>(dir, "tmpfs")) == m.end())
				continue;
			std::error_code ec;
			for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
				if (!holds_mount(entry.path().string(), m))
					std::filesystem::remove_all(entry.path(), ec);
		}
	}
};

const bool fresh_dirs_installed = [] {
	// The listener list takes ownership of the object, so nothing here deletes it.
	testing::UnitTest::GetInstance()->listeners().Append(new FreshDirs);
	return true;
}();

} // namespace

Fixture::Fixture(std::initializer_list<std::pair<std::string, std::string>> settings)
{
	char tmpl[] = "/tmp/unit.XXXXXX";
	dir_ = mkdtemp(tmpl);
	setenv("NVRAM_DIR", (dir_ + "/store").c_str(), 1);
	setenv("NVRAM_IMAGE", (dir_ + "/image").c_str(), 1);
	setenv("SERVICE_RECORD", (dir_ + "/record").c_str(), 1);
	setenv("SERVICE_LOG", (dir_ + "/log").c_str(), 1);
	unsetenv("SERVICE_SANDBOX");
	unsetenv("SERVICE_RECORD_FAIL");
	kr_debug_reread_marker();
	kr_log_reset();
	nvram_close();
	for (const auto& [k, v] : settings)
		nvram_set(k, v);
}

Fixture::~Fixture()
{
	// The store is closed before its directory is deleted.
	nvram_close();
	std::error_code ec;
	std::filesystem::remove_all(dir_, ec);
	for (const char* v :
	     {"NVRAM_DIR", "NVRAM_IMAGE", "SERVICE_RECORD", "SERVICE_LOG", "SERVICE_RECORD_FAIL"})
		unsetenv(v);
}

std::vector<std::string> Fixture::recorded() const { return lines_of(dir_ + "/record"); }
// Lines without their leading time stamp, which the log layer's own tests look at.
std::vector<std::string> Fixture::logged() const
{
	auto lines = lines_of(dir_ + "/log");
	for (auto& l : lines)
		if (size_t blank = l.find(' '); blank != std::string::npos && blank > 0 && isdigit(l[0]))
			l.erase(0, blank + 1);
	return lines;
}

void Fixture::clear_records() const
{
	kr_log_reset();
	std::ofstream(dir_ + "/record", std::ios::trunc);
	std::ofstream(dir_ + "/log", std::ios::trunc);
}

void Fixture::script_results(const std::string& rules) const
{
	// The temporary stream is closed at the end of this statement, so the rules are on disk before
	// the variable names them. A further call replaces them.
	std::ofstream(dir_ + "/record_fail", std::ios::trunc) << rules;
	setenv("SERVICE_RECORD_FAIL", (dir_ + "/record_fail").c_str(), 1);
}

std::string Fixture::file(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	std::ostringstream s;
	s << in.rdbuf();
	return s.str();
}

bool Fixture::exists(const std::string& path)
{
	struct stat st;
	// lstat does not follow links, so a dangling symlink counts as existing.
	return lstat(path.c_str(), &st) == 0;
}

mode_t Fixture::file_mode(const std::string& path)
{
	struct stat st;
	return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

int Fixture::as_nobody(const std::string& shell_line)
{
	// std::system starts a shell of its own; the quoting carries the line through it as one
	// argument for the inner sh.
	std::string cmd =
	        "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c " + shell_quote(shell_line);
	int st = std::system(cmd.c_str());
	return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

FakeBoard::FakeBoard(const Fixture& fx, const char* board_code) : root_(fx.dir() + "/hw")
{
	std::filesystem::create_directories(root_);
	setenv("SERVICE_HWROOT", root_.c_str(), 1);
	if (board_code)
		setenv("SERVICE_BOARD", board_code, 1);
}

FakeBoard::~FakeBoard()
{
	unsetenv("SERVICE_HWROOT");
	unsetenv("SERVICE_BOARD");
}

void FakeBoard::file(const std::string& path, const std::string& text) const
{
	// Joined as strings because path's / operator would drop root_ when the right side is
	// absolute.
	std::filesystem::create_directories(std::filesystem::path(root_ + path).parent_path());
	std::ofstream(root_ + path, std::ios::binary | std::ios::trunc) << text;
}

void FakeBoard::dir(const std::string& path) const { std::filesystem::create_directories(root_ + path); }

void FakeBoard::remove(const std::string& path) const
{
	std::error_code ec;
	std::filesystem::remove_all(root_ + path, ec);
}

MainRun run_main(int (*fn)(int, char**), std::vector<std::string> args)
{
	// The pointers lead into args, which must not grow or move until fn returns. {"getbridge",
	// "eth1"} gives argc 2, with the closing null in argv[2].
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

std::vector<std::string> target_runner()
{
	std::vector<std::string> words;
	const char* runner = getenv("ISOLATE_RUNNER");
	std::istringstream in(runner ? runner : "");
	for (std::string w; in >> w;)
		words.push_back(w);
	return words;
}
