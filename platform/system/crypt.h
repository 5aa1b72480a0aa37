// platform/system/crypt.h: password hashing through the system's crypt() (MD5-crypt, "$1$" salt).
//
// Implemented in platform/system/crypt.cpp.
#pragma once

#include <string>
#include <string_view>

// MD5-crypt of text with a fresh random salt (or the given one), "" on failure.
std::string zencrypt(std::string_view text, std::string_view salt = {});
std::string random_bytes_text(size_t n, std::string_view alphabet); // from the kernel's random source
