// A pipeline of two programs for real: the first one's output and errors reach the second.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "fixture.h"
#include "platform/system/exec.h"

TEST(PlatformPipe, OutputAndErrorsReachTheReader)
{
	Fixture fx;
	unsetenv("SERVICE_RECORD"); // done for real
	std::string out = fx.dir() + "/out";
	ASSERT_EQ(eval_piped({"sh", "-c", "echo out; echo err >&2"}, {"sh", "-c", "cat > " + out}), 0);
	for (int i = 0; i < 200 && Fixture::file(out).size() < 8; i++)
		usleep(10000);
	EXPECT_EQ(Fixture::file(out), "out\nerr\n");
}
