// platform/store/nvram_store.h: the settings store's transactions, inside platform/ only.
//
// One Txn is one LMDB transaction on the shared runtime store, or, when that store could not be
// opened, an operation on this process's in-memory stand-in. Text handed out by get() and scan()
// stays valid until the transaction ends.
//
// Implemented in platform/store/nvram_store.cpp.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

struct MDB_txn;

enum class Db { settings, states, meta };

class Txn {
      public:
	enum Mode { reading, writing };
	explicit Txn(Mode mode);
	~Txn();
	Txn(const Txn&) = delete;
	Txn& operator=(const Txn&) = delete;

	bool ok() const { return ok_; } // false when the transaction could not be started
	std::optional<std::string_view> get(Db db, std::string_view key);
	int put(Db db, std::string_view key, std::string_view value); // 0 or -1
	// put() for records that mostly come in key order (an image a commit wrote): each one in
	// order goes to the end without a search; one out of order is put as usual.
	int put_in_order(Db db, std::string_view key, std::string_view value);
	int del(Db db, std::string_view key); // 0, also when absent; -1 on failure
	int drop(Db db);                      // removes every record of db
	// Records of db in key order from the first key >= from; f returns false to stop.
	void scan(Db db, std::string_view from,
	          const std::function<bool(std::string_view, std::string_view)>& f);
	int commit(); // 0 or -1; a write transaction not committed is rolled back

      private:
	MDB_txn* txn_ = nullptr;
	Mode mode_;
	bool ok_ = false;
};

// True when this process works on an in-memory stand-in because the runtime store is unusable.
bool store_is_fallback();
// The runtime store directory in use (NVRAM_DIR or the default).
const char* store_dir();
// The flash image path in use (NVRAM_IMAGE or the default).
const char* store_image_path();
// Opens the store for writing now when this process has not opened it yet (a process that is
// about to write saves the read-only open it would otherwise make first).
void store_open_for_writing();
// Closes this process's handle; the next transaction opens the store again.
void store_close();
