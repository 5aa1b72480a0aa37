// platform/store/nvram_states.cpp: dependency records, the values a service last started with.
//
// A record's key is the list's part, a NUL, then the setting's key, so two lists naming the
// same setting keep separate records and a list's records sort together. The list part is "L"
// plus the list text, or "H" plus a hash of it when the text would push the record key past
// LMDB's 511-byte limit. A record's value is "v" plus the value, or "u" for an unset key.
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/store/nvram.h"
#include "platform/store/nvram_store.h"
#include "platform/system/text.h"

namespace {

constexpr size_t kMaxListText = 200; // + NUL + a 255-byte key stays below 511

uint64_t fnv1a(std::string_view s, uint64_t h)
{
	for (unsigned char c : s)
		h = (h ^ c) * 0x100000001b3ull;
	return h;
}

std::string list_part(std::string_view list)
{
	if (list.size() <= kMaxListText)
		return "L" + std::string(list) + '\0';
	char buf[64];
	snprintf(buf, sizeof buf, "H%016llx%016llx%zx",
	         (unsigned long long)fnv1a(list, 0xcbf29ce484222325ull),
	         (unsigned long long)fnv1a(list, 0x84222325cbf29ce4ull), list.size());
	return std::string(buf) + '\0';
}

std::string record_of(Txn& txn, std::string_view key)
{
	auto v = txn.get(Db::settings, key);
	return v ? "v" + std::string(*v) : std::string("u");
}

// Compares the listed values with their records; with record set, also stores the ones that
// differ. True when any differs or has no record (or, recording, when a write failed).
bool check_states(Txn& txn, std::string_view list, const std::string& part, bool record)
{
	bool changed = false;
	size_t pos = 0;
	for (auto key = next_word(list, pos); !key.empty(); key = next_word(list, pos)) {
		if (!nvram_valid_key(key))
			continue;
		std::string rkey = part + std::string(key);
		std::string now = record_of(txn, key);
		auto was = txn.get(Db::states, rkey);
		if (was && *was == now)
			continue;
		changed = true;
		if (record && txn.put(Db::states, rkey, now) != 0)
			record = false;
	}
	if (record && changed)
		txn.commit();
	return changed;
}

} // namespace

// The usual answer is "unchanged", which a read transaction gives without taking the write lock.
int nvram_states(std::string_view list)
{
	std::string part = list_part(list);
	{
		Txn peek(Txn::reading);
		if (!check_states(peek, list, part, false))
			return 0;
	}
	Txn txn(Txn::writing);
	return check_states(txn, list, part, true) ? 1 : 0;
}

int nvram_delstates(std::string_view list)
{
	std::string part = list_part(list);
	Txn txn(Txn::writing);
	std::vector<std::string> doomed;
	txn.scan(Db::states, part, [&](std::string_view k, std::string_view) {
		if (k.substr(0, part.size()) != part)
			return false;
		doomed.emplace_back(k);
		return true;
	});
	for (const auto& k : doomed)
		if (txn.del(Db::states, k) != 0)
			return -1;
	return txn.commit();
}

int nvram_state_change(std::string_view key) { return nvram_states(key); }
