// boot/hwmon.cpp: temperature limits of the board's sensor.
#include <algorithm>
#include <climits>
#include <string>

#include "boot/boot.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/store/nvram.h"

namespace {

struct sensor {
	const char* dir;
	const char* attribute;
};

// The sensor's directory and attribute name differ between kernel versions; both are written.
constexpr sensor kSensors[] = {
        {"/sys/devices/platform/IXP4XX-I2C.0/i2c-adapter:i2c-0/0-0028", "temp"},
        {"/sys/devices/platform/IXP4XX-I2C.0/i2c-0/0-0028", "temp1"},
};

// Degrees to the sensor's hundredths, worked out in 64 bits: a huge setting is clamped to the
// largest limit the attribute takes instead of overflowing.
std::string hundredths(const char* key)
{
	long long v = static_cast<long long>(nvram_geti(key)) * 100;
	return std::to_string(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

} // namespace

int start_hwmon()
{
	auto max = hundredths("hwmon_temp_max");
	auto hyst = hundredths("hwmon_temp_hyst");
	for (const auto& s : kSensors) {
		writevaproc(max, "%s/%s_max", s.dir, s.attribute);
		writevaproc(hyst, "%s/%s_max_hyst", s.dir, s.attribute);
	}
	kr_loginfo("hwmon", "successfully started\n");
	return 0;
}

int stop_hwmon() { return 0; }
