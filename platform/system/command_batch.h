// platform/system/command_batch.h: commands of the tc and iptables families run as few processes as give
// the same result as running each one alone.
//
// tc: the lines go to one "tc -force -batch -", which goes on past a failing line just as the
// next separate call would.
// iptables / ip6tables: the commands for one table go to one "iptables-restore --noflush" (or
// ip6tables-restore). A restore applies a table all or nothing, so when it fails the same
// commands are run again one by one, which is exactly what running them alone gives. A delete
// (-D) is never put in a restore, since a missing rule would fail the whole batch on every first
// start: the commands before it are applied first, then it runs alone, silently. A new chain
// (-F, -X, -N) becomes the restore's chain line, which leaves the same empty chain in every case
// (missing: created; present: flushed, and kept where a rule still jumps to it).
//
// Implemented in platform/command_batch.cpp.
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
