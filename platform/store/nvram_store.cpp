// platform/store/nvram_store.cpp: the LMDB runtime store, its first-open image load and the
// in-memory stand-in used when the store directory is unusable.
#include "platform/store/nvram_store.h"

#include <fcntl.h>
#include <lmdb.h>
#include <pthread.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/store/nvram.h"
#include "platform/store/nvram_image.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/system/text.h"

namespace {

// The store lives in RAM and is rebuilt from the image at boot, so syncing buys nothing.
constexpr unsigned kEnvFlags = MDB_NOSYNC | MDB_NOMETASYNC | MDB_NOTLS | MDB_NORDAHEAD;
constexpr size_t kMapSize = size_t(64) << 20;
// Every process reading the store holds a reader slot while its read lasts; the table is sized
// well above the number of processes a router ever runs, so a read never finds it full.
constexpr unsigned kMaxReaders = 1024;
constexpr const char* kDbNames[] = {"settings", "states", "meta"};
constexpr int kDbCount = 3;
constexpr std::string_view kLoadedKey = "loaded";

using MemDb = std::map<std::string, std::string, std::less<>>;

struct Store {
	bool opened = false; // an open was tried in this process
	bool fallback = false;
	bool writable = false; // the environment was opened for writing
	bool read_failure_logged = false;
	int live_reads = 0; // read transactions in progress
	MDB_env* env = nullptr;
	MDB_dbi dbi[kDbCount] = {};
	MemDb mem[kDbCount];
	std::string dir;
	std::string image;
};

Store g;
bool g_atfork_registered = false;

MDB_val val_of(std::string_view s) { return MDB_val{s.size(), const_cast<char*>(s.data())}; }
std::string_view view_of(const MDB_val& v) { return {static_cast<const char*>(v.mv_data), v.mv_size}; }
int idx(Db db) { return static_cast<int>(db); }

const char* env_or(const char* name, const char* dflt)
{
	const char* v = getenv(name);
	return v && *v ? v : dflt;
}

// Which image the store starts from: the current one when it is sound, else the previous good
// one (logged), else none. A damaged image is kept aside, never loaded or overwritten. An image
// that cannot be read now (EIO, too many open files) gives EIO: nothing is marked loaded and the
// next open tries again, so a later commit never replaces settings that were never read. With
// 0, `file` holds the image to load, or nothing for empty settings.
int choose_image(std::string& file)
{
	const char* current = g.image.c_str();
	std::string why;
	ImageRead r = image_load(current, kImageMax, file, &why);
	if (r == ImageRead::ok)
		return 0;
	if (r == ImageRead::unreadable) {
		kr_logerror("settings image unreadable: %s; the store stays unloaded until it can be read\n",
		            why.c_str());
		return EIO;
	}
	std::string state = strprintf("settings image %s is missing", current);
	if (r != ImageRead::missing) {
		std::string aside = image_set_aside(current);
		state = strprintf("settings image %s is damaged (%s), the file is kept as %s", current,
		                  why.c_str(), aside.empty() ? "it was (could not move it)" : aside.c_str());
	}
	std::string prev = image_prev_path(current);
	switch (image_load(prev.c_str(), kImageMax, file, &why)) {
	case ImageRead::ok:
		kr_logerror("%s; loaded the previous image %s\n", state.c_str(), prev.c_str());
		return 0;
	case ImageRead::missing:
		// A first boot has neither, and says nothing.
		if (r != ImageRead::missing)
			kr_logerror("%s; there is no previous image, starting with empty settings\n",
			            state.c_str());
		return 0;
	case ImageRead::unreadable:
		kr_logerror("%s; previous image unreadable: %s; the store stays unloaded until it can be "
		            "read\n",
		            state.c_str(), why.c_str());
		return EIO;
	case ImageRead::corrupt:
	case ImageRead::too_large:
		break;
	}
	file.clear();
	std::string aside = image_set_aside(prev.c_str());
	kr_logerror("%s; the previous image %s is damaged too (%s), kept as %s; starting with empty "
	            "settings\n",
	            state.c_str(), prev.c_str(), why.c_str(),
	            aside.empty() ? "it was (could not move it)" : aside.c_str());
	return 0;
}

// The image is loaded in the transaction that sets the marker, so of two processes opening a
// new store at once only the first loads it.
int load_image(MDB_txn* txn)
{
	std::string file;
	int rc = choose_image(file);
	if (rc != 0 || file.empty())
		return rc;
	image_records(file, [&rc, txn](std::string_view k, std::string_view v) {
		MDB_val key = val_of(k), data = val_of(v);
		rc = mdb_put(txn, g.dbi[idx(Db::settings)], &key, &data, 0);
		return rc == 0;
	});
	return rc;
}

int open_dbs(MDB_txn* txn, unsigned flags)
{
	for (int i = 0; i < kDbCount; i++) {
		int rc = mdb_dbi_open(txn, kDbNames[i], flags, &g.dbi[i]);
		if (rc != 0)
			return rc;
	}
	return 0;
}

bool has_marker(MDB_txn* txn)
{
	MDB_val key = val_of(kLoadedKey), data;
	return mdb_get(txn, g.dbi[idx(Db::meta)], &key, &data) == 0;
}

// Fast path: the databases exist and the image was loaded, a read transaction suffices.
bool open_existing()
{
	MDB_txn* txn;
	if (mdb_txn_begin(g.env, nullptr, MDB_RDONLY, &txn) != 0)
		return false;
	if (open_dbs(txn, 0) == 0 && has_marker(txn))
		return mdb_txn_commit(txn) == 0;
	mdb_txn_abort(txn);
	return false;
}

int open_new()
{
	MDB_txn* txn;
	int rc = mdb_txn_begin(g.env, nullptr, 0, &txn);
	if (rc != 0)
		return rc;
	rc = open_dbs(txn, MDB_CREATE);
	if (rc == 0 && !has_marker(txn)) {
		rc = load_image(txn);
		MDB_val key = val_of(kLoadedKey), data = val_of("1");
		if (rc == 0)
			rc = mdb_put(txn, g.dbi[idx(Db::meta)], &key, &data, 0);
	}
	if (rc != 0) {
		mdb_txn_abort(txn);
		return rc;
	}
	return mdb_txn_commit(txn);
}

// LMDB opens the data file without close-on-exec; daemons launched later need no handle on it.
void keep_from_children(MDB_env* env)
{
	int fd;
	if (mdb_env_get_fd(env, &fd) == 0)
		fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

int open_env(bool writable)
{
	int rc = mdb_env_create(&g.env);
	if (rc != 0)
		return rc;
	mdb_env_set_maxdbs(g.env, kDbCount);
	mdb_env_set_mapsize(g.env, kMapSize);
	mdb_env_set_maxreaders(g.env, kMaxReaders);
	rc = mdb_env_open(g.env, g.dir.c_str(), kEnvFlags | (writable ? 0 : MDB_RDONLY), 0600);
	if (rc == 0) {
		int dead = 0;
		mdb_reader_check(g.env, &dead); // frees the reader slots of killed processes
		keep_from_children(g.env);
		rc = open_existing() ? 0 : writable ? open_new() : MDB_NOTFOUND;
	}
	g.writable = writable;
	if (rc != 0) {
		mdb_env_close(g.env);
		g.env = nullptr;
	}
	return rc;
}

// Most invocations only read, and a read-only environment opens at about half the cost (no
// write buffers); a new store, or the first write, opens it writable.
int open_store(bool for_writing)
{
	// The settings hold passwords and root runs some of them: a directory that is not ours and
	// private (made beforehand by another user, a link, open to others) is moved aside and made
	// fresh, and the image is loaded into the new store.
	if (ensure_dir(g.dir.c_str(), 0700) != 0)
		return EACCES;
	if (!for_writing && open_env(false) == 0)
		return 0;
	return open_env(true);
}

int reopen_writable()
{
	if (g.live_reads > 0)
		return EBUSY;
	if (g.env)
		mdb_env_close(g.env);
	g.env = nullptr;
	return open_env(true);
}

// A forked child must not use or close the parent's environment (closing would clear the
// parent's reader slots): it forgets the handle and opens its own on first use.
void forget_after_fork()
{
	g.env = nullptr;
	g.live_reads = 0;
	g.opened = false;
}

void ensure_open(bool for_writing = false)
{
	if (g.opened)
		return;
	if (!g_atfork_registered) {
		pthread_atfork(nullptr, nullptr, forget_after_fork);
		g_atfork_registered = true;
	}
	g.opened = true;
	g.dir = env_or("NVRAM_DIR", kNvramDefaultDir);
	g.image = env_or("NVRAM_IMAGE", kNvramDefaultImage);
	int rc = open_store(for_writing);
	g.fallback = rc != 0;
	if (g.fallback)
		kr_logerror("settings store %s unusable (%s); using an empty store in this process\n",
		            g.dir.c_str(), mdb_strerror(rc));
}

int try_begin_read(MDB_txn** txn)
{
	// After a failed reopen for writing there is no environment until one opens again.
	if (!g.env && open_store(false) != 0)
		return MDB_PANIC;
	return mdb_txn_begin(g.env, nullptr, MDB_RDONLY, txn);
}

// A full reader table may hold slots of processes that were killed: those are freed and the
// read tried once more. A read that still cannot start is an error, never an empty value.
MDB_txn* begin_read()
{
	MDB_txn* txn = nullptr;
	int rc = try_begin_read(&txn);
	if (rc == MDB_READERS_FULL) {
		int dead = 0;
		mdb_reader_check(g.env, &dead);
		rc = try_begin_read(&txn);
	}
	if (rc == 0)
		return txn;
	if (!g.read_failure_logged)
		kr_logerror("settings store: a read failed: %s\n", mdb_strerror(rc));
	g.read_failure_logged = true;
	return nullptr;
}

// The reader slot goes back to the table as soon as the read ends: a process that lives on
// (a daemon's parent, a waiting script) holds none.
void end_read(MDB_txn* txn) { mdb_txn_abort(txn); }

int failed(const char* what, int rc)
{
	kr_logerror("settings store: %s failed: %s\n", what, mdb_strerror(rc));
	return -1;
}

} // namespace

Txn::Txn(Mode mode) : mode_(mode)
{
	ensure_open();
	if (g.fallback) {
		ok_ = true;
		return;
	}
	if (mode == reading) {
		txn_ = begin_read();
		g.live_reads += txn_ != nullptr;
	} else {
		int rc = g.writable ? 0 : reopen_writable();
		if (rc == 0)
			rc = mdb_txn_begin(g.env, nullptr, 0, &txn_);
		if (rc != 0) {
			txn_ = nullptr;
			failed("starting a write", rc);
		}
	}
	ok_ = txn_ != nullptr;
}

Txn::~Txn()
{
	if (!txn_)
		return;
	if (mode_ == reading) {
		end_read(txn_);
		g.live_reads--;
	} else
		mdb_txn_abort(txn_);
}

std::optional<std::string_view> Txn::get(Db db, std::string_view key)
{
	if (g.fallback) {
		auto it = g.mem[idx(db)].find(key);
		return it == g.mem[idx(db)].end() ? std::nullopt
		                                  : std::optional<std::string_view>(it->second);
	}
	if (!txn_ || key.empty())
		return std::nullopt;
	MDB_val k = val_of(key), v;
	if (mdb_get(txn_, g.dbi[idx(db)], &k, &v) != 0)
		return std::nullopt;
	return view_of(v);
}

int Txn::put(Db db, std::string_view key, std::string_view value)
{
	if (g.fallback) {
		g.mem[idx(db)].insert_or_assign(std::string(key), std::string(value));
		return 0;
	}
	if (!txn_)
		return -1;
	MDB_val k = val_of(key), v = val_of(value);
	int rc = mdb_put(txn_, g.dbi[idx(db)], &k, &v, 0);
	return rc == 0 ? 0 : failed("a write", rc);
}

int Txn::put_in_order(Db db, std::string_view key, std::string_view value)
{
	if (g.fallback || !txn_)
		return put(db, key, value);
	MDB_val k = val_of(key), v = val_of(value);
	int rc = mdb_put(txn_, g.dbi[idx(db)], &k, &v, MDB_APPEND);
	if (rc == MDB_KEYEXIST)
		rc = mdb_put(txn_, g.dbi[idx(db)], &k, &v, 0);
	return rc == 0 ? 0 : failed("a write", rc);
}

int Txn::del(Db db, std::string_view key)
{
	if (g.fallback) {
		auto it = g.mem[idx(db)].find(key);
		if (it != g.mem[idx(db)].end())
			g.mem[idx(db)].erase(it);
		return 0;
	}
	if (!txn_)
		return -1;
	MDB_val k = val_of(key);
	int rc = mdb_del(txn_, g.dbi[idx(db)], &k, nullptr);
	return rc == 0 || rc == MDB_NOTFOUND ? 0 : failed("a removal", rc);
}

int Txn::drop(Db db)
{
	if (g.fallback) {
		g.mem[idx(db)].clear();
		return 0;
	}
	if (!txn_)
		return -1;
	int rc = mdb_drop(txn_, g.dbi[idx(db)], 0);
	return rc == 0 ? 0 : failed("clearing", rc);
}

void Txn::scan(Db db, std::string_view from, const std::function<bool(std::string_view, std::string_view)>& f)
{
	if (g.fallback) {
		const MemDb& m = g.mem[idx(db)];
		for (auto it = m.lower_bound(from); it != m.end(); ++it)
			if (!f(it->first, it->second))
				return;
		return;
	}
	MDB_cursor* cur;
	if (!txn_ || mdb_cursor_open(txn_, g.dbi[idx(db)], &cur) != 0)
		return;
	MDB_val k = val_of(from), v;
	int rc = mdb_cursor_get(cur, &k, &v, from.empty() ? MDB_FIRST : MDB_SET_RANGE);
	while (rc == 0 && f(view_of(k), view_of(v)))
		rc = mdb_cursor_get(cur, &k, &v, MDB_NEXT);
	mdb_cursor_close(cur);
}

int Txn::commit()
{
	if (g.fallback)
		return 0;
	if (!txn_)
		return -1;
	MDB_txn* txn = txn_;
	txn_ = nullptr;
	if (mode_ == reading) {
		end_read(txn);
		g.live_reads--;
		return 0;
	}
	int rc = mdb_txn_commit(txn);
	return rc == 0 ? 0 : failed("a commit", rc);
}

bool store_is_fallback()
{
	ensure_open();
	return g.fallback;
}

const char* store_dir()
{
	ensure_open();
	return g.dir.c_str();
}

const char* store_image_path()
{
	ensure_open();
	return g.image.c_str();
}

void store_open_for_writing() { ensure_open(true); }

void store_close()
{
	if (g.env)
		mdb_env_close(g.env);
	g.env = nullptr;
	g.opened = false;
	g.fallback = false;
	g.read_failure_logged = false;
	g.live_reads = 0;
	for (auto& m : g.mem)
		m.clear();
}
