// platform/system/crypt.h: password hashing through the system's crypt() (MD5-crypt, "$1$" salt),
// and the plain MD5 digest.
//
// Implemented in platform/system/crypt.cpp and platform/system/md5.cpp.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

// MD5-crypt of text with a fresh random salt (or the given one), "" on failure.
std::string zencrypt(std::string_view text, std::string_view salt = {});
std::string random_bytes_text(size_t n, std::string_view alphabet); // from the kernel's random source
// The MD5 digest of text (for identifiers derived from it, never for passwords).
std::array<unsigned char, 16> md5_digest(std::string_view text);
// A fresh random identifier from the kernel ("xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx"); none when
// the kernel gives none.
std::optional<std::string> getUUID();
