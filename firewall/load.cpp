// firewall/load.cpp: one write, one iptables-restore, and a clear report when the kernel
// refuses the file.
//
// iptables-restore commits table by table: when it refuses a line, the tables before it are
// loaded and the refused one keeps its old rules (on a first boot: accept everything). So its
// exit status is checked, the table named, the refused file kept for inspection, and the last
// good file loaded again; where there is none and the filter table is empty, a closed set.
#include "firewall/load.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>

#include "firewall/fields.h"
#include "firewall/rules.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/log.h"

namespace {

constexpr const char* kLastGood = "/tmp/.ipt.last";
constexpr const char* kRefused = "/tmp/.ipt.failed";

// iptables-restore names the refused line as "line N failed" or "Error occurred at line: N".
int refused_line(const std::string& output)
{
	for (size_t at = output.find("line"); at != std::string::npos; at = output.find("line", at + 1)) {
		size_t digits = at + 4;
		while (digits < output.size() && (output[digits] == ':' || output[digits] == ' '))
			digits++;
		int n = 0;
		while (digits < output.size() && isdigit(static_cast<unsigned char>(output[digits])) &&
		       n < 1000000)
			n = n * 10 + (output[digits++] - '0');
		if (n > 0)
			return n;
	}
	return 0;
}

std::string first_line(const std::string& text)
{
	std::string line = text.substr(0, text.find('\n'));
	for (char& c : line)
		if (static_cast<unsigned char>(c) < 0x20)
			c = ' ';
	return line;
}

void report_refusal(const std::string& text, int status, const std::string& output)
{
	int line = refused_line(output);
	std::string table = line > 0 ? table_of_line(text, line) : "";
	if (table.empty())
		kr_loginfo("firewall", "iptables-restore refused %s (exit %d): %s\n", kRuleFile, status,
		           first_line(output).c_str());
	else
		kr_loginfo("firewall",
		           "iptables-restore refused the %s table at line %d of %s (exit %d): %s\n",
		           table.c_str(), line, kRuleFile, status, first_line(output).c_str());
	fprintf(stderr, "firewall: iptables-restore refused %s (exit %d)%s%s\n", kRuleFile, status,
	        table.empty() ? "" : " in the table ", table.c_str());
	kr_loginfo("firewall", "the refused rules are kept in %s, the last loaded ones in %s\n", kRefused,
	           kLastGood);
}

// The loaded file is kept under a second name: a hard link, since the next generation replaces
// /tmp/.ipt by a new file rather than writing into this one. link() never follows a link at
// either name; when it fails the text is written.
void keep_last_good(const std::string& text)
{
	unlink(kLastGood);
	if (link(kRuleFile, kLastGood) != 0)
		write_file_mode(kLastGood, text, 0600);
}

void tell(const char* fmt, const char* arg) __attribute__((format(printf, 1, 0)));
void tell(const char* fmt, const char* arg)
{
	kr_loginfo("firewall", fmt, arg);
	fprintf(stderr, "firewall: ");
	fprintf(stderr, fmt, arg);
}

// Whether the filter table holds any rule of INPUT or FORWARD (a first boot, or a flush,
// leaves it empty with ACCEPT policies: the router open).
bool filter_has_rules()
{
	std::string listing;
	if (eval_capture({"iptables", "-t", "filter", "-S"}, &listing) != 0)
		return false;
	return listing.find("-A INPUT ") != std::string::npos ||
	       listing.find("-A FORWARD ") != std::string::npos;
}

// Where no good rule set can be loaded, the router must not stay open: the closed set is loaded
// from memory (no file under /tmp is needed, which may be full). Should even that be refused
// (the state match missing), the same set without it: only the LAN and lo reach the router.
void close_when_empty(const std::string& lan_if)
{
	if (filter_has_rules()) {
		tell("%s", "the rules loaded before stay in force\n");
		return;
	}
	if (eval_input({"iptables-restore"}, minimal_rule_set(lan_if)) == 0 ||
	    eval_input({"iptables-restore"}, minimal_rule_set(lan_if, false)) == 0)
		tell("%s", "no good rule set to load: loaded the closed set (the LAN reaches the router, "
		           "established traffic passes, nothing else)\n");
	else
		tell("%s", "no good rule set to load, and the closed set was refused too\n");
}

// After a refusal: iptables-restore commits table by table, so the tables before the refused
// one already hold new rules; the last good file puts every table back as it was loaded.
void fall_back(const std::string& lan_if)
{
	if (is_own_file(kLastGood)) {
		std::string output;
		if (eval_capture({"iptables-restore", kLastGood}, &output) == 0) {
			tell("loaded the last good rules again from %s\n", kLastGood);
			return;
		}
		tell("%s was refused too\n", kLastGood);
	}
	close_when_empty(lan_if);
}

} // namespace

std::string minimal_rule_set(const std::string& lan_if, bool established)
{
	std::string text = "*filter\n:INPUT DROP [0:0]\n:FORWARD DROP [0:0]\n:OUTPUT ACCEPT [0:0]\n";
	if (established)
		text += "-A INPUT -m state --state RELATED,ESTABLISHED -j ACCEPT\n";
	text += "-A INPUT -i lo -j ACCEPT\n";
	if (valid_rule_ifname(lan_if))
		text += "-A INPUT -i " + lan_if + " -j ACCEPT\n";
	if (established)
		text += "-A FORWARD -m state --state RELATED,ESTABLISHED -j ACCEPT\n";
	return text + "COMMIT\n";
}

std::string table_of_line(const std::string& text, int line)
{
	std::string table;
	size_t pos = 0;
	for (int n = 1; n <= line && pos < text.size(); n++) {
		size_t end = text.find('\n', pos);
		std::string_view l(text.data() + pos, (end == std::string::npos ? text.size() : end) - pos);
		if (l.starts_with("*"))
			table = std::string(l.substr(1));
		else if (l == "COMMIT" && n < line)
			table.clear();
		pos = end == std::string::npos ? text.size() : end + 1;
	}
	return table;
}

int load_rule_file(const std::string& text, const std::string& lan_if)
{
	if (write_file_mode(kRuleFile, text, 0600) != 0) {
		tell("cannot write %s, the new rules were not loaded\n", kRuleFile);
		close_when_empty(lan_if);
		return -1;
	}
	std::string output;
	int status = eval_capture({"iptables-restore", kRuleFile}, &output);
	if (status != 0) {
		report_refusal(text, status, output);
		write_file_mode(kRefused, text, 0600);
		fall_back(lan_if);
		return -1;
	}
	keep_last_good(text);
	unlink(kRefused);
	return 0;
}
