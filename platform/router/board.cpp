// platform/router/board.cpp: the board code, LEDs and GPIO lines, and the time zone file.
//
// LEDs are the board's GPIO LEDs named generic_<n> (/sys/devices/platform/leds-gpio/leds/generic_<n>),
// GPIO lines the sysfs GPIO interface (/sys/class/gpio/gpio<pin>). Writes to them reach the
// host: they are recorded in the sandbox as "echo V > PATH".
#include "platform/router/board.h"

#include <cstdlib>
#include <ctime>

#include "platform/system/effects.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"

namespace {

constexpr const char* kTimezoneFile = "/tmp/TZ";

// A host control file: recorded at its real path, written below SERVICE_HWROOT.
int write_hw(const std::string& path, std::string_view v)
{
	if (auto r = recorded_call(Effect::Host, echo_record_line(v, path)))
		return *r;
	return write_control_file(hw_path(path).c_str(), v);
}

std::string led_dir(int led) { return strprintf("/sys/devices/platform/leds-gpio/leds/generic_%d", led); }

std::string gpio_dir(int pin) { return strprintf("/sys/class/gpio/gpio%d", pin); }

// POSIX TZ text: letters, digits and the punctuation of offsets and rules ("/" for a rule's
// time), one line. A leading "/" (or ":/") and ".." would make the C library read a file.
bool is_tz_text(std::string_view tz)
{
	if (tz.empty() || tz.size() > 64 || tz.starts_with('/') || tz.starts_with(":/") ||
	    tz.find("..") != std::string_view::npos)
		return false;
	for (char c : tz) {
		bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
		          std::string_view("+-,.:/<>").find(c) != std::string_view::npos;
		if (!ok)
			return false;
	}
	return true;
}

} // namespace

std::string hw_path(std::string_view path)
{
	const char* root = getenv("SERVICE_HWROOT");
	return (root && *root) ? std::string(root) + std::string(path) : std::string(path);
}

int getRouterBrand()
{
	const char* env = getenv("SERVICE_BOARD");
	if (env && *env)
		return atoi(env);
	return nvram_geti("router_brand_code");
}

int led_control(int led, int state)
{
	if (led < 0)
		return -1;
	return write_hw(led_dir(led) + "/brightness", state == 0 ? "255" : "0");
}

int set_led_trigger(int phy, int led)
{
	if (phy < 0 || led < 0)
		return -1;
	return write_hw(led_dir(led) + "/trigger", strprintf("phy%dtpt", phy));
}

int set_gpio(int pin, int value)
{
	if (pin < 0)
		return -1;
	if (!f_exists(hw_path(gpio_dir(pin)).c_str()))
		write_hw("/sys/class/gpio/export", std::to_string(pin));
	write_hw(gpio_dir(pin) + "/direction", "out");
	return write_hw(gpio_dir(pin) + "/value", value ? "1" : "0");
}

int get_gpio(int pin)
{
	if (pin < 0)
		return -1;
	auto v = read_file(hw_path(gpio_dir(pin) + "/value").c_str());
	if (!v || v->empty())
		return -1;
	return (*v)[0] == '1' ? 1 : 0;
}

namespace {

void use_timezone(const std::string& tz)
{
	setenv("TZ", tz.c_str(), 1);
	tzset();
}

} // namespace

bool apply_timezone()
{
	std::string tz = nvram_safe_get("time_zone");
	if (!is_tz_text(tz))
		return false;
	use_timezone(tz);
	return true;
}

// The time zone setting, when it is plain TZ text, goes to /tmp/TZ (which the C library and
// the daemons read) and into this process's environment.
void update_timezone()
{
	std::string tz = nvram_safe_get("time_zone");
	if (!is_tz_text(tz)) {
		if (!tz.empty())
			kr_logwarn("service", "time_zone is not a TZ text, not used\n");
		return;
	}
	buf_to_file(kTimezoneFile, tz + "\n");
	use_timezone(tz);
}
