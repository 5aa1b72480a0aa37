// platform/system/crypt.cpp: MD5-crypt through the system's crypt() and random text from the kernel.
#include "platform/system/crypt.h"
#include "platform/system/files.h"

#include <crypt.h>
#include <sys/random.h>

#include <cerrno>
#include <string>

namespace {

constexpr std::string_view kSaltAlphabet = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr size_t kSaltLength = 8;

bool fill_random(unsigned char* buf, size_t n)
{
	size_t got = 0;
	while (got < n) {
		ssize_t r = getrandom(buf + got, n - got, 0);
		if (r < 0) {
			if (errno == EINTR)
				continue;
			return false;
		}
		got += static_cast<size_t>(r);
	}
	return true;
}

bool is_salt_text(std::string_view salt)
{
	return !salt.empty() && salt.size() <= kSaltLength &&
	       salt.find_first_not_of(kSaltAlphabet) == std::string_view::npos;
}

} // namespace

// Uniform over the alphabet: bytes beyond the largest multiple of its size are drawn again.
std::string random_bytes_text(size_t n, std::string_view alphabet)
{
	if (alphabet.empty() || alphabet.size() > 256)
		return {};
	size_t limit = 256 - 256 % alphabet.size();
	std::string out;
	while (out.size() < n) {
		unsigned char b[64];
		if (!fill_random(b, sizeof b))
			return {};
		for (unsigned char c : b)
			if (c < limit && out.size() < n)
				out += alphabet[c % alphabet.size()];
	}
	return out;
}

std::string zencrypt(std::string_view text, std::string_view salt)
{
	std::string s = salt.empty() ? random_bytes_text(kSaltLength, kSaltAlphabet) : std::string(salt);
	if (!is_salt_text(s))
		return {};
	std::string setting = "$1$" + s + "$";
	std::string key(text);
	struct crypt_data data {};
	const char* hash = crypt_r(key.c_str(), setting.c_str(), &data);
	if (!hash || hash[0] != '$')
		return {};
	return hash;
}

std::optional<std::string> getUUID()
{
	auto text = read_file("/proc/sys/kernel/random/uuid");
	if (!text)
		return std::nullopt;
	std::string uuid = text->substr(0, text->find('\n'));
	if (uuid.size() != 36 || uuid.find_first_not_of("0123456789abcdef-") != std::string::npos)
		return std::nullopt;
	return uuid;
}
