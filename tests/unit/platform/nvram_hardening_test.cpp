// The settings store against a local unprivileged process and against store failures: each
// case first does what the attacker (or the failing machine) does, then checks that the saved
// settings survive and that nothing is decided on a value that could not be read.
#include <gtest/gtest.h>
#include <lmdb.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "boot/boot.h"
#include "lan/lan.h"
#include "fixture.h"
#include "nvram_testing.h"
#include "platform/store/nvram.h"

using namespace nvram_testing;

namespace {

constexpr uid_t kNobody = 65534;

// A process that takes every reader slot of the store in NVRAM_DIR and holds them until it is
// destroyed: the many live store users of a busy router, all reading at once.
class ReaderHog {
      public:
	ReaderHog()
	{
		int ready[2];
		if (pipe(ready) != 0 || pipe(release_) != 0)
			return;
		pid_ = fork();
		if (pid_ == 0) {
			close(ready[0]);
			close(release_[1]);
			_exit(hold(ready[1], release_[0]));
		}
		close(ready[1]);
		close(release_[0]);
		char c = 0;
		held_ = read(ready[0], &c, 1) == 1 && c == 'y';
		close(ready[0]);
	}
	~ReaderHog()
	{
		close(release_[1]);
		waitpid(pid_, nullptr, 0);
	}
	bool held() const { return held_; }

      private:
	static int hold(int ready, int release)
	{
		MDB_env* env;
		mdb_env_create(&env);
		mdb_env_set_maxdbs(env, 3);
		const char* dir = getenv("NVRAM_DIR");
		if (mdb_env_open(env, dir, MDB_NOTLS | MDB_RDONLY, 0600) != 0)
			return 1;
		std::vector<MDB_txn*> readers;
		MDB_txn* txn;
		int rc;
		while ((rc = mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn)) == 0)
			readers.push_back(txn);
		char c = rc == MDB_READERS_FULL ? 'y' : 'n';
		if (write(ready, &c, 1) != 1)
			return 1;
		while (read(release, &c, 1) > 0) {
		}
		return 0;
	}

	pid_t pid_ = -1;
	int release_[2] = {-1, -1};
	bool held_ = false;
};

// Runs f in a child process with a store handle of its own, as a separate invocation would.
bool in_child(const std::function<void()>& f)
{
	pid_t pid = fork();
	if (pid == 0) {
		f();
		_exit(0);
	}
	int status = 0;
	waitpid(pid, &status, 0);
	return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A directory nobody may use: fx.dir() opened for traversal, the directory owned by nobody.
std::string nobody_dir(const Fixture& fx, const std::string& name, mode_t mode)
{
	chmod(fx.dir().c_str(), 0755);
	std::string d = fx.dir() + "/" + name;
	mkdir(d.c_str(), mode);
	chown(d.c_str(), kNobody, kNobody);
	chmod(d.c_str(), mode);
	return d;
}

// records: "key=value\0" each; the closing empty record is added.
void write_image(const std::string& path, const std::string& records)
{
	write_bytes(path, image_with_payload(records + std::string(1, '\0')));
}

// True when nobody can put a file into dir (to swap the store's data file for one of its own).
bool nobody_can_plant_in(const std::string& dir)
{
	pid_t pid = fork();
	if (pid == 0) {
		execlp("setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sh", "-c",
		       "echo forged 2>/dev/null > \"$1/data.mdb.new\"", "sh", dir.c_str(),
		       static_cast<char*>(nullptr));
		_exit(127);
	}
	int status = 0;
	waitpid(pid, &status, 0);
	return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// nobody prepares the store directory before root's first open, in a shared sticky directory
// like /tmp: open to all, or a link to a directory of its own. Root's store must end up in a
// fresh private directory of its own, the planted one moved aside and the move logged.
void planted_store_dir(Fixture& fx, bool as_link)
{
	std::string shared = fx.dir() + "/shared";
	chmod(fx.dir().c_str(), 0755);
	mkdir(shared.c_str(), 01777);
	chmod(shared.c_str(), 01777);
	std::string store = shared + "/.kvstore";
	std::string target = as_link ? nobody_dir(fx, "evil", 0777) : store;
	if (!as_link)
		nobody_dir(fx, "shared/.kvstore", 0777);
	else
		ASSERT_EQ(symlink(target.c_str(), store.c_str()), 0);
	setenv("NVRAM_DIR", store.c_str(), 1);
	nvram_close();

	ASSERT_EQ(nvram_set("rc_startup", "echo root's own script"), 0);
	struct stat st;
	ASSERT_EQ(lstat(store.c_str(), &st), 0);
	EXPECT_TRUE(S_ISDIR(st.st_mode));
	EXPECT_EQ(st.st_uid, geteuid());
	EXPECT_EQ(st.st_mode & 07777, 0700u);
	EXPECT_FALSE(nobody_can_plant_in(store));
	EXPECT_TRUE(Fixture::exists(store + ".untrusted.1"));
	EXPECT_EQ(count_containing(fx.logged(), "moved aside"), 1);
	// Nothing of root's store went into the planted directory.
	EXPECT_FALSE(Fixture::exists((as_link ? target : store + ".untrusted.1") + "/data.mdb"));
	EXPECT_EQ(nvram_safe_get("rc_startup"), "echo root's own script");
}

void planted_open_store_dir(Fixture& fx) { planted_store_dir(fx, false); }
void planted_link_to_store_dir(Fixture& fx) { planted_store_dir(fx, true); }

// Every reader slot taken: a get is an error (exit 2, not 1), and a boot's restore and user
// files and the LAN MAC leave the settings and root's password as they were.
void readers_exhausted(Fixture& fx)
{
	start_restore_defaults();
	nvram_set("lan_ipaddr", "10.0.0.1");
	nvram_set("http_passwd", "$1$salt$hash");
	nvram_set("lan_hwaddr", "00:11:22:33:44:55");
	start_mkfiles();
	std::string passwd = Fixture::file("/tmp/etc/passwd");
	ASSERT_NE(passwd.find("root:$1$salt$hash:"), std::string::npos);
	auto before = nvram_list();
	{
		ReaderHog hog;
		ASSERT_TRUE(hog.held());
		CliResult get = run_cli(fx, {"get", "router_name"});
		EXPECT_EQ(get.status, 2);
		EXPECT_NE(get.err.find("cannot be read"), std::string::npos) << get.err;
		EXPECT_EQ(run_cli(fx, {"get", "no_such_key"}).status, 2);
		EXPECT_EQ(run_cli(fx, {"show"}).status, 2);
		EXPECT_TRUE(in_child([] {
			start_restore_defaults();
			start_nvram();
			start_mkfiles();
			set_lan_mac("br0");
		}));
	}
	EXPECT_EQ(nvram_list(), before);
	EXPECT_EQ(Fixture::file("/tmp/etc/passwd"), passwd);
	EXPECT_EQ(run_cli(fx, {"get", "router_name"}).status, 0);
}

// nobody cannot read the saved image at the first open (EACCES here; EIO or EMFILE on a
// router): nothing is loaded or marked loaded, a commit cannot replace the image, and the
// next open that can read it loads it.
void image_unreadable_at_first_open(Fixture& fx)
{
	std::string flash = nobody_dir(fx, "flash", 0777);
	chown(flash.c_str(), 0, 0);
	std::string image = flash + "/image";
	write_image(image, std::string("router_name=saved\0", 18));
	chmod(image.c_str(), 0600);
	std::string saved = Fixture::file(image);
	setenv("NVRAM_DIR", (nobody_dir(fx, "nobody", 0700) + "/store").c_str(), 1);
	setenv("NVRAM_IMAGE", image.c_str(), 1);

	EXPECT_EQ(run_cli(fx, {"get", "router_name"}, RunAs::nobody).status, 2);
	EXPECT_NE(run_cli(fx, {"set", "router_name=new"}, RunAs::nobody).status, 0);
	EXPECT_NE(run_cli(fx, {"commit"}, RunAs::nobody).status, 0);
	EXPECT_EQ(Fixture::file(image), saved);

	chmod(image.c_str(), 0644); // the fault is gone: the next open loads the image
	CliResult get = run_cli(fx, {"get", "router_name"}, RunAs::nobody);
	EXPECT_EQ(get.status, 0);
	EXPECT_EQ(get.out, "saved\n");
}

// A crafted image larger than the store can hold is refused by its size, before it is read.
void import_too_large(Fixture& fx)
{
	nvram_set("router_name", "mine");
	std::string big = fx.dir() + "/big";
	std::string records;
	for (int i = 0; i < 100; i++)
		records += "k" + std::to_string(i) + "=" + std::string(1, '\0');
	while (records.size() < (size_t(47) << 20))
		records += std::string("k=\0", 3); // 15 million records of a few bytes
	write_image(big, records);
	CliResult r = run_cli(fx, {"import", big});
	EXPECT_EQ(r.status, 1);
	EXPECT_NE(r.err.find("more than the settings store can hold"), std::string::npos) << r.err;
	EXPECT_EQ(nvram_safe_get("router_name"), "mine");
	EXPECT_FALSE(nvram_exists("k0"));
}

} // namespace

TEST(StoreHardening, SavedSettingsSurviveAttacksAndFailures)
{
	struct Case {
		const char* name;
		void (*run)(Fixture&);
	} cases[] = {
	        {"store directory made by nobody, open to all", planted_open_store_dir},
	        {"store directory a link to nobody's directory", planted_link_to_store_dir},
	        {"every reader slot taken", readers_exhausted},
	        {"image unreadable at the first open", image_unreadable_at_first_open},
	        {"import larger than the store", import_too_large},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		Fixture fx;
		c.run(fx);
	}
}
