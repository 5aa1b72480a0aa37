// core/alignment.cpp: antenna alignment aids that turn a link's signal-to-noise ratio into a
// beep rhythm or an LED blink rate.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/core.h"
#include "platform/router/board.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/text.h"

namespace {

constexpr useconds_t kMs = 1000;
// Pause after a reading that gives nothing to show, so a lost link does not keep a core busy.
constexpr useconds_t kIdlePause = 100 * kMs;

struct link_quality {
	int signal;
	int noise;
};

// Output of one `iw` query of the interface, "" when it fails.
std::string iw_query(const std::string& ifname, const char* what)
{
	auto out = strprintf("/var/run/.alignment.%d", getpid()); // root-only directory
	int rc = _evalpid({"iw", "dev", ifname, what, "dump"}, out.c_str(), 5, nullptr);
	auto text = read_file(out.c_str());
	unlink(out.c_str());
	return rc == 0 && text ? *text : "";
}

// The integer after the first "<label>" in text.
std::optional<int> number_after(const std::string& text, std::string_view label, size_t from = 0)
{
	auto at = text.find(label, from);
	if (at == std::string::npos)
		return std::nullopt;
	return atoi(text.c_str() + at + label.size());
}

// Signal of the first associated station and noise of the channel in use; nullopt when no
// station is associated.
std::optional<link_quality> measure(const std::string& ifname)
{
	auto stations = iw_query(ifname, "station");
	auto signal = number_after(stations, "signal:");
	if (stations.find("Station ") == std::string::npos || !signal)
		return std::nullopt;
	auto survey = iw_query(ifname, "survey");
	auto in_use = survey.find("[in use]");
	auto noise = in_use == std::string::npos ? std::nullopt : number_after(survey, "noise:", in_use);
	return link_quality{*signal, noise.value_or(-95)};
}

// Waits for an associated station, then gives its SNR.
int wait_for_snr(const std::string& ifname)
{
	for (;;) {
		if (auto q = measure(ifname))
			return q->signal - q->noise;
		fprintf(stderr, "not associated, wait 5 seconds\n");
		sleep(5);
	}
}

void beep_once(int snr, int pin, int polarity)
{
	if (snr > 30) {
		fprintf(stderr, "snr perfect, full beep (%d)\n", snr);
		set_gpio(pin, 1 - polarity);
		usleep(kIdlePause);
		return;
	}
	int d = 31 - snr;
	fprintf(stderr, "snr is %d, beep interval %d\n", snr, d * 66);
	set_gpio(pin, 1 - polarity);
	usleep(d * 66 * kMs);
	set_gpio(pin, polarity);
	usleep(d * 66 * kMs);
}

int led_step(int snr, int snr_min, int snr_max, int pin, int polarity, int state)
{
	int d = snr - snr_min > 0 ? snr - snr_min : 0;
	int range = snr_max - snr_min;
	if (range <= d) {
		fprintf(stderr, "snr >= snr_max - snr_min\n");
		usleep(50 * kMs);
		set_gpio(pin, polarity);
		fprintf(stderr, "%d,%d\n", pin, polarity);
		return polarity;
	}
	fprintf(stderr, "else\n");
	int delay_us = (1000 - 875 * d / range) * 500; // 500 ms at d = 0
	state = state == 0 ? 1 : 0;
	usleep(delay_us);
	set_gpio(pin, state);
	fprintf(stderr, "%d,%d\n", pin, state);
	return state;
}

} // namespace

int main_beep(int argc, char** argv)
{
	if (argc != 4) {
		fprintf(stderr, "%s <interface> <gpio> <polarity>\n", argv[0]);
		return 1;
	}
	std::string ifname = argv[1];
	int pin = atoi(argv[2]);
	int polarity = atoi(argv[3]);
	for (;;) {
		int snr = wait_for_snr(ifname);
		if (snr < 0) {
			fprintf(stderr, "snr is %d, invalid\n", snr);
			usleep(kIdlePause);
			continue;
		}
		beep_once(snr, pin, polarity);
	}
}

int main_ledtracking(int argc, char** argv)
{
	if (argc < 5) {
		fprintf(stderr, "%s <interfacex> <gpio> <polarity> <snr-max>\n", argv[0]);
		return 1;
	}
	std::string ifname = argv[1];
	int pin = atoi(argv[2]);
	int polarity = atoi(argv[3]);
	int snr_max = atoi(argv[4]);
	int snr_min = snr_max / 6;
	std::optional<int> test_snr;
	if (argc == 6) {
		test_snr = atoi(argv[5]);
		fprintf(stderr, "use testsnr %d\n", *test_snr);
	}
	int state = 0;
	for (;;) {
		int snr = test_snr ? *test_snr : wait_for_snr(ifname);
		if (snr < 0) {
			fprintf(stderr, "snr is %d, invalid\n", snr);
			usleep(kIdlePause);
			continue;
		}
		state = led_step(snr, snr_min, snr_max, pin, polarity, state);
	}
}
