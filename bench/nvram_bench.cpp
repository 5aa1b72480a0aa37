// bench/nvram_bench.cpp: the settings store at the size of a configured router.
//
// A store of 3,000 keys whose key=value records average 20 bytes, in a private directory:
//   FreshProcess      a forked child opening the store and reading 10 keys, against a child that
//                     does nothing; the counter store_us is the difference, the store's share of
//                     one invocation
//   CliGet / SpawnTrue  exec of "nvram get KEY" against exec of /bin/true
//   Sets3000, Gets3000, Getall, Commit  in one process
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/store/nvram.h"

extern char** environ;

namespace {

constexpr int kKeys = 3000;

std::string key_of(int i) { return "set" + std::to_string(i % 97) + "_k" + std::to_string(i); } // ~12 bytes
std::string value_of(int i, int round) { return "v" + std::to_string(i + round * kKeys).substr(0, 6); }

struct BenchStore {
	std::string dir;
	BenchStore()
	{
		char tmpl[] = "/tmp/nvram_bench.XXXXXX";
		dir = mkdtemp(tmpl);
		setenv("NVRAM_DIR", (dir + "/store").c_str(), 1);
		setenv("NVRAM_IMAGE", (dir + "/image").c_str(), 1);
		nvram_close();
		for (int i = 0; i < kKeys; i++)
			nvram_set(key_of(i), value_of(i, 0));
		nvram_close(); // children open the store themselves, as a new invocation does
	}
	~BenchStore()
	{
		nvram_close();
		std::filesystem::remove_all(dir);
	}
};

BenchStore& store()
{
	static BenchStore s;
	return s;
}

double fork_child_us(bool use_store)
{
	auto t0 = std::chrono::steady_clock::now();
	pid_t pid = fork();
	if (pid == 0) {
		if (use_store)
			for (int i = 0; i < 10; i++)
				benchmark::DoNotOptimize(nvram_get(key_of(i * 271)));
		_exit(0);
	}
	waitpid(pid, nullptr, 0);
	return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

void FreshProcess(benchmark::State& state)
{
	store();
	double base = 0, with = 0;
	for (auto _ : state) {
		base += fork_child_us(false);
		with += fork_child_us(true);
	}
	double n = double(state.iterations());
	state.counters["baseline_us"] = base / n;
	state.counters["with_store_us"] = with / n;
	state.counters["store_us"] = (with - base) / n;
}
BENCHMARK(FreshProcess)->Unit(benchmark::kMicrosecond);

std::string cli_path()
{
	char exe[PATH_MAX];
	ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
	std::string self(exe, n > 0 ? size_t(n) : 0);
	std::string dir = self.substr(0, self.rfind('/'));
	return dir.substr(0, dir.rfind('/')) + "/nvram";
}

void spawn_wait(const std::vector<std::string>& args)
{
	std::vector<char*> argv;
	for (const auto& a : args)
		argv.push_back(const_cast<char*>(a.c_str()));
	argv.push_back(nullptr);
	posix_spawn_file_actions_t fa;
	posix_spawn_file_actions_init(&fa);
	posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
	pid_t pid;
	if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0)
		waitpid(pid, nullptr, 0);
	posix_spawn_file_actions_destroy(&fa);
}

void CliGet(benchmark::State& state)
{
	store();
	std::vector<std::string> args{cli_path(), "get", key_of(7)};
	for (auto _ : state)
		spawn_wait(args);
}
BENCHMARK(CliGet)->Unit(benchmark::kMicrosecond);

void SpawnTrue(benchmark::State& state)
{
	for (auto _ : state)
		spawn_wait({"/bin/true"});
}
BENCHMARK(SpawnTrue)->Unit(benchmark::kMicrosecond);

void Sets3000(benchmark::State& state)
{
	store();
	int round = 1;
	for (auto _ : state) {
		for (int i = 0; i < kKeys; i++)
			nvram_set(key_of(i), value_of(i, round));
		round++;
	}
}
BENCHMARK(Sets3000)->Unit(benchmark::kMillisecond);

// Each get is a read transaction of its own, which takes a reader slot and gives it back.
void Gets3000(benchmark::State& state)
{
	store();
	for (auto _ : state)
		for (int i = 0; i < kKeys; i++)
			benchmark::DoNotOptimize(nvram_get(key_of(i)));
}
BENCHMARK(Gets3000)->Unit(benchmark::kMillisecond);

void Getall(benchmark::State& state)
{
	store();
	std::string buf;
	for (auto _ : state) {
		buf.resize(nvram_size());
		benchmark::DoNotOptimize(nvram_getall(buf.data(), buf.size()));
	}
	state.counters["bytes"] = double(buf.size());
}
BENCHMARK(Getall)->Unit(benchmark::kMicrosecond);

void Commit(benchmark::State& state)
{
	store();
	for (auto _ : state)
		benchmark::DoNotOptimize(nvram_commit());
}
BENCHMARK(Commit)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
