// platform/store/nvram_text.cpp: the settings as KEY="VALUE" text, its export and import.
#include "platform/store/nvram_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "platform/store/nvram.h"
#include "platform/store/nvram_image.h"
#include "platform/store/nvram_store.h"
#include "platform/system/files.h"

namespace {

// Turns the settings into KEY="VALUE" lines and back. Export lists the store, formats the records
// and writes them to standard output or, through image_write, to a file. Import reads and parses
// the whole text before it opens the write transaction that replaces the settings, so a text with
// a fault never touches the store. Import changes only the runtime store; the flash image follows
// with a separate nvram_commit.
constexpr char kHex[] = "0123456789abcdef";

void set_error(std::string* error, std::string text)
{
	if (error)
		*error = std::move(text);
}

int hex_digit(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

// The value between the quotes that open at q[0]; false with *why on a fault.
bool unquote(std::string_view q, std::string& out, std::string* why)
{
	out.clear();
	if (q.empty() || q.front() != '"') {
		*why = "the value must be in double quotes";
		return false;
	}
	size_t i = 1;
	for (; i < q.size() && q[i] != '"'; i++) {
		char c = q[i];
		if (c == '\0') {
			*why = "a NUL byte";
			return false;
		}
		if (c != '\\') {
			out.push_back(c);
			continue;
		}
		// A backslash as the last character leaves the loop with i at q.size(), so the check below
		// reports a missing closing quote.
		if (++i == q.size())
			break;
		switch (q[i]) {
		case '\\':
		case '"':
			out.push_back(q[i]);
			break;
		case 'n':
			out.push_back('\n');
			break;
		case 't':
			out.push_back('\t');
			break;
		case 'r':
			out.push_back('\r');
			break;
		case 'x': {
			int hi = i + 1 < q.size() ? hex_digit(q[i + 1]) : -1;
			int lo = i + 2 < q.size() ? hex_digit(q[i + 2]) : -1;
			// A NUL ends a record in the flash image, so no value may contain one, escaped or raw.
			if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) {
				*why = "\\x needs two hex digits, not 00";
				return false;
			}
			// For \x1f, hi is 1 and lo is 15, giving 31. Adding 2 puts i on the second digit, and
			// the loop's own step moves past it.
			out.push_back(char(hi << 4 | lo));
			i += 2;
			break;
		}
		default:
			*why = std::string("unknown escape \\") + q[i];
			return false;
		}
	}
	if (i >= q.size()) {
		*why = "the closing quote is missing";
		return false;
	}
	// i is at the closing quote: "a" has size 3 and i is 2, so it passes, while even one trailing
	// space or carriage return is refused.
	if (i + 1 != q.size()) {
		*why = "text after the closing quote";
		return false;
	}
	return true;
}

bool read_input(const char* path, std::string& text, std::string* error)
{
	bool from_stdin = strcmp(path, "-") == 0;
	// Standard input stays out of own, which closes only a file opened here.
	unique_fd own(from_stdin ? -1 : open(path, O_RDONLY | O_CLOEXEC));
	int fd = from_stdin ? STDIN_FILENO : own.get();
	if (fd < 0) {
		set_error(error, std::string(path) + ": " + strerror(errno));
		return false;
	}
	// One byte past the limit tells a text that is too long from one that just fits.
	if (!read_all(fd, &text, kImportMax + 1)) {
		set_error(error, std::string(path) + ": " + strerror(errno));
		return false;
	}
	if (text.size() > kImportMax) {
		set_error(error, std::string(path) + ": more than the settings store can hold (" +
		                         std::to_string(kImportMax) + " bytes)");
		return false;
	}
	return true;
}

} // namespace

std::string nvram_text_quote(std::string_view value)
{
	std::string q = "\"";
	// Unsigned, so bytes from 0x80 up (UTF-8 text) stay above the control range and pass through
	// unchanged.
	for (unsigned char c : value) {
		switch (c) {
		case '\\':
			q += "\\\\";
			break;
		case '"':
			q += "\\\"";
			break;
		case '\n':
			q += "\\n";
			break;
		case '\t':
			q += "\\t";
			break;
		case '\r':
			q += "\\r";
			break;
		default:
			if (c < 0x20 || c == 0x7f) {
				q += "\\x";
				q += kHex[c >> 4];
				q += kHex[c & 15];
			} else {
				q += char(c);
			}
		}
	}
	q += '"';
	return q;
}

std::string nvram_text_format(const TextRecords& records)
{
	std::string text;
	for (const auto& [k, v] : records) {
		text += k;
		text += '=';
		text += nvram_text_quote(v);
		text += '\n';
	}
	return text;
}

bool nvram_text_parse(std::string_view text, TextRecords& out, std::string* why)
{
	out.clear();
	std::set<std::string, std::less<>> seen;
	size_t line_no = 0;
	// Empties out, so a caller never sees half a text, and returns false for the parser to pass
	// on.
	auto fault = [&](const std::string& what) {
		if (why)
			*why = "line " + std::to_string(line_no) + ": " + what;
		out.clear();
		return false;
	};
	while (!text.empty()) {
		line_no++;
		size_t nl = text.find('\n');
		std::string_view line = text.substr(0, nl);
		// Without the npos case a last line lacking its newline would repeat forever: npos + 1
		// wraps to 0 and substr returns the whole text again.
		text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
		if (line.empty() || line.front() == '#')
			continue;
		// The first '=' splits the line, so a value may contain more of them but a key cannot.
		size_t eq = line.find('=');
		if (eq == std::string_view::npos)
			return fault("not KEY=\"VALUE\"");
		std::string_view key = line.substr(0, eq);
		if (!nvram_valid_key(key))
			return fault("refused key: a key is 1 to 255 characters without '=' or control "
			             "characters");
		if (!seen.emplace(key).second)
			return fault("the key " + std::string(key) + " appears twice");
		std::string value, what;
		if (!unquote(line.substr(eq + 1), value, &what))
			return fault(what);
		out.emplace_back(std::string(key), std::move(value));
	}
	return true;
}

int nvram_export_text(const char* path, std::string* error)
{
	bool ok = false;
	// ok tells a failed read from an empty store, which exports as an empty text.
	auto all = nvram_list(&ok);
	if (!ok) {
		set_error(error, "the settings store cannot be read");
		return -1;
	}
	std::string text = nvram_text_format(all);
	if (strcmp(path, "-") == 0) {
		if (!write_all(STDOUT_FILENO, text)) {
			set_error(error, std::string("standard output: ") + strerror(errno));
			return -1;
		}
		return 0;
	}
	std::string why;
	// No commit lock is held here, so the temporary file needs a unique name.
	if (image_write(path, text, false, &why) != 0) {
		set_error(error, why);
		return -1;
	}
	return 0;
}

int nvram_import_text(const char* path, std::string* error)
{
	std::string text, why;
	if (!read_input(path, text, error))
		return -1;
	TextRecords records;
	if (!nvram_text_parse(text, records, &why)) {
		set_error(error, std::string(path) + ": " + why + "; nothing was changed");
		return -1;
	}
	// Started only after the input is parsed, so a slow standard input never holds up other
	// writers.
	Txn txn(Txn::writing);
	bool ok = txn.ok() && txn.drop(Db::settings) == 0;
	for (size_t i = 0; ok && i < records.size(); i++)
		ok = txn.put(Db::settings, records[i].first, records[i].second) == 0;
	if (!ok || txn.commit() != 0) {
		set_error(error, "the settings store cannot be written");
		return -1;
	}
	return 0;
}
