// platform/store/nvram.h: the settings store.
//
// Runtime store: an LMDB environment in a RAM directory, shared by every concurrent invocation.
// Flash image: the whole store written by nvram_commit() as a checksummed file, loaded when the
// runtime store is new. Keys are ASCII text without '=' or control characters; values are any
// bytes but NUL. An unset key reads as "".
//
// Locations: NVRAM_DIR (runtime store directory, default kNvramDefaultDir) and NVRAM_IMAGE
// (flash image path, default kNvramDefaultImage) from the environment.
//
// Implemented in platform/store/nvram.cpp (reading, writing, batches, keys, the handle),
// platform/store/nvram_persist.cpp (commit, export and import of the image), platform/store/nvram_states.cpp
// (dependency records) and platform/store/nvram_files.cpp (a value to a stream or a file).
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

inline constexpr const char* kNvramDefaultDir = "/tmp/.kvstore";
inline constexpr const char* kNvramDefaultImage = "/etc/nvram/settings.img";

// Reading.
std::optional<std::string> nvram_get(std::string_view key); // nullopt when unset
std::string nvram_safe_get(std::string_view key);           // "" when unset
std::string nvram_nget(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int nvram_ngeti(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string nvram_prefix_get(std::string_view name, std::string_view prefix); // <prefix>_<name>
int nvram_geti(std::string_view key);                                         // 0 when unset
std::string nvram_default_get(std::string_view key, std::string_view dflt);   // stores dflt when unset
int nvram_default_geti(std::string_view key, int dflt);
bool nvram_match(std::string_view key, std::string_view v);
bool nvram_invmatch(std::string_view key, std::string_view v);
bool nvram_matchi(std::string_view key, int n);
bool nvram_invmatchi(std::string_view key, int n);
bool nvram_nmatch(const char* v, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
bool nvram_default_match(std::string_view key, std::string_view v, std::string_view dflt);
bool nvram_default_matchi(std::string_view key, int n, int dflt);
bool nvhas(std::string_view key, std::string_view word); // word is one of the blank-separated words
bool nvram_exists(std::string_view key);
bool nvram_empty(std::string_view key); // unset or ""

// The getters above read a store that cannot be read as "unset". A decision that would replace
// or remove settings reads through nvram_read instead: `failed` means the value is unknown
// (the store could not be read, logged once per process), never that the key is absent.
enum class NvramRead { found, unset, failed };
NvramRead nvram_read(std::string_view key, std::string* value = nullptr);

// A count read from the settings that drives a loop: the decimal value clamped to 0..max.
int nvram_count(std::string_view key, int max);

// Writing. A null value clears the key. Results: 0 on success, -1 on a refused key or store failure.
int nvram_set(std::string_view key, const char* v);
int nvram_set(std::string_view key, std::string_view v);
inline int nvram_set(std::string_view key, const std::string& v)
{
	return nvram_set(key, std::string_view(v));
}
int nvram_seti(std::string_view key, int n);
int nvram_nset(const char* v, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int nvram_nseti(int n, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int nvram_unset(std::string_view key);
int nvram_safe_unset(std::string_view key);
int nvram_clear();

class Txn;

// Reads and changes made in one store transaction: the changes reach the store together at
// commit(), or none of them does (a failed change, no commit, a crash before it). A read that
// fails, or a change that fails, fails the whole batch, so nothing is ever decided on a value
// that could not be read. Reads see the batch's own changes. While a batch is open this
// process holds the store's write lock: it must not wait for another process that writes.
class NvramBatch {
      public:
	NvramBatch();
	~NvramBatch();
	NvramBatch(const NvramBatch&) = delete;
	NvramBatch& operator=(const NvramBatch&) = delete;

	bool ok() const { return !failed_; }
	std::optional<std::string> get(std::string_view key); // nullopt when unset (or failed)
	std::string safe_get(std::string_view key) { return get(key).value_or(std::string()); }
	bool exists(std::string_view key); // without copying the value out
	bool match(std::string_view key, std::string_view v);
	void set(std::string_view key, std::string_view v);
	void unset(std::string_view key);
	void clear();
	int commit(); // 0 when every read and change succeeded and the transaction committed

      private:
	bool read(std::string_view key, std::string* value); // true when found; value may be null
	std::unique_ptr<Txn> txn_;
	bool failed_ = false;
	bool cleared_ = false;
};

// Persisting to the flash image.
int nvram_commit();       // now; 0 on success
int nvram_async_commit(); // in a child process; 0 when the child was started

// Whole-store listing: consecutive "key=value\0" strings ended by an empty string.
// Returns 0, or -1 when buf is too small (nvram_size() tells the size needed).
int nvram_getall(char* buf, size_t size);
size_t nvram_size();
// Sorted by key; empty, with *ok false, when the store could not be read.
std::vector<std::pair<std::string, std::string>> nvram_list(bool* ok = nullptr);

// Dependency records, kept apart from the settings and keyed by list text and key.
int nvram_states(std::string_view list); // nonzero when any listed value changed; records them
int nvram_delstates(std::string_view list);
int nvram_state_change(std::string_view key); // the single-key record of key, same rules

// A value to a stream or a file.
int fwritenvram(std::string_view key, FILE* stream);
int writenvram(std::string_view key, const char* path);
int write_nvram(const char* path, std::string_view key);
int nvram2file(std::string_view key, const char* path);

// Key rule of the store: not empty, no '=', no control character, at most 255 bytes.
bool nvram_valid_key(std::string_view key);

// Backup and restore of the image format. Import replaces the whole store only when the file
// is a valid image; on failure *error says why and the store is unchanged. With
// ImportCommit::yes the imported settings are also committed, in the same step (the import
// stands when only the commit fails; *error says so).
enum class ImportCommit { no, yes };
int nvram_export(const char* path, std::string* error);
int nvram_import(const char* path, std::string* error, ImportCommit commit = ImportCommit::no);

// False when the runtime store could not be opened and this process works on an empty
// in-memory stand-in: its changes end with the process.
bool nvram_store_usable();
// The same, for a process that is about to write: the store is opened for writing at once
// rather than read-only first.
bool nvram_store_usable_for_writing();

// Drops this process's handle; the next access opens the store again from NVRAM_DIR /
// NVRAM_IMAGE (tests use it to switch stores).
void nvram_close();
