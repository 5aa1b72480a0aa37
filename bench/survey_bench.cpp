// bench/survey_bench.cpp: decoding a site survey of 256 networks, each with an element of every
// kind the decoder reads, from one dump of nl80211 replies (and the channel survey before it).
//   Survey256   a whole survey in memory: the table allocated, the channel survey and the 256
//               scan results walked and decoded. Counters: us_per_network, allocations per
//               survey (the one table), allocations per element (0 is the aim)
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/unit/wireless/survey_canned.h"
#include "wireless/survey.h"

namespace {

std::atomic<long> g_allocs{0};

using namespace canned;

Bytes dump_of_256(size_t* elements)
{
	Bytes dump;
	for (unsigned f : {2412u, 2437u, 2462u, 5180u, 5745u})
		dump = cat({dump, message(NL80211_CMD_NEW_SURVEY_RESULTS, channel_attrs(f, -92, 1000, 200))});
	Bytes ies = every_element();
	*elements = 0;
	for (size_t at = 0; at + 2 <= ies.size(); at += 2 + ies[at + 1])
		++*elements;
	const unsigned freqs[] = {2412, 2437, 2462, 5180, 5745};
	for (int i = 0; i < 256; i++) {
		Bss b{.bssid = {2, 0, 0, 0, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)},
		      .freq = freqs[i % 5],
		      .ies = ies};
		dump = cat({dump, message(NL80211_CMD_NEW_SCAN_RESULTS, bss_attrs(b))});
	}
	return dump;
}

FILE* g_null = fopen("/dev/null", "w");

void both(void* ctx, const uint8_t* attrs, size_t len)
{
	auto* s = static_cast<SiteSurvey*>(ctx);
	survey_add_channel(*s, attrs, len);
	survey_add_bss(*s, attrs, len, g_null);
}

void Survey256(benchmark::State& state)
{
	size_t elements = 0;
	Bytes dump = dump_of_256(&elements);
	long allocs = 0;
	for (auto _ : state) {
		long before = g_allocs.load();
		auto s = new_site_survey();
		survey_walk_messages(dump.data(), dump.size(), both, s.get());
		allocs += g_allocs.load() - before;
		benchmark::DoNotOptimize(s->records[255]);
		if (s->count != 256)
			state.SkipWithError("not every network was recorded");
	}
	double per_survey = static_cast<double>(allocs) / static_cast<double>(state.iterations());
	state.counters["us_per_network"] = benchmark::Counter(
	        static_cast<double>(state.iterations()) * 256,
	        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::OneK::kIs1000);
	state.counters["allocs_per_survey"] = per_survey;
	state.counters["allocs_per_element"] = per_survey > 1 ? (per_survey - 1) / (256.0 * elements) : 0;
	state.counters["elements_per_network"] = static_cast<double>(elements);
}
BENCHMARK(Survey256)->Unit(benchmark::kMicrosecond);

} // namespace

// Every allocation of the process is counted; the replacement pair is malloc and free, which
// GCC's new/delete matching cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n)
{
	g_allocs.fetch_add(1, std::memory_order_relaxed);
	if (void* p = malloc(n ? n : 1))
		return p;
	throw std::bad_alloc();
}
void operator delete(void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }

BENCHMARK_MAIN();
