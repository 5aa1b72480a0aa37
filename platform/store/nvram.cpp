// platform/store/nvram.cpp: reading and writing settings.
#include "platform/store/nvram.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "platform/store/nvram_store.h"
#include "platform/system/text.h"

namespace {

constexpr size_t kMaxKey = 255;

// Decimal text as an int; a value beyond the int range is clamped to it, never wrapped.
int to_int(std::string_view v)
{
	std::string s(v);
	long long n = strtoll(s.c_str(), nullptr, 10);
	return int(std::clamp<long long>(n, INT_MIN, INT_MAX));
}

// A value of txn. A key missing from the in-memory stand-in of an unusable store is unknown:
// the stand-in holds only what this process wrote.
NvramRead read_in(Txn& txn, std::string_view key, std::string* value, bool known_empty = false)
{
	if (!txn.ok())
		return NvramRead::failed;
	auto v = txn.get(Db::settings, key);
	if (!v)
		return store_is_fallback() && !known_empty ? NvramRead::failed : NvramRead::unset;
	if (value)
		value->assign(*v);
	return NvramRead::found;
}

} // namespace

bool nvram_valid_key(std::string_view key)
{
	if (key.empty() || key.size() > kMaxKey)
		return false;
	for (unsigned char c : key)
		if (c == '=' || c < 0x20 || c == 0x7f)
			return false;
	return true;
}

std::optional<std::string> nvram_get(std::string_view key)
{
	if (!nvram_valid_key(key))
		return std::nullopt;
	Txn txn(Txn::reading);
	auto v = txn.get(Db::settings, key);
	return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
}

NvramRead nvram_read(std::string_view key, std::string* value)
{
	if (!nvram_valid_key(key))
		return NvramRead::unset;
	Txn txn(Txn::reading);
	return read_in(txn, key, value);
}

int nvram_count(std::string_view key, int max) { return std::clamp(nvram_geti(key), 0, max); }

std::string nvram_safe_get(std::string_view key) { return nvram_get(key).value_or(std::string()); }

std::string nvram_nget(const char* fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	std::string key = vstrprintf(fmt, ap);
	va_end(ap);
	return nvram_safe_get(key);
}

int nvram_ngeti(const char* fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	std::string key = vstrprintf(fmt, ap);
	va_end(ap);
	return nvram_geti(key);
}

std::string nvram_prefix_get(std::string_view name, std::string_view prefix)
{
	std::string key(prefix);
	key.append(1, '_').append(name);
	return nvram_safe_get(key);
}

int nvram_geti(std::string_view key) { return to_int(nvram_safe_get(key)); }

std::string nvram_default_get(std::string_view key, std::string_view dflt)
{
	if (!nvram_valid_key(key))
		return std::string(dflt);
	if (auto v = nvram_get(key))
		return *v;
	// Stored only when still unset inside the write, so a concurrent setter wins.
	Txn txn(Txn::writing);
	if (auto v = txn.get(Db::settings, key))
		return std::string(*v);
	if (txn.put(Db::settings, key, dflt) == 0)
		txn.commit();
	return std::string(dflt);
}

int nvram_default_geti(std::string_view key, int dflt)
{
	return to_int(nvram_default_get(key, std::to_string(dflt)));
}

bool nvram_match(std::string_view key, std::string_view v)
{
	auto cur = nvram_get(key);
	return cur && *cur == v;
}

bool nvram_invmatch(std::string_view key, std::string_view v) { return !nvram_match(key, v); }
bool nvram_matchi(std::string_view key, int n) { return nvram_match(key, std::to_string(n)); }
bool nvram_invmatchi(std::string_view key, int n) { return !nvram_matchi(key, n); }

bool nvram_nmatch(const char* v, const char* fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	std::string key = vstrprintf(fmt, ap);
	va_end(ap);
	return nvram_match(key, v ? v : "");
}

bool nvram_default_match(std::string_view key, std::string_view v, std::string_view dflt)
{
	auto cur = nvram_get(key);
	return cur ? *cur == v : dflt == v;
}

bool nvram_default_matchi(std::string_view key, int n, int dflt)
{
	return nvram_default_match(key, std::to_string(n), std::to_string(dflt));
}

bool nvhas(std::string_view key, std::string_view word) { return has_word(nvram_safe_get(key), word); }

bool nvram_exists(std::string_view key) { return nvram_get(key).has_value(); }
bool nvram_empty(std::string_view key) { return nvram_safe_get(key).empty(); }

int nvram_set(std::string_view key, const char* v)
{
	if (!v)
		return nvram_unset(key);
	return nvram_set(key, std::string_view(v));
}

int nvram_set(std::string_view key, std::string_view v)
{
	// The image separates records with NUL, so a value cannot hold one.
	if (!nvram_valid_key(key) || v.find('\0') != std::string_view::npos)
		return -1;
	Txn txn(Txn::writing);
	if (txn.put(Db::settings, key, v) != 0)
		return -1;
	return txn.commit();
}

int nvram_seti(std::string_view key, int n) { return nvram_set(key, std::to_string(n)); }

int nvram_nset(const char* v, const char* fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	std::string key = vstrprintf(fmt, ap);
	va_end(ap);
	return nvram_set(key, v);
}

int nvram_nseti(int n, const char* fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	std::string key = vstrprintf(fmt, ap);
	va_end(ap);
	return nvram_seti(key, n);
}

int nvram_unset(std::string_view key)
{
	if (!nvram_valid_key(key))
		return -1;
	Txn txn(Txn::writing);
	if (txn.del(Db::settings, key) != 0)
		return -1;
	return txn.commit();
}

int nvram_safe_unset(std::string_view key) { return nvram_exists(key) ? nvram_unset(key) : 0; }

int nvram_clear()
{
	Txn txn(Txn::writing);
	if (txn.drop(Db::settings) != 0)
		return -1;
	return txn.commit();
}

NvramBatch::NvramBatch() : txn_(std::make_unique<Txn>(Txn::writing)) { failed_ = !txn_->ok(); }

NvramBatch::~NvramBatch() = default;

// A read that fails fails the whole batch.
bool NvramBatch::read(std::string_view key, std::string* value)
{
	NvramRead r = failed_ ? NvramRead::failed : read_in(*txn_, key, value, cleared_);
	failed_ = failed_ || r == NvramRead::failed;
	return r == NvramRead::found;
}

std::optional<std::string> NvramBatch::get(std::string_view key)
{
	std::string v;
	if (read(key, &v))
		return v;
	return std::nullopt;
}

bool NvramBatch::exists(std::string_view key) { return read(key, nullptr); }

bool NvramBatch::match(std::string_view key, std::string_view v)
{
	auto cur = get(key);
	return cur && *cur == v;
}

void NvramBatch::set(std::string_view key, std::string_view v)
{
	bool valid = nvram_valid_key(key) && v.find('\0') == std::string_view::npos;
	failed_ = failed_ || !valid || txn_->put(Db::settings, key, v) != 0;
}

void NvramBatch::unset(std::string_view key)
{
	failed_ = failed_ || !nvram_valid_key(key) || txn_->del(Db::settings, key) != 0;
}

void NvramBatch::clear()
{
	failed_ = failed_ || txn_->drop(Db::settings) != 0;
	cleared_ = true;
}

int NvramBatch::commit()
{
	if (failed_)
		return -1;
	failed_ = true; // one commit per batch
	return txn_->commit();
}

size_t nvram_size()
{
	size_t size = 1; // the closing empty record
	Txn txn(Txn::reading);
	txn.scan(Db::settings, "", [&size](std::string_view k, std::string_view v) {
		size += k.size() + v.size() + 2;
		return true;
	});
	return size;
}

int nvram_getall(char* buf, size_t size)
{
	size_t pos = 0;
	bool fits = true;
	Txn txn(Txn::reading);
	txn.scan(Db::settings, "", [&](std::string_view k, std::string_view v) {
		if (pos + k.size() + v.size() + 2 >= size)
			return fits = false;
		memcpy(buf + pos, k.data(), k.size());
		buf[pos + k.size()] = '=';
		memcpy(buf + pos + k.size() + 1, v.data(), v.size());
		pos += k.size() + v.size() + 1;
		buf[pos++] = '\0';
		return true;
	});
	if (!fits || pos >= size) {
		if (size > 0)
			buf[0] = '\0';
		return -1;
	}
	buf[pos] = '\0';
	return 0;
}

std::vector<std::pair<std::string, std::string>> nvram_list(bool* ok)
{
	std::vector<std::pair<std::string, std::string>> out;
	Txn txn(Txn::reading);
	if (ok)
		*ok = txn.ok() && !store_is_fallback(); // a stand-in lists only this process's changes
	txn.scan(Db::settings, "", [&out](std::string_view k, std::string_view v) {
		out.emplace_back(k, v);
		return true;
	});
	return out;
}

bool nvram_store_usable() { return !store_is_fallback(); }

bool nvram_store_usable_for_writing()
{
	store_open_for_writing();
	return !store_is_fallback();
}

void nvram_close() { store_close(); }
