// platform/system/text.h: text helpers shared by every subsystem.
//
// Implemented in platform/system/text.cpp.
#pragma once

#include <cstdarg>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// printf into a std::string.
std::string strprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vstrprintf(const char* fmt, va_list ap) __attribute__((format(printf, 1, 0)));
// kr_sprintf: printf into a new string (there is no caller's buffer to overrun).
std::string kr_sprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// kr_snprintf: printf into buf of size bytes, always NUL-terminated (size > 0). Returns the
// length written, or -1 when the text did not fit and was cut at the buffer's end.
int kr_snprintf(char* buf, size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

// One word for a /bin/sh line: plain words (letters, digits, _.,:/@%+=-) stay as they are,
// anything else is put in single quotes (a quote inside becomes '\''), "" becomes ''.
std::string shell_quote(std::string_view word);
// The same for a record line, which must stay one line: each control character (and DEL) is
// written in the $'\n' form ($'\n', $'\r', $'\t', else $'\xHH') between the quoted runs, so
// "1.2.3.4<LF>forged" becomes '1.2.3.4'$'\n''forged'. Lines that /bin/sh runs keep
// shell_quote: dash reads no $'...' and a newline inside single quotes is already safe there.
std::string record_quote(std::string_view word);
// Whether c is a control character: below 0x20, or DEL.
bool is_control(char c);
// Text for a log line: control characters written as \n, \r or \xHH, so that a value that
// reaches a message (a setting, a peer's name) never ends the line and forges the next one.
// A tab breaks no line and stays.
std::string escape_controls(std::string_view s);

// Word lists. Runs of blanks, tabs, carriage returns and newlines separate the words of a list;
// no word is empty. next_word is the one splitter behind every walk over a list: the word at or
// after pos, with pos moved past it; "" once the list is used up.
std::string_view next_word(std::string_view list, size_t& pos);
std::vector<std::string> words(std::string_view list);
bool has_word(std::string_view list, std::string_view word); // word is one of the words of list
// The lines of a text, without their newlines; a last line without one counts too ("a\nb" and
// "a\nb\n" are both "a", "b").
std::vector<std::string> split_lines(std::string_view text);
// The last component of a path, what follows its last '/': "sh" for "/bin/sh".
std::string_view base_name(std::string_view path);
// Appends a word to a blank-separated list (strspcattach): "a b" + "c" = "a b c".
void strspcattach(std::string& list, std::string_view word);
// The words of a list walked into a sized buffer, split by next_word:
//   char word[32];
//   for (const char* next = foreach_first(list, word, sizeof word); *word;
//        next = foreach_last(next, word, sizeof word))
// Each call copies the next word into word (cut to size - 1 bytes) and returns where the walk
// goes on; word is "" once the list is used up. A null list is an empty one.
const char* foreach_first(const char* list, char* word, size_t size);
const char* foreach_last(const char* next, char* word, size_t size);

// Field n (from 0) of a list word split at ':' or '>' (getentrybyidx) or at any of seps.
std::optional<std::string> getentrybyidx(std::string_view word, int n);
std::optional<std::string> getentrybyidx_d(std::string_view word, int n, std::string_view seps);

// Allocation that never fails quietly (abort on exhaustion); never freed by callers that exit.
void* kr_malloc(size_t size);

// Checks for values that reach files and commands.
bool is_plain_word(std::string_view s);  // non-empty, only [A-Za-z0-9_.,:/@%+=-]
bool is_plain_name(std::string_view s);  // a file-name component: non-empty, no '/', not . or ..
bool is_single_line(std::string_view s); // no newline or carriage return
bool is_ifname(std::string_view s);      // 1..15 of [A-Za-z0-9_.:-], not . or .., no leading -
bool is_link_name(std::string_view s);   // an is_ifname without an alias suffix (no ':')
