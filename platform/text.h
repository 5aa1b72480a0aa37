// platform/text.h: text helpers shared by every subsystem.
#pragma once

#include <cstdarg>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// printf into a std::string.
std::string strprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vstrprintf(const char* fmt, va_list ap) __attribute__((format(printf, 1, 0)));

// One word for a /bin/sh line: plain words (letters, digits, _.,:/@%+=-) stay as they are,
// anything else is put in single quotes (a quote inside becomes '\''), "" becomes ''.
std::string shell_quote(std::string_view word);

// The blank-separated words of a list (runs of blanks, tabs and newlines separate; none empty).
std::vector<std::string> words(std::string_view list);
// Appends a word to a blank-separated list (strspcattach): "a b" + "c" = "a b c".
void strspcattach(std::string& list, std::string_view word);

// Field n (from 0) of a list word split at ':' or '>' (getentrybyidx) or at any of seps.
std::optional<std::string> getentrybyidx(std::string_view word, int n);
std::optional<std::string> getentrybyidx_d(std::string_view word, int n, std::string_view seps);

// Allocation that never fails quietly (abort on exhaustion); never freed by callers that exit.
void* kr_malloc(size_t size);

// Checks for values that reach files and commands.
bool is_plain_word(std::string_view s);  // non-empty, only [A-Za-z0-9_.,:/@%+=-]
bool is_plain_name(std::string_view s);  // a file-name component: non-empty, no '/', not . or ..
bool is_single_line(std::string_view s); // no newline or carriage return
bool is_ifname(std::string_view s);      // 1..15 of [A-Za-z0-9_.:-], not . or ..
