// The iptables batch run for real against a stand-in iptables-restore that refuses a delete of a
// rule it does not hold ("line N failed", as both back-ends say it) and a stand-in iptables that
// logs each command run alone: how many restores a batch costs and what ends up applied.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "fixture.h"
#include "platform/system/command_batch.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// The restore reads its input, logs it as one line ("|" between commands), and fails at the
// first "-D R" whose R is not a line of $FAKE_RULES, or at any line naming BAD.
constexpr const char* kFakeRestore = R"(#!/bin/sh
input=$(cat)
printf '%s\n' "$input" | tr '\n' '|' >>"$FAKE_LOG"; echo >>"$FAKE_LOG"
n=0
printf '%s\n' "$input" | while IFS= read -r line; do
	n=$((n + 1))
	case $line in
	*BAD*) echo "iptables-restore: line $n failed"; exit 1 ;;
	"-D "*) grep -qxF -- "${line#-D }" "$FAKE_RULES" || { echo "iptables-restore: line $n failed"; exit 1; } ;;
	esac
done
)";
constexpr const char* kFakeIptables = "#!/bin/sh\necho \"alone: $*\" >>\"$FAKE_LOG\"\n";

class RealRun {
      public:
	explicit RealRun(const Fixture& fx) : dir_(fx.dir()), record_(getenv("SERVICE_RECORD"))
	{
		write(dir_ + "/bin/iptables-restore", kFakeRestore);
		write(dir_ + "/bin/iptables", kFakeIptables);
		path_ = getenv("PATH");
		setenv("PATH", (dir_ + "/bin:" + path_).c_str(), 1);
		setenv("FAKE_LOG", (dir_ + "/log").c_str(), 1);
		setenv("FAKE_RULES", (dir_ + "/rules").c_str(), 1);
		unsetenv("SERVICE_RECORD");
	}
	~RealRun()
	{
		setenv("PATH", path_.c_str(), 1);
		setenv("SERVICE_RECORD", record_.c_str(), 1);
	}
	void rules(const std::string& text) const { write(dir_ + "/rules", text, 0644); }
	std::vector<std::string> log() const
	{
		std::vector<std::string> lines;
		std::ifstream in(dir_ + "/log");
		for (std::string l; std::getline(in, l);)
			lines.push_back(l);
		return lines;
	}

      private:
	static void write(const std::string& path, const std::string& text, mode_t mode = 0755)
	{
		mkdir(path.substr(0, path.rfind('/')).c_str(), 0755);
		std::ofstream(path) << text;
		chmod(path.c_str(), mode);
	}
	std::string dir_, record_, path_;
};

const std::string kHead = "*mangle|:FILTER_IN - [0:0]|-A FILTER_IN -j RETURN|";

void start_like_shaping(const std::string& loopback_addr)
{
	RuleBatch b("iptables", "mangle");
	b.new_chain("FILTER_IN");
	b.add({"-A", "FILTER_IN", "-j", "RETURN"});
	for (const char* op : {"-D", "-I"})
		b.add({op, "PREROUTING", "-j", "FILTER_IN"});
	for (const char* op : {"-D", "-A"})
		b.add({op, "PREROUTING", "-d", loopback_addr, "-j", "MARK", "--set-mark", "0x1"});
}

TEST(RuleBatch, DeletesGoIntoTheRestoreAndWhatIsGoneIsAddedAnew)
{
	struct Case {
		const char* held; // the rules the stand-in holds
		std::vector<std::string> restores;
	};
	const std::string all = kHead + "-D PREROUTING -j FILTER_IN|-I PREROUTING -j FILTER_IN|"
	                                "-D PREROUTING -d 10.0.0.2 -j MARK --set-mark 0x1|"
	                                "-A PREROUTING -d 10.0.0.2 -j MARK --set-mark 0x1|COMMIT|";
	const Case cases[] = {
	        // A start over an earlier one: one restore.
	        {"PREROUTING -j FILTER_IN\nPREROUTING -d 10.0.0.2 -j MARK --set-mark 0x1\n", {all}},
	        // The table was replaced: the jump is gone, and so is everything that goes with it.
	        {"",
	         {all, kHead + "-I PREROUTING -j FILTER_IN|-A PREROUTING -d 10.0.0.2 -j MARK --set-mark "
	                       "0x1|COMMIT|"}},
	        // The loopback rule of an older WAN address: only its delete is left out.
	        {"PREROUTING -j FILTER_IN\nPREROUTING -d 10.0.0.1 -j MARK --set-mark 0x1\n",
	         {all, kHead + "-D PREROUTING -j FILTER_IN|-I PREROUTING -j FILTER_IN|"
	                       "-A PREROUTING -d 10.0.0.2 -j MARK --set-mark 0x1|COMMIT|"}},
	};
	for (const auto& c : cases) {
		Fixture fx;
		RealRun run(fx);
		run.rules(c.held);
		start_like_shaping("10.0.0.2");
		EXPECT_THAT(run.log(), ElementsAreArray(c.restores)) << c.held;
	}
}

TEST(RuleBatch, AnyOtherRefusalRunsEachCommandAlone)
{
	Fixture fx;
	RealRun run(fx);
	run.rules("PREROUTING -j FILTER_IN\n");
	{
		RuleBatch b("iptables", "mangle");
		for (const char* op : {"-D", "-I"})
			b.add({op, "PREROUTING", "-j", "FILTER_IN"});
		b.add({"-A", "FILTER_IN", "-j", "BAD"});
	}
	auto log = run.log();
	ASSERT_EQ(log.size(), 4u);
	EXPECT_THAT(std::vector<std::string>(log.begin() + 1, log.end()),
	            ElementsAre("alone: -t mangle -D PREROUTING -j FILTER_IN",
	                        "alone: -t mangle -I PREROUTING -j FILTER_IN",
	                        "alone: -t mangle -A FILTER_IN -j BAD"));
}

} // namespace
