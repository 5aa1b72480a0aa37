// platform/store/nvram_text.h: the settings as readable text, for backups a person can read
// and diff beside the binary image.
//
// One setting a line, sorted by key: KEY="VALUE". Inside the quotes a backslash escapes:
// \\ and \" stand for themselves, \n \t \r for newline, tab and carriage return, \xHH for any
// other byte below 0x20 and for 0x7f. Every other byte, non-ASCII ones too, stands as it is, so
// UTF-8 text reads as text. Blank lines and lines starting with '#' are comments.
//
// Implemented in platform/store/nvram_text.cpp.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

using TextRecords = std::vector<std::pair<std::string, std::string>>;

// VALUE in its quoted form, quotes included.
std::string nvram_text_quote(std::string_view value);
// The whole text of records (one line each, in the order given).
std::string nvram_text_format(const TextRecords& records);
// Parses a whole text; false, with "line N: why" in *why, unless every line is sound (valid
// keys, closed quotes, known escapes, no NUL, no key twice).
bool nvram_text_parse(std::string_view text, TextRecords& out, std::string* why);

// Writes the whole store as text to path ("-": standard output); the file is created 0600
// through a temporary file and a rename, like the image. 0, or -1 with *error.
int nvram_export_text(const char* path, std::string* error);
// Replaces the whole store by the settings of the text at path ("-": standard input), only
// when the whole text parses; otherwise the store is unchanged. 0, or -1 with *error.
int nvram_import_text(const char* path, std::string* error);
