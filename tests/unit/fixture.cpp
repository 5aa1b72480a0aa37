#include "fixture.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/nvram.h"
#include "platform/text.h"

namespace {

std::vector<std::string> lines_of(const std::string& path)
{
	std::vector<std::string> out;
	std::ifstream in(path);
	for (std::string line; std::getline(in, line);)
		out.push_back(line);
	return out;
}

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
	nvram_close();
	for (const auto& [k, v] : settings)
		nvram_set(k, v);
}

Fixture::~Fixture()
{
	nvram_close();
	std::error_code ec;
	std::filesystem::remove_all(dir_, ec);
	for (const char* v :
	     {"NVRAM_DIR", "NVRAM_IMAGE", "SERVICE_RECORD", "SERVICE_LOG", "SERVICE_RECORD_FAIL"})
		unsetenv(v);
}

std::vector<std::string> Fixture::recorded() const { return lines_of(dir_ + "/record"); }
std::vector<std::string> Fixture::logged() const { return lines_of(dir_ + "/log"); }

void Fixture::clear_records() const
{
	std::ofstream(dir_ + "/record", std::ios::trunc);
	std::ofstream(dir_ + "/log", std::ios::trunc);
}

void Fixture::script_results(const std::string& rules) const
{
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
	return lstat(path.c_str(), &st) == 0;
}

mode_t Fixture::file_mode(const std::string& path)
{
	struct stat st;
	return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

int Fixture::as_nobody(const std::string& shell_line)
{
	std::string cmd =
	        "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c " + shell_quote(shell_line);
	int st = std::system(cmd.c_str());
	return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}
