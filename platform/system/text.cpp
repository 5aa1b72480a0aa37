// platform/system/text.cpp: formatting, shell quoting, word lists and the checks for outside values.
#include "platform/system/text.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <algorithm>

namespace {

constexpr std::string_view kPlainPunct = "_.,:/@%+=-";
constexpr std::string_view kBlanks = " \t\n\r";

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool is_plain_char(char c) { return is_alnum(c) || kPlainPunct.find(c) != std::string_view::npos; }

} // namespace

std::string vstrprintf(const char* fmt, va_list ap)
{
	va_list copy;
	va_copy(copy, ap);
	int n = vsnprintf(nullptr, 0, fmt, copy);
	va_end(copy);
	if (n <= 0)
		return {};
	std::string s(static_cast<size_t>(n) + 1, '\0');
	vsnprintf(s.data(), s.size(), fmt, ap);
	s.resize(static_cast<size_t>(n));
	return s;
}

std::string strprintf(const char* fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	std::string s = vstrprintf(fmt, ap);
	va_end(ap);
	return s;
}

std::string kr_sprintf(const char* fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	std::string s = vstrprintf(fmt, ap);
	va_end(ap);
	return s;
}

int kr_snprintf(char* buf, size_t size, const char* fmt, ...)
{
	if (!buf || size == 0)
		return -1;
	va_list ap;
	va_start(ap, fmt);
	int n = vsnprintf(buf, size, fmt, ap);
	va_end(ap);
	if (n < 0) {
		buf[0] = '\0';
		return -1;
	}
	return static_cast<size_t>(n) < size ? n : -1;
}

std::string shell_quote(std::string_view word)
{
	if (is_plain_word(word))
		return std::string(word);
	std::string out = "'";
	for (char c : word) {
		if (c == '\'')
			out += "'\\''";
		else
			out += c;
	}
	out += '\'';
	return out;
}

bool is_control(char c)
{
	auto u = static_cast<unsigned char>(c);
	return u < 0x20 || u == 0x7f;
}

std::string escape_controls(std::string_view s)
{
	std::string out;
	out.reserve(s.size());
	for (char c : s) {
		if (!is_control(c) || c == '\t')
			out += c;
		else if (c == '\n')
			out += "\\n";
		else if (c == '\r')
			out += "\\r";
		else
			out += strprintf("\\x%02x", static_cast<unsigned char>(c));
	}
	return out;
}

std::string record_quote(std::string_view word)
{
	if (std::none_of(word.begin(), word.end(), is_control))
		return shell_quote(word);
	std::string out;
	size_t i = 0;
	while (i < word.size()) {
		size_t run = i;
		while (run < word.size() && !is_control(word[run]))
			run++;
		if (run > i)
			out += shell_quote(word.substr(i, run - i));
		for (i = run; i < word.size() && is_control(word[i]); i++) {
			char c = word[i];
			out += c == '\n'   ? "$'\\n'"
			       : c == '\r' ? "$'\\r'"
			       : c == '\t' ? "$'\\t'"
			                   : strprintf("$'\\x%02x'", static_cast<unsigned char>(c));
		}
	}
	return out;
}

std::string_view next_word(std::string_view list, size_t& pos)
{
	size_t start = list.find_first_not_of(kBlanks, std::min(pos, list.size()));
	if (start == std::string_view::npos) {
		pos = list.size();
		return {};
	}
	size_t end = list.find_first_of(kBlanks, start);
	pos = end == std::string_view::npos ? list.size() : end;
	return list.substr(start, pos - start);
}

std::vector<std::string> words(std::string_view list)
{
	std::vector<std::string> out;
	size_t pos = 0;
	for (auto w = next_word(list, pos); !w.empty(); w = next_word(list, pos))
		out.emplace_back(w);
	return out;
}

bool has_word(std::string_view list, std::string_view word)
{
	size_t pos = 0;
	for (auto w = next_word(list, pos); !w.empty(); w = next_word(list, pos))
		if (w == word)
			return true;
	return false;
}

std::string_view base_name(std::string_view path)
{
	size_t slash = path.rfind('/');
	return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void strspcattach(std::string& list, std::string_view word)
{
	if (!list.empty())
		list += ' ';
	list += word;
}

const char* foreach_last(const char* next, char* word, size_t size)
{
	if (size == 0)
		return next;
	if (!next)
		next = "";
	std::string_view rest = next;
	size_t pos = 0;
	std::string_view w = next_word(rest, pos);
	word[w.copy(word, size - 1)] = '\0';
	return next + pos;
}

const char* foreach_first(const char* list, char* word, size_t size)
{
	return foreach_last(list, word, size);
}

std::optional<std::string> getentrybyidx(std::string_view word, int n)
{
	return getentrybyidx_d(word, n, ":>");
}

std::optional<std::string> getentrybyidx_d(std::string_view word, int n, std::string_view seps)
{
	if (n < 0)
		return std::nullopt;
	size_t start = 0;
	for (int i = 0; i < n; i++) {
		size_t sep = word.find_first_of(seps, start);
		if (sep == std::string_view::npos)
			return std::nullopt;
		start = sep + 1;
	}
	size_t end = word.find_first_of(seps, start);
	if (end == std::string_view::npos)
		end = word.size();
	return std::string(word.substr(start, end - start));
}

void* kr_malloc(size_t size)
{
	void* p = malloc(size ? size : 1);
	if (!p)
		abort();
	return p;
}

bool is_plain_word(std::string_view s)
{
	if (s.empty())
		return false;
	for (char c : s)
		if (!is_plain_char(c))
			return false;
	return true;
}

bool is_plain_name(std::string_view s)
{
	return !s.empty() && s != "." && s != ".." && s.find('/') == std::string_view::npos &&
	       s.find('\0') == std::string_view::npos;
}

bool is_link_name(std::string_view s) { return is_ifname(s) && s.find(':') == std::string_view::npos; }

bool is_single_line(std::string_view s) { return s.find_first_of("\n\r") == std::string_view::npos; }

bool is_ifname(std::string_view s)
{
	// A leading '-' would read as an option to every tool the name is handed to.
	if (s.empty() || s.size() > 15 || s == "." || s == ".." || s.front() == '-')
		return false;
	for (char c : s)
		if (!is_alnum(c) && c != '_' && c != '.' && c != ':' && c != '-')
			return false;
	return true;
}

std::vector<std::string> split_lines(std::string_view text)
{
	std::vector<std::string> lines;
	size_t pos = 0;
	while (pos < text.size()) {
		size_t nl = text.find('\n', pos);
		if (nl == std::string_view::npos)
			nl = text.size();
		lines.emplace_back(text.substr(pos, nl - pos));
		pos = nl + 1;
	}
	return lines;
}
