// platform/system/command_batch.h: commands of the tc and iptables families run as few processes as give
// the same result as running each one alone.
//
// tc: the lines go to one "tc -force -batch -", which goes on past a failing line just as the
// next separate call would.
// iptables / ip6tables: the commands for one table go to one "iptables-restore --noflush" (or
// ip6tables-restore). A restore applies a table all or nothing, so when it fails the same
// commands are run again one by one, which is exactly what running them alone gives. A delete
// (-D) goes into the restore too. The deletes of one batch take away what an earlier run of the
// same code added, and its first delete removes the rule all the others go with (shaping's jump
// into its own chains): when the restore refuses that one, the rules were removed as a whole
// (the table was replaced, or shaping was stopped) and it is tried again without any delete;
// when it refuses another one (a rule made from a setting that has changed since), it is tried
// again without that one. Anything else refused, the commands run one by one, where a delete
// that finds nothing is silent. A new chain
// (-F, -X, -N) becomes the restore's chain line, which leaves the same empty chain in every case
// (missing: created; present: flushed, and kept where a rule still jumps to it).
//
// Implemented in platform/system/command_batch.cpp.
//
// Wherever the program would only be recorded (record mode, platform/system/effects.h), every command
// is run through platform/system/exec.h at once, so each is recorded as its own line, as run alone.
// SERVICE_NO_BATCH=1 in the environment runs every command alone (to measure what batching
// saves). A batch runs what it holds when flushed and when it goes out of scope.
#pragma once

#include <string>
#include <vector>

#include "platform/system/exec.h"

class TcBatch {
      public:
	TcBatch() = default;
	~TcBatch() { flush(); }
	TcBatch(const TcBatch&) = delete;
	TcBatch& operator=(const TcBatch&) = delete;

	void add(Argv words); // the words after "tc"
	int flush();          // 0 when every command succeeded

      private:
	std::vector<Argv> lines_;
};

class RuleBatch {
      public:
	// program "iptables" or "ip6tables"; table "mangle", "filter", ...
	RuleBatch(std::string program, std::string table);
	~RuleBatch() { flush(); }
	RuleBatch(const RuleBatch&) = delete;
	RuleBatch& operator=(const RuleBatch&) = delete;

	void add(Argv words);                     // the words after "-t <table>": "-A", "FILTER_IN", ...
	void new_chain(const std::string& chain); // -F, -X, -N of the chain
	int flush();                              // 0 when the held commands were applied at once

      private:
	Argv full(const Argv& words) const;
	int restore(const std::vector<const Argv*>& lines, std::string* output) const;
	std::string program_;
	std::string table_;
	std::vector<Argv> lines_;
};

// The same commands for iptables and, when `ipv6` holds, for ip6tables; a command that names an
// IPv4 address or network is for iptables only.
class DualRuleBatch {
      public:
	DualRuleBatch(const std::string& table, bool ipv6);
	void add(const Argv& words);
	void new_chain(const std::string& chain);
	void flush();
	bool ipv6() const { return ipv6_; }

      private:
	RuleBatch v4_;
	RuleBatch v6_;
	bool ipv6_;
};
