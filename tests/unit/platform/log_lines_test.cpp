// The log's lines as a person reads them: each with the local time of the router's time zone,
// none repeated within a call (but every failure counted), what was left out or failed also on
// standard error, and a reported failure remembered for the call's exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "fixture.h"
#include "platform/system/log.h"

using ::testing::ElementsAre;

namespace {

std::vector<std::string> raw_lines(const Fixture& fx)
{
	std::vector<std::string> out;
	std::string text = Fixture::file(fx.dir() + "/log");
	for (size_t pos = 0, end; (end = text.find('\n', pos)) != std::string::npos; pos = end + 1)
		out.push_back(text.substr(pos, end - pos));
	return out;
}

struct Zone {
	explicit Zone(const char* tz)
	{
		setenv("TZ", tz, 1);
		tzset();
	}
	~Zone()
	{
		unsetenv("TZ");
		tzset();
	}
};

TEST(LogLines, StampedWithTheLocalTimeOfTheZone)
{
	const struct {
		const char* tz;
		const char* offset;
	} zones[] = {{"UTC0", "+0000"}, {"<+0530>-5:30", "+0530"}, {"<-03>3", "-0300"}};
	for (const auto& z : zones) {
		Fixture fx;
		Zone zone(z.tz);
		kr_loginfo("cron", "daemon successfully stopped\n");
		auto lines = raw_lines(fx);
		ASSERT_EQ(lines.size(), 1u) << z.tz;
		EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})" +
		                                                  std::string("\\") + z.offset +
		                                                  " cron: daemon successfully stopped")))
		        << lines[0];
	}
}

TEST(LogLines, RepeatsOfOneCallAreDroppedButFailuresCount)
{
	Fixture fx;
	testing::internal::CaptureStderr();
	for (int i = 0; i < 3; i++) {
		kr_loginfo("firewall", "rules left out: TRIGGER\n");
		kr_logwarn("firewall", "forward_spec: port 80800 out of range\n");
		kr_logerror("settings commit failed: no space\n");
	}
	kr_loginfo("qos", "rules left out: TRIGGER\n"); // another tag is another line
	EXPECT_FALSE(kr_failed());
	kr_logfailure("dnsmasq", "failed to start\n");
	kr_logfailure("dnsmasq", "failed to start\n");
	EXPECT_TRUE(kr_failed());
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "firewall: forward_spec: port 80800 out of range\n"
	                                                  "dnsmasq: failed to start\n"
	                                                  "dnsmasq: failed to start\n");
	EXPECT_THAT(fx.logged(),
	            ElementsAre("firewall: rules left out: TRIGGER",
	                        "firewall: forward_spec: port 80800 out of range",
	                        "service: settings commit failed: no space",
	                        "service: settings commit failed: no space",
	                        "service: settings commit failed: no space", "qos: rules left out: TRIGGER",
	                        "dnsmasq: failed to start", "dnsmasq: failed to start"));
}

} // namespace
