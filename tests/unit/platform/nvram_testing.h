// tests/unit/platform/nvram_testing.h: helpers shared by the settings store tests.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixture.h"

namespace nvram_testing {

// A store directory that can never be made (nothing can be created below /proc).
inline constexpr const char* kUnusableStoreDir = "/proc/.no-such-store/store";

inline void put_be32(std::string& s, uint32_t v)
{
	for (int shift = 24; shift >= 0; shift -= 8)
		s.push_back(char(v >> shift));
}

// Bitwise CRC-32 (the zlib/Ethernet one), independent of the store's table version.
inline uint32_t crc32_bitwise(const std::string& data)
{
	uint32_t c = 0xFFFFFFFFu;
	for (unsigned char b : data) {
		c ^= b;
		for (int k = 0; k < 8; k++)
			c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
	}
	return ~c;
}

// A well-formed header over any payload, to build images whose checksum is right.
inline std::string image_with_payload(const std::string& payload)
{
	std::string img = "STO1";
	put_be32(img, uint32_t(payload.size()));
	put_be32(img, crc32_bitwise(payload));
	return img + payload;
}

inline void write_bytes(const std::string& path, const std::string& bytes)
{
	FILE* f = fopen(path.c_str(), "wb");
	fwrite(bytes.data(), 1, bytes.size(), f);
	fclose(f);
}

inline int count_containing(const std::vector<std::string>& lines, const std::string& text)
{
	int n = 0;
	for (const auto& l : lines)
		n += l.find(text) != std::string::npos;
	return n;
}

// The built nvram program: $NVRAM_CLI, else ../nvram next to the test binary's directory.
inline std::string cli_path()
{
	if (const char* p = getenv("NVRAM_CLI"))
		return p;
	char exe[PATH_MAX];
	ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
	std::string self(exe, n > 0 ? size_t(n) : 0);
	std::string dir = self.substr(0, self.rfind('/'));
	return dir.substr(0, dir.rfind('/')) + "/nvram";
}

struct CliResult {
	int status;
	std::string out;
	std::string err;
};

enum class RunAs { caller, nobody };

// Runs the nvram program with args in the fixture's store, as the caller or as nobody (through
// setpriv); stdout and stderr captured.
inline CliResult run_cli(const Fixture& fx, const std::vector<std::string>& args, RunAs who = RunAs::caller)
{
	std::string out = fx.dir() + "/cli.out", err = fx.dir() + "/cli.err";
	std::vector<std::string> cmd;
	if (who == RunAs::nobody)
		cmd = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
	for (auto& w : target_runner())
		cmd.push_back(w);
	cmd.push_back(cli_path());
	cmd.insert(cmd.end(), args.begin(), args.end());
	pid_t pid = fork();
	if (pid == 0) {
		std::vector<char*> argv;
		for (auto& a : cmd)
			argv.push_back(a.data());
		argv.push_back(nullptr);
		if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr))
			_exit(126);
		execvp(argv[0], argv.data());
		_exit(127);
	}
	int status = 0;
	waitpid(pid, &status, 0);
	return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Fixture::file(out), Fixture::file(err)};
}

} // namespace nvram_testing
