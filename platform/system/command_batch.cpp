// platform/system/command_batch.cpp: grouping tc and iptables commands into one process each.
#include "platform/system/command_batch.h"

#include <cstdlib>
#include <string_view>

#include "platform/system/log.h"
#include "platform/system/text.h"

namespace {

// Batching pays only where the commands really run; recorded commands keep one line each.
bool batching(const char* program)
{
	const char* off = getenv("SERVICE_NO_BATCH");
	if (off && std::string_view(off) == "1")
		return false;
	return runs_for_real({program});
}

// Words of a batch line: every word reaching here is a checked plain word, or one of our own
// made of several (a filter's bytecode), which goes in single quotes as both programs read them.
std::string joined(const Argv& words)
{
	std::string line;
	for (const auto& w : words) {
		if (!line.empty())
			line += ' ';
		line += w.find(' ') == std::string::npos ? w : "'" + w + "'";
	}
	return line;
}

// A word of dotted-quad form, with or without a prefix length: only iptables can take it.
bool names_ipv4(const Argv& words)
{
	for (const auto& w : words) {
		int dots = 0;
		bool digits = !w.empty() && w[0] >= '0' && w[0] <= '9';
		for (char c : w) {
			if (c == '.')
				dots++;
			else if (!((c >= '0' && c <= '9') || c == '/' || c == '-'))
				digits = false;
		}
		if (digits && dots == 3)
			return true;
	}
	return false;
}

int count_failed(const std::string& output)
{
	int n = 0;
	for (size_t at = 0; (at = output.find("Command failed", at)) != std::string::npos; at++)
		n++;
	return n;
}

// N of "line N failed", the first line a restore refused; 0 when it names none.
size_t failed_line(const std::string& output)
{
	size_t at = output.find("line ");
	while (at != std::string::npos) {
		size_t n = 0, i = at + 5;
		while (i < output.size() && output[i] >= '0' && output[i] <= '9')
			n = n * 10 + static_cast<size_t>(output[i++] - '0');
		if (i > at + 5 && output.compare(i, 7, " failed") == 0)
			return n;
		at = output.find("line ", at + 1);
	}
	return 0;
}

bool is_delete(const Argv& words) { return !words.empty() && words[0] == "-D"; }

} // namespace

void TcBatch::add(Argv words)
{
	if (!batching("tc")) {
		words.insert(words.begin(), "tc");
		eval_argv(words);
		return;
	}
	lines_.push_back(std::move(words));
}

int TcBatch::flush()
{
	if (lines_.empty())
		return 0;
	std::string input;
	for (const auto& l : lines_)
		input += joined(l) + '\n';
	size_t count = lines_.size();
	lines_.clear();
	std::string output;
	int status = eval_input({"tc", "-force", "-batch", "-"}, input, &output);
	if (status != 0)
		kr_debug(2, "tc: %d of %zu batched commands failed\n", count_failed(output), count);
	return status;
}

RuleBatch::RuleBatch(std::string program, std::string table)
    : program_(std::move(program)), table_(std::move(table))
{}

Argv RuleBatch::full(const Argv& words) const
{
	Argv argv{program_, "-t", table_};
	argv.insert(argv.end(), words.begin(), words.end());
	return argv;
}

void RuleBatch::add(Argv words)
{
	if (!batching(program_.c_str())) {
		if (is_delete(words))
			eval_argv_silence(full(words)); // a rule that is not there is no failure
		else
			eval_argv(full(words));
		return;
	}
	lines_.push_back(std::move(words));
}

void RuleBatch::new_chain(const std::string& chain)
{
	if (!batching(program_.c_str())) {
		for (const char* op : {"-F", "-X", "-N"})
			eval_argv_silence(full({op, chain}));
		return;
	}
	lines_.push_back({":" + chain, "-", "[0:0]"});
}

int RuleBatch::restore(const std::vector<const Argv*>& lines, std::string* output) const
{
	std::string input = "*" + table_ + "\n";
	for (const auto* l : lines)
		input += joined(*l) + '\n';
	input += "COMMIT\n";
	return eval_input({program_ + "-restore", "--noflush"}, input, output);
}

int RuleBatch::flush()
{
	if (lines_.empty())
		return 0;
	std::vector<Argv> lines;
	lines.swap(lines_);
	std::vector<const Argv*> kept;
	for (const auto& l : lines)
		kept.push_back(&l);
	const Argv* first_delete = nullptr;
	for (const auto& l : lines)
		if (is_delete(l) && !first_delete)
			first_delete = &l;
	int status = 0;
	for (;;) {
		std::string output;
		status = restore(kept, &output);
		if (status == 0)
			return 0;
		// The restore names its first refused line; line 1 is the table's.
		size_t at = failed_line(output);
		if (at < 2 || at - 2 >= kept.size() || !is_delete(*kept[at - 2]))
			break;
		if (kept[at - 2] == first_delete) {
			// The rule every other delete goes with is gone: so are they.
			std::erase_if(kept, [](const Argv* l) { return is_delete(*l); });
			kr_debug(2, "%s-restore: the rules to replace were gone; added anew\n",
			         program_.c_str());
		} else {
			kept.erase(kept.begin() + static_cast<long>(at - 2));
		}
	}
	// Nothing of the table was applied: the same commands one by one, as if never grouped.
	kr_debug(2, "%s-restore refused %zu commands; running them one by one\n", program_.c_str(),
	         lines.size());
	for (const auto& l : lines) {
		if (l[0][0] == ':') {
			std::string chain = l[0].substr(1);
			for (const char* op : {"-F", "-X", "-N"})
				eval_argv_silence(full({op, chain}));
		} else if (is_delete(l)) {
			eval_argv_silence(full(l));
		} else {
			eval_argv(full(l));
		}
	}
	return status;
}

DualRuleBatch::DualRuleBatch(const std::string& table, bool ipv6)
    : v4_("iptables", table), v6_("ip6tables", table), ipv6_(ipv6)
{}

void DualRuleBatch::add(const Argv& words)
{
	v4_.add(words);
	if (ipv6_ && !names_ipv4(words))
		v6_.add(words);
}

void DualRuleBatch::new_chain(const std::string& chain)
{
	v4_.new_chain(chain);
	if (ipv6_)
		v6_.new_chain(chain);
}

void DualRuleBatch::flush()
{
	v4_.flush();
	v6_.flush();
}
