// Access-restriction schedules: the crontab lines and /tmp/.rule flags a generation writes, the
// filter add|del routine, filtersync at different times of day, and the weekday lists.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/dispatcher.h"
#include "firewall/access_rules.h"
#include "firewall/firewall.h"
#include "firewall_testing.h"
#include "fixture.h"
#include "platform/store/nvram.h"
#include "platform/system/files.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// Rule 1 at night across midnight on workdays, rule 2 without a schedule, rule 3 in office hours.
Settings three_rules()
{
	// The schedule text is start, end and weekdays. Hour 25 makes the schedule of rule 4
	// unreadable, and rule 5 covers the whole day on every weekday, so neither of them leads to
	// crontab lines.
	return {{"filter_rule1", "$STAT:1$NAME:night$$"},  {"filter_tod1", "22:5 6:0 1-5"},
	        {"filter_rule2", "$STAT:1$NAME:always$$"}, {"filter_rule3", "$STAT:2$NAME:office$$"},
	        {"filter_tod3", "8:0 17:30 1-5"},          {"filter_rule4", "$STAT:1$NAME:bad$$"},
	        {"filter_tod4", "25:0 6:0 1-5"},           {"filter_rule5", "$STAT:1$NAME:whole$$"},
	        {"filter_tod5", "0:0 23:59 0-6"}};
}

// Sets the time the code under test takes as now, as weekday and hour:minute, and removes it at
// the end of the scope so that later tests are not affected. It needs a named object: a temporary
// would be destroyed before the call it is meant for.
struct TimeOfRun {
	explicit TimeOfRun(const char* t) { setenv("SERVICE_TIME", t, 1); }
	~TimeOfRun() { unsetenv("SERVICE_TIME"); }
};

TEST(AccessSchedule, GenerationWritesCronLinesAndFlags)
{
	Fixture fx;
	apply(gateway_router());
	apply(three_rules());
	TimeOfRun at("3 23:30");
	start_firewall();
	// In the directory the router's cron reads, as a file of system-crontab lines.
	EXPECT_EQ(fx.file("/tmp/cron.d/access_schedules"), "05 22 * * 1-5 root /sbin/filter add 1\n"
	                                                   "00  6 * * 1-5 root /sbin/filter del 1\n"
	                                                   "00  8 * * 1-5 root /sbin/filter add 3\n"
	                                                   "30 17 * * 1-5 root /sbin/filter del 3\n");
	EXPECT_EQ(fx.file_mode("/tmp/cron.d"), 0700u);
	// Rule 1 in force by its schedule, rule 2 without one (flag 0), rule 4 unreadable, rule 5 always.
	EXPECT_EQ(fx.file("/tmp/.rule"), "1,0,0,0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,");
	std::string ipt = fx.file("/tmp/.ipt");
	EXPECT_NE(ipt.find("-A lan2wan -j grp_1\n-A lan2wan -j grp_2\n-A lan2wan -j grp_5\n"),
	          std::string::npos);
	EXPECT_EQ(ipt.find("grp_3\n-A"), std::string::npos);
}

// A schedule is judged in the router's time zone, which the dispatcher applies to the call:
// Wednesday 21:30 UTC is 22:30 in CET, inside rule 1's window from 22:05, and 20:30 in a zone
// two hours behind CET's side of UTC, outside it.
TEST(AccessSchedule, JudgedInTheLocalTimeOfTheTimeZoneSetting)
{
	struct {
		const char* zone;
		const char* flags;
	} cases[] = {
	        {"CET-1CEST,M3.5.0,M10.5.0/3", "1,0,0,0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,"},
	        {"UTC", "0,0,0,0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,"},
	        {"<-01>1", "0,0,0,0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.zone);
		Fixture fx;
		apply(gateway_router());
		apply(three_rules());
		nvram_set("time_zone", c.zone);
		TimeOfRun at("@1799271000"); // Wednesday 2027-01-06 21:30 UTC
		char prog[] = "service", name[] = "firewall", method[] = "start";
		char* argv[] = {prog, name, method, nullptr};
		EXPECT_EQ(dispatch(service_table, 3, argv), 0);
		EXPECT_EQ(fx.file("/tmp/.rule"), c.flags);
		unsetenv("TZ");
	}
}

TEST(AccessSchedule, FilterAddAndDelSwitchOneJumpInRuleOrder)
{
	Fixture fx;
	ASSERT_EQ(buf_to_file("/tmp/.rule", "1,0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,"), 0);
	char prog[] = "filter", add[] = "add", del[] = "del", five[] = "5", one[] = "1";
	char* add5[] = {prog, add, five};
	EXPECT_EQ(main_filter(3, add5), 0);
	char* del1[] = {prog, del, one};
	EXPECT_EQ(main_filter(3, del1), 0);
	EXPECT_THAT(fx.recorded(),
	            ElementsAre("iptables -D lan2wan -j grp_5", "iptables -I lan2wan 3 -j grp_5",
	                        "iptables -D lan2wan -j grp_1"));
	EXPECT_EQ(fx.file("/tmp/.rule"), "0,0,1,0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,");
	EXPECT_TRUE(firewall_lock_free());
}

TEST(AccessSchedule, FilterArgumentsOutsideTheRulesDoNothing)
{
	Fixture fx;
	char prog[] = "filter", add[] = "add", foo[] = "foo", zero[] = "0", three[] = "3", big[] = "25";
	char* usage[] = {prog, add};
	EXPECT_EQ(main_filter(2, usage), -1);
	// Rules run from 1 to 20, so 0 and 25 fall outside, and foo is no known action even with a
	// valid rule. These calls end with 0, unlike the one with too few arguments.
	for (auto args : {std::vector<char*>{prog, add, zero}, std::vector<char*>{prog, foo, three},
	                  std::vector<char*>{prog, add, big}})
		EXPECT_EQ(main_filter(3, args.data()), 0);
	EXPECT_THAT(fx.recorded(), IsEmpty());
}

TEST(AccessSchedule, FilterWithoutFlagsFileEndsWithStatusOne)
{
	Fixture fx;
	char prog[] = "filter", add[] = "add", two[] = "2";
	char* args[] = {prog, add, two};
	EXPECT_EQ(main_filter(3, args), 1);
	EXPECT_TRUE(firewall_lock_free());
}

TEST(AccessSchedule, FiltersyncJudgesEveryRuleAtTheTimeOfTheRun)
{
	struct Case {
		const char* time;
		std::vector<std::string> jumps; // every rule's jump is deleted first; these go back in
	};
	for (const auto& c : {
	             // Weekday 3 at 23:30 lies within 22:05 to 6:00 of rule 1 and outside the office
	             // hours of rule 3; at 12:00 it is the other way round. Rule 5 applies at all
	             // three times, and its position moves up to 1 when no lower rule is in force.
	             Case{"3 23:30", {"iptables -I lan2wan 1 -j grp_1", "iptables -I lan2wan 2 -j grp_5"}},
	             Case{"3 12:00", {"iptables -I lan2wan 1 -j grp_3", "iptables -I lan2wan 2 -j grp_5"}},
	             // Saturday early: Friday's night rule does not carry over past midnight.
	             Case{"6 03:00", {"iptables -I lan2wan 1 -j grp_5"}},
	     }) {
		Fixture fx;
		apply(three_rules());
		// With sfe on, the run also records the commands that switch the fast path, which the
		// checks on the first and last record rely on.
		apply({{"sfe", "1"}});
		// All flags start at 0, so the jumps that go back in follow from the schedules and the
		// time, not from an earlier state.
		ASSERT_EQ(buf_to_file("/tmp/.rule", "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,"), 0);
		TimeOfRun at(c.time);
		main_filtersync(0, nullptr);
		auto rec = fx.recorded();
		std::vector<std::string> jumps, deletes;
		for (const auto& l : rec) {
			if (l.starts_with("iptables -I"))
				jumps.push_back(l);
			if (l.starts_with("iptables -D lan2wan"))
				deletes.push_back(l);
		}
		EXPECT_THAT(jumps, ElementsAreArray(c.jumps)) << c.time;
		// One delete for each of the 20 rules, whether or not its flag was set.
		EXPECT_EQ(deletes.size(), 20u);
		// The fast path is off while the jumps change, and on again afterwards.
		EXPECT_EQ(rec.front(), "rmmod fast-classifier") << c.time;
		EXPECT_EQ(rec.back(), "sh -c 'echo 1 > /sys/fast_classifier/skip_to_bridge_ingress'")
		        << c.time;
	}
}

TEST(AccessSchedule, WeekdayLists)
{
	struct Case {
		const char* list;
		int weekday;
		bool in;
	};
	// A range that runs backwards, such as 5-3, matches no day rather than wrapping around the
	// week, and a day number beyond the week matches nothing by itself.
	for (const auto& c :
	     {Case{"1-5", 3, true}, Case{"1-5", 0, false}, Case{"0,6", 6, true}, Case{"0,2-3", 3, true},
	      Case{"9", 2, false}, Case{"5-3", 4, false}, Case{"", 0, false}, Case{"0-9", 6, true}})
		EXPECT_EQ(day_in_list(c.list, LocalTime{c.weekday, 12, 0}), c.in)
		        << c.list << " " << c.weekday;
	EXPECT_TRUE(parse_schedule("22:0 6:0 1-5"));
	// The parser is stricter than day_in_list: minute 60 or day 8 makes the whole schedule
	// invalid.
	EXPECT_FALSE(parse_schedule("22:0 6:60 1-5"));
	EXPECT_FALSE(parse_schedule("22:0 6:0 1-8"));
	// Text after the weekdays is refused, so a newline in the setting cannot bring a crontab line
	// of its own.
	EXPECT_FALSE(parse_schedule("22:0 6:0 1-5\n* * * * * root x"));
	// A missing weekday list is an error and does not stand for every day.
	EXPECT_FALSE(parse_schedule("22:0 6:0"));
}

} // namespace
