// boot/hwmon.cpp: temperature limits of the board's sensor.
#include "boot/boot.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/nvram.h"
#include "platform/text.h"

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

} // namespace

int start_hwmon()
{
	auto max = strprintf("%d", nvram_geti("hwmon_temp_max") * 100);
	auto hyst = strprintf("%d", nvram_geti("hwmon_temp_hyst") * 100);
	for (const auto& s : kSensors) {
		writevaproc(max, "%s/%s_max", s.dir, s.attribute);
		writevaproc(hyst, "%s/%s_max_hyst", s.dir, s.attribute);
	}
	kr_loginfo("hwmon", "successfully started\n");
	return 0;
}

int stop_hwmon() { return 0; }
