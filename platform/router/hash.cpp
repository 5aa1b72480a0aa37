// platform/router/hash.cpp: hardware fingerprints as FNV-1a 64-bit hashes, 16 lower-case hex digits.
#include "platform/router/board.h"
#include "platform/system/files.h"
#include "platform/system/text.h"

namespace {

constexpr unsigned long long kFnvOffset = 0xcbf29ce484222325ULL;
constexpr unsigned long long kFnvPrime = 0x100000001b3ULL;

} // namespace

std::string hash_string(std::string_view text)
{
	unsigned long long h = kFnvOffset;
	for (unsigned char c : text) {
		h ^= c;
		h *= kFnvPrime;
	}
	return strprintf("%016llx", h);
}

std::optional<std::string> hash_file_string(const char* path)
{
	auto text = read_file(path);
	if (!text)
		return std::nullopt;
	return hash_string(*text);
}
