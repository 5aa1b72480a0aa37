// Counts and numbers taken from the settings: a hostile value neither keeps a boot step busy
// for hours nor overflows arithmetic.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "boot/boot.h"
#include "fixture.h"
#include "platform/store/nvram.h"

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

// The failed store writes of one migration with `tunnels` configured, run in a child whose
// store lies on a file system that is full: every write that needs room fails.
int failed_writes_on_full_store(const Fixture& fx, int tunnels)
{
	fx.clear_records();
	pid_t pid = fork();
	if (pid == 0) {
		std::string small = fx.dir() + "/small";
		mkdir(small.c_str(), 0700);
		if (unshare(CLONE_NEWNS) != 0 ||
		    mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
		    mount("none", small.c_str(), "tmpfs", 0, "size=256k") != 0)
			_exit(1);
		setenv("NVRAM_DIR", (small + "/store").c_str(), 1);
		nvram_close();
		nvram_set("nvram_ver", "9");
		nvram_seti("oet_tunnels", tunnels);
		int fd = open((small + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
		static const char block[4096] = {};
		while (write(fd, block, sizeof block) > 0) {
		}
		start_nvram();
		_exit(0);
	}
	int status = 0;
	waitpid(pid, &status, 0);
	if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
		return -1;
	int n = 0;
	for (const auto& line : fx.logged())
		n += line.find("commit failed") != std::string::npos;
	return n;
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

TEST(SettingCounts, TunnelWalkStopsAtTheFirstFailedWrite)
{
	Fixture fx;
	int without_tunnels = failed_writes_on_full_store(fx, 0);
	ASSERT_GT(without_tunnels, 0);
	EXPECT_EQ(failed_writes_on_full_store(fx, 32), without_tunnels + 1);
}
