// Many processes on one store: concurrent writers, first openers, writers killed mid-write.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixture.h"
#include "nvram_testing.h"
#include "platform/store/nvram.h"
#include "platform/store/nvram_image.h"
#include "platform/store/nvram_store.h"

using namespace nvram_testing;

namespace {

// Forks n children running body(i); they wait on a pipe so they start together.
// Returns how many exited with status 0.
template <class F> int run_together(int n, F body)
{
	int gate[2];
	if (pipe(gate) != 0)
		return 0;
	std::vector<pid_t> kids;
	for (int i = 0; i < n; i++) {
		pid_t pid = fork();
		if (pid == 0) {
			close(gate[1]);
			char c;
			while (read(gate[0], &c, 1) > 0) {
			}
			_exit(body(i) ? 0 : 1);
		}
		kids.push_back(pid);
	}
	close(gate[0]);
	close(gate[1]);
	int ok = 0;
	for (pid_t pid : kids) {
		int status = 0;
		waitpid(pid, &status, 0);
		ok += WIFEXITED(status) && WEXITSTATUS(status) == 0;
	}
	return ok;
}

} // namespace

TEST(NvramProcesses, ConcurrentWritersLoseNothing)
{
	Fixture fx({{"parent", "open before the fork"}});
	constexpr int kProcs = 32, kSets = 200;
	int ok = run_together(kProcs, [](int p) {
		for (int i = 0; i < kSets; i++)
			if (nvram_set("p" + std::to_string(p) + "_" + std::to_string(i),
			              std::to_string(p * i)) != 0)
				return false;
		return true;
	});
	EXPECT_EQ(ok, kProcs);
	EXPECT_EQ(nvram_list().size(), size_t(kProcs * kSets + 1));
	for (int p = 0; p < kProcs; p++)
		for (int i = 0; i < kSets; i += 37)
			EXPECT_EQ(nvram_safe_get("p" + std::to_string(p) + "_" + std::to_string(i)),
			          std::to_string(p * i));
}

TEST(NvramProcesses, FirstOpenersLoadTheImageOnce)
{
	Fixture fx;
	write_bytes(fx.dir() + "/image", image_with_payload(std::string("k=old\0\0", 7)));
	constexpr int kProcs = 16;
	// A second load would put "old" back over a child's value.
	int ok = run_together(kProcs, [](int p) {
		return nvram_set("k", "child" + std::to_string(p)) == 0 &&
		       nvram_seti("c" + std::to_string(p), 1) == 0;
	});
	EXPECT_EQ(ok, kProcs);
	EXPECT_NE(nvram_safe_get("k"), "old");
	EXPECT_EQ(nvram_list().size(), size_t(kProcs + 1));
}

// A child sets keys and commits without pause until it is killed; afterwards the store takes
// writes, every value is whole, and the image is sound or absent.
TEST(NvramProcesses, WriterKilledMidWriteLeavesStoreAndImageSound)
{
	Fixture fx({{"alive", "0"}});
	const std::string image = fx.dir() + "/image";
	const std::string filler(1500, 'f');
	srand(1);
	for (int round = 1; round <= 50; round++) {
		int ready[2];
		ASSERT_EQ(pipe(ready), 0);
		pid_t pid = fork();
		if (pid == 0) {
			close(ready[0]);
			for (long i = 0;; i++) {
				nvram_set("k" + std::to_string(i % 64), std::to_string(i) + ":" + filler);
				if (i % 16 == 0)
					nvram_commit();
				if (i % 7 == 0)
					nvram_states("k1 k2 k3");
				if (i == 1)
					close(ready[1]);
			}
		}
		close(ready[1]);
		char c;
		while (read(ready[0], &c, 1) > 0) {
		}
		close(ready[0]);
		usleep(useconds_t(rand() % 4000));
		kill(pid, SIGKILL);
		waitpid(pid, nullptr, 0);

		ASSERT_EQ(nvram_seti("alive", round), 0) << "round " << round;
		ASSERT_EQ(nvram_geti("alive"), round);
		for (const auto& [k, v] : nvram_list()) {
			if (k != "alive") {
				ASSERT_EQ(v.substr(v.find(':') + 1), filler) << k << " in round " << round;
			}
		}
		Records recs;
		std::string why;
		ImageRead r = image_read(image.c_str(), recs, &why);
		ASSERT_TRUE(r == ImageRead::ok || r == ImageRead::missing) << why << " in round " << round;
	}
	nvram_close();
	std::filesystem::remove_all(fx.dir() + "/store");
	EXPECT_GT(nvram_list().size(), 1u);
	EXPECT_EQ(count_containing(fx.logged(), "damaged"), 0);
}

// The write lock is a robust mutex: a holder killed inside its transaction neither blocks the
// next writer nor leaves its half-done write behind.
TEST(NvramProcesses, HolderOfTheWriteLockKilled)
{
	Fixture fx({{"k", "before"}});
	int ready[2];
	ASSERT_EQ(pipe(ready), 0);
	pid_t pid = fork();
	if (pid == 0) {
		Txn txn(Txn::writing);
		txn.put(Db::settings, "k", "half done");
		close(ready[1]);
		pause();
		_exit(0);
	}
	close(ready[1]);
	char c;
	while (read(ready[0], &c, 1) > 0) {
	}
	close(ready[0]);
	kill(pid, SIGKILL);
	waitpid(pid, nullptr, 0);
	// In a child with a time limit, so a lock left held fails the test instead of hanging it.
	int ok = run_together(1, [](int) {
		alarm(5);
		return nvram_set("after", "1") == 0;
	});
	EXPECT_EQ(ok, 1);
	EXPECT_EQ(nvram_safe_get("k"), "before");
	EXPECT_EQ(nvram_safe_get("after"), "1");
}
