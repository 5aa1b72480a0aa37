// Counts and numbers taken from the settings: a hostile value neither keeps a boot step busy
// for hours nor overflows arithmetic.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "boot/boot.h"
#include "fixture.h"
#include "platform/nvram.h"

using ::testing::Contains;

namespace {

constexpr const char* kSensorMax = "/sys/devices/platform/IXP4XX-I2C.0/i2c-0/0-0028/temp1_max";

// start_nvram in a child that has `seconds` to finish: the tunnel walk of a huge count would
// take hours.
bool migrates_within(unsigned seconds)
{
	pid_t pid = fork();
	if (pid == 0) {
		alarm(seconds);
		start_nvram();
		_exit(0);
	}
	int status = 0;
	waitpid(pid, &status, 0);
	return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int failstates()
{
	int n = 0;
	for (const auto& [key, value] : nvram_list())
		n += key.starts_with("oet") && key.ends_with("_failstate");
	return n;
}

} // namespace

TEST(SettingCounts, HostileValuesAreBounded)
{
	struct Case {
		const char* key;
		const char* value;
		int failstates;         // tunnel records reset by the migration
		const char* sensor_max; // what the sensor limit receives
	} cases[] = {
	        {"oet_tunnels", "999999999", 32, nullptr},
	        {"oet_tunnels", "99999999999999999999", 32, nullptr},
	        {"oet_tunnels", "-5", 0, nullptr},
	        {"oet_tunnels", "3", 3, nullptr},
	        {"hwmon_temp_max", "30000000", 0, "2147483647"},
	        {"hwmon_temp_max", "-30000000", 0, "-2147483648"},
	        {"hwmon_temp_max", "99999999999", 0, "2147483647"},
	        {"hwmon_temp_max", "70", 0, "7000"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(std::string(c.key) + "=" + c.value);
		Fixture fx({{"nvram_ver", "9"}, {c.key, c.value}});
		EXPECT_TRUE(migrates_within(20));
		EXPECT_EQ(failstates(), c.failstates);
		if (c.sensor_max) {
			start_hwmon();
			EXPECT_THAT(fx.recorded(),
			            Contains(std::string("echo ") + c.sensor_max + " > " + kSensorMax));
		}
	}
}
