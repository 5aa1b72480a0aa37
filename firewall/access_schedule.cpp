// firewall/access_schedule.cpp: when each access rule is in force: its schedule, the lan2wan
// jumps a generation writes, the flags of /tmp/.rule, the crontab lines that switch a rule, and
// the filter and filtersync routines that switch jumps in the running rules.
#include <fcntl.h>
#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "core/core.h"
#include "firewall/access_rules.h"
#include "firewall/fields.h"
#include "firewall/firewall.h"
#include "firewall/rules.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"

namespace {

// Decides from filter_todN whether a rule is in force and carries the answer into the lan2wan
// jumps. A generation writes the jumps due now, one flag per rule, and two crontab lines for each
// timed rule. Those lines later run main_filter for a single rule, while main_filtersync brings
// all the rules up to date in one go. Both go through set_rule_state, which under the firewall
// lock first updates the flags and then moves the jump, since the flags before n give its
// position.
std::optional<int> read_int(std::string_view s, int low, int high)
{
	int v = 0;
	auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
	// from_chars skips no blanks and stops at the first foreign character, so end must reach the
	// last byte: "7x", " 7" and a number too big for int are all refused.
	if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v < low || v > high)
		return std::nullopt;
	return v;
}

// "H:M" with hour 0..23 and minute 0..59.
bool read_clock(std::string_view s, int* h, int* m)
{
	size_t colon = s.find(':');
	if (colon == std::string_view::npos)
		return false;
	// Both parts are read before either is stored, so a failure leaves *h and *m as they were.
	auto hh = read_int(s.substr(0, colon), 0, 23), mm = read_int(s.substr(colon + 1), 0, 59);
	if (!hh || !mm)
		return false;
	*h = *hh;
	*m = *mm;
	return true;
}

// Each comma-separated token of a weekday list: a day 0..6 or a range "a-b" of them.
bool valid_days(std::string_view list)
{
	if (list.empty())
		return false;
	while (true) {
		size_t comma = list.find(',');
		std::string_view tok = list.substr(0, comma);
		size_t dash = tok.find('-');
		bool ok = dash == std::string_view::npos ? read_int(tok, 0, 6).has_value()
		                                         : read_int(tok.substr(0, dash), 0, 6) &&
		                                                   read_int(tok.substr(dash + 1), 0, 6);
		if (!ok)
			return false;
		if (comma == std::string_view::npos)
			return true;
		// A trailing comma leaves an empty token for the next pass, and read_int refuses it.
		list = list.substr(comma + 1);
	}
}

std::string tod_of(int n) { return nvram_nget("filter_tod%d", n); }

// cron reads its directory again only when the directory's time stamp changed, in whole
// seconds: a file written in the second cron last read it would go unseen. The stamp moves one
// second past its own, past any value a running cron can have taken.
void cron_dir_changed()
{
	struct stat st;
	if (stat(kScheduleJobDir, &st) != 0)
		return;
	struct timespec times[2] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT},
	                            {.tv_sec = st.st_mtime + 1, .tv_nsec = 0}};
	utimensat(AT_FDCWD, kScheduleJobDir, times, AT_SYMLINK_NOFOLLOW);
}

} // namespace

bool always_on(std::string_view tod) { return tod == "0:0 23:59 0-0" || tod == "0:0 23:59 0-6"; }

std::optional<Schedule> parse_schedule(std::string_view tod)
{
	// The day list ends up in a crontab line, so a control character anywhere refuses the whole
	// text.
	for (char c : tod)
		if (is_control(c))
			return std::nullopt;
	auto w = words(tod);
	Schedule s;
	// Words after the third are ignored.
	if (w.size() < 3 || !read_clock(w[0], &s.h1, &s.m1) || !read_clock(w[1], &s.h2, &s.m2) ||
	    !valid_days(w[2]))
		return std::nullopt;
	s.days = w[2];
	return s;
}

bool day_in_list(std::string_view list, const LocalTime& t)
{
	// The list is first spread over a table of days: "1-3,5" marks 1, 2, 3 and 5, so weekday 4 is
	// not in it.
	bool marked[7] = {};
	while (!list.empty()) {
		size_t comma = list.find(',');
		std::string tok(list.substr(0, comma));
		list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
		int a = 0, b = 0;
		// Only "a-b" fills both numbers. A single day returns 1 here and is read by atoi in the
		// other branch.
		if (sscanf(tok.c_str(), "%d-%d", &a, &b) == 2) {
			for (int d = a; d <= b; d++)
				if (d >= 0 && d <= 6)
					marked[d] = true;
		} else if (int d = atoi(tok.c_str()); d >= 0 && d <= 6) {
			marked[d] = true;
		}
	}
	return t.weekday >= 0 && t.weekday <= 6 && marked[t.weekday];
}

int rule_schedule_state(int n, const LocalTime& t)
{
	std::string tod = tod_of(n);
	if (tod.empty())
		return 0;
	if (always_on(tod))
		return 1;
	auto s = parse_schedule(tod);
	if (!s)
		return 0;
	// Times compare as hour * 100 + minute: 22:30 is 2230, so a window from 22:30 to 6:00 holds at
	// 2315 and at 130.
	bool now = day_in_list(s->days, t) &&
	           in_time_window_at(t.hour * 100 + t.minute, s->h1, s->m1, s->h2, s->m2);
	return now ? 2 : 0;
}

// Flag n itself is not counted in the result. With "1,0,1,0," state 1 and n 4 write back
// "1,0,1,1," and return 2.
int record_rule_state(int state, int n)
{
	auto text = read_file(kRuleFlags);
	if (!text)
		return -1;
	std::vector<int> flags;
	// Twenty flags with their commas take 40 bytes, well within the cut.
	std::string_view line = std::string_view(*text).substr(0, 99);
	line = line.substr(0, line.find('\n'));
	while (!line.empty() && (line[0] == '0' || line[0] == '1')) {
		flags.push_back(line[0] - '0');
		size_t comma = line.find(',');
		if (comma == std::string_view::npos)
			break;
		line = line.substr(comma + 1);
	}
	int before = 0;
	for (int i = 1; i < n && i <= static_cast<int>(flags.size()); i++)
		before += flags[i - 1];
	// An n beyond the flags read changes none of them, but the file is still rewritten.
	if (n >= 1 && n <= static_cast<int>(flags.size()))
		flags[n - 1] = state;
	std::string out;
	for (int f : flags)
		out += strprintf("%d,", f);
	if (write_file_mode(kRuleFlags, out, 0644) != 0)
		return -1;
	return before;
}

int set_rule_state(int state, int n)
{
	if (!lock_firewall())
		return -1;
	int before = record_rule_state(state, n);
	if (before < 0) {
		kr_loginfo("filter", "cannot read or rewrite %s\n", kRuleFlags);
		fprintf(stderr, "filter: cannot read or rewrite %s\n", kRuleFlags);
		unlock_firewall();
		return -1;
	}
	std::string chain = strprintf("grp_%d", n);
	eval_va_silence("iptables", "-D", "lan2wan", "-j", chain);
	if (state == 1)
		eval_va("iptables", "-I", "lan2wan", std::to_string(before + 1), "-j", chain);
	unlock_firewall();
	return 0;
}

bool write_schedules(const LocalTime& t)
{
	std::string flags, cron;
	for (int n = 1; n <= kAccessRules; n++) {
		int flag = 0;
		if (!nvram_nget("filter_rule%d", n).empty()) {
			std::string tod = tod_of(n);
			bool jump = false;
			if (tod.empty()) {
				jump = true;
			} else if (always_on(tod)) {
				jump = true;
				flag = 1;
			} else if (auto s = parse_schedule(tod)) {
				cron += strprintf("%02d %2d * * %s root /sbin/filter add %d\n", s->m1, s->h1,
				                  s->days.c_str(), n);
				cron += strprintf("%02d %2d * * %s root /sbin/filter del %d\n", s->m2, s->h2,
				                  s->days.c_str(), n);
				if (rule_schedule_state(n, t) == 2) {
					jump = true;
					flag = 1;
				}
			} else {
				log_skipped(strprintf("filter_tod%d", n), tod, "not a schedule");
			}
			if (jump)
				add_chain_rule("lan2wan -j grp_%d", n);
		}
		flags += strprintf("%d,", flag);
	}
	// cron makes its directory when it starts, but the firewall may come first.
	ensure_dir(kScheduleJobDir, 0700);
	if (write_file_mode(kRuleFlags, flags, 0644) != 0 ||
	    write_file_mode(kScheduleCrontab, cron, 0644) != 0) {
		kr_loginfo("firewall", "cannot write %s or %s\n", kRuleFlags, kScheduleCrontab);
		fprintf(stderr, "firewall: cannot write %s or %s\n", kRuleFlags, kScheduleCrontab);
		return false;
	}
	cron_dir_changed();
	return true;
}

int main_filter(int argc, char** argv)
{
	if (argc < 3) {
		fprintf(stderr, "usage: filter [add|del] number\n");
		return -1;
	}
	int n = atoi(argv[2]);
	if (n <= 0 || n > kAccessRules) // rules beyond the twenty do not exist
		return 0;
	std::string_view op = argv[1];
	// A flag file that cannot be read or rewritten ends the routine with status 1.
	if (op == "add")
		return set_rule_state(1, n) < 0 ? 1 : 0;
	if (op == "del")
		return set_rule_state(0, n) < 0 ? 1 : 0;
	return 0;
}

int main_filtersync(int /*argc*/, char** /*argv*/)
{
	LocalTime t = local_time();
	bool any = false;
	for (int n = 1; n <= kAccessRules && !any; n++)
		any = rule_schedule_state(n, t) > 0;
	bool sfe = any && nvram_match("sfe", "1");
	if (sfe)
		stop_sfe();
	int status = 0;
	for (int n = 1; n <= kAccessRules && status == 0; n++)
		if (set_rule_state(rule_schedule_state(n, t) > 0 ? 1 : 0, n) < 0)
			status = 1;
	if (sfe)
		start_sfe();
	return status;
}
