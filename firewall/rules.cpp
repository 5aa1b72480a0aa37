// firewall/rules.cpp: the in-memory rule file and its writers.
#include "firewall/rules.h"

#include <cstdarg>
#include <cstdio>

#include "platform/system/log.h"
#include "platform/system/text.h"

namespace {

// Builds the firewall's rule file as one string in memory and keeps a second string of forward
// rules until their place in the file is reached. The prefixed writers format through format_line
// and reach append_line, which refuses control characters; the raw writers append straight to the
// file text. Both strings and the verdict targets are globals shared by every caller, so the order
// of calls is the order of the file. A new generation needs rules_reset and set_verdict_targets
// before its first rule.
std::string g_file;
std::string g_forward_accept;

struct Verdicts {
	const char* drop;
	const char* accept;
	const char* reject;
};

constexpr Verdicts kVerdicts[] = {
        {"DROP", "ACCEPT", "REJECT --reject-with tcp-reset"}, // log_level 0 or less
        {"logdrop", "ACCEPT", "logreject"},                   // 1
        {"logdrop", "logaccept", "logreject"},                // 2 or more
};

bool has_control(std::string_view text)
{
	// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative, hence
	// below 0x20, and be refused. Tab and newline both count as control characters.
	for (char c : text)
		if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
			return true;
	return false;
}

// A control character shown in the log as '?', so the log line stays one line.
std::string printable(std::string_view text)
{
	std::string out(text);
	for (char& c : out)
		if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
			c = '?';
	return out;
}

// Options whose argument is an interface, an address or a port: a value that was refused (or
// never known, like the interface of a WAN not yet up) leaves it empty or a bare "/mask" or
// ":port", and iptables-restore would refuse the whole table for that one line.
constexpr std::string_view kArgOptions[] = {"-i",          "-o",
                                            "-s",          "-d",
                                            "--dport",     "--sport",
                                            "--to",        "--to-destination",
                                            "--to-source", "--destination",
                                            "--source"};

bool argument_missing(std::string_view text)
{
	bool want = false;
	for (std::string_view rest = text;;) {
		size_t blank = rest.find(' ');
		std::string_view word = rest.substr(0, blank);
		if (want && (word.empty() || word.front() == '/' || word.front() == ':' ||
		             word.back() == '/' || word.back() == ':'))
			return true;
		want = false;
		for (auto opt : kArgOptions)
			want = want || word == opt;
		if (blank == std::string_view::npos)
			return want;
		rest.remove_prefix(blank + 1);
		// Runs of blanks are one separator for iptables; only the word after an option counts.
		if (!want)
			while (rest.starts_with(' '))
				rest.remove_prefix(1);
	}
}

void append_line(const char* prefix, std::string_view text)
{
	if (has_control(text)) {
		kr_logwarn("firewall", "left out a rule holding a control character: %s %s\n",
		           prefix ? prefix : "", printable(text).c_str());
		return;
	}
	if (argument_missing(text)) {
		kr_loginfo("firewall",
		           "left out a rule whose interface, address or port is not usable: %s %s\n",
		           prefix ? prefix : "", printable(text).c_str());
		return;
	}
	if (prefix) {
		g_file += prefix;
		g_file += ' ';
	}
	g_file += text;
	g_file += '\n';
}

// A line formatted once into a stack buffer; a longer one goes through vstrprintf.
std::string_view format_line(char (&buf)[512], std::string& longer, const char* fmt, va_list ap)
        __attribute__((format(printf, 3, 0)));
std::string_view format_line(char (&buf)[512], std::string& longer, const char* fmt, va_list ap)
{
	// vsnprintf uses up the list it is given, and ap is needed again if the text does not fit.
	va_list copy;
	va_copy(copy, ap);
	int n = vsnprintf(buf, sizeof buf, fmt, copy);
	va_end(copy);
	// n excludes the terminating NUL: 511 characters fit the 512-byte buffer, 512 go to
	// vstrprintf. The returned view points into buf or longer, so both must outlive it.
	if (n >= 0 && static_cast<size_t>(n) < sizeof buf)
		return {buf, static_cast<size_t>(n)};
	longer = vstrprintf(fmt, ap);
	return longer;
}

void vappend(const char* prefix, const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));
void vappend(const char* prefix, const char* fmt, va_list ap)
{
	char buf[512];
	std::string longer;
	append_line(prefix, format_line(buf, longer, fmt, ap));
}

} // namespace

const char* drop_target = "DROP";
const char* accept_target = "ACCEPT";
const char* reject_target = "REJECT --reject-with tcp-reset";

void set_verdict_targets(int log_level)
{
	// Levels -1 and 0 pick row 0, 1 picks row 1, and 2 or 7 pick row 2. Rules already written keep
	// their old targets.
	const Verdicts& v = kVerdicts[log_level <= 0 ? 0 : log_level == 1 ? 1 : 2];
	drop_target = v.drop;
	accept_target = v.accept;
	reject_target = v.reject;
}

void rules_reset()
{
	g_file.clear();
	g_forward_accept.clear();
}

const std::string& rules_text() { return g_file; }

#define WRITER(name, prefix)                                                                                 \
	void name(const char* fmt, ...)                                                                      \
	{                                                                                                    \
		va_list ap;                                                                                  \
		va_start(ap, fmt);                                                                           \
		vappend(prefix, fmt, ap);                                                                    \
		va_end(ap);                                                                                  \
	}

WRITER(add_prerouting, "-A PREROUTING")
WRITER(add_postrouting, "-A POSTROUTING")
WRITER(add_forward, "-A FORWARD")
WRITER(add_input, "-A INPUT")
WRITER(add_chain_rule, "-A")
#undef WRITER

void append_rule(const char* prefix, const char* fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	vappend(prefix, fmt, ap);
	va_end(ap);
}

// Headers and the queued block hold their own newlines; they come from constants and from
// lines checked when they were queued.
void add_raw_line(const char* fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	g_file += vstrprintf(fmt, ap);
	va_end(ap);
	g_file += '\n';
}

void queue_forward_rule(const char* fmt, ...)
{
	char buf[512];
	std::string longer;
	va_list ap;
	va_start(ap, fmt);
	std::string_view line = format_line(buf, longer, fmt, ap);
	va_end(ap);
	std::string_view body = line;
	if (body.ends_with('\n'))
		body.remove_suffix(1);
	if (has_control(body)) {
		kr_logwarn("firewall", "left out a forward rule holding a control character: %s\n",
		           printable(body).c_str());
		return;
	}
	if (argument_missing(body)) {
		kr_loginfo("firewall",
		           "left out a forward rule whose interface, address or port is not usable: %s\n",
		           printable(body).c_str());
		return;
	}
	g_forward_accept += line;
}

void add_raw_text(std::string_view text)
{
	g_file += text;
	g_file += '\n';
}

std::string take_forward_accept_rules()
{
	std::string out;
	// The swap hands over the text and leaves the queue empty, so a second call returns nothing
	// and the block cannot be written twice.
	out.swap(g_forward_accept);
	return out;
}
