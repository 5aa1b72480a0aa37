// services/pppoe_server_lists.cpp: the PPPoE server's connection list and per-user totals,
// kept by the main routines its link scripts call.
//
// /tmp/pppoe_connected: "pid<TAB>interface<TAB>address<TAB>peer" per connection that is up.
// /tmp/pppoe_peer.db: "time<TAB><TAB>sent<TAB><TAB>received<TAB><TAB>peer" per user.
// /tmp/pppoe_uptime: tab-separated lines whose last field is the peer name.
//
// Several connections come up and go down at once, each in processes of its own: every
// read-modify-replace of these files runs under one lock shared by the three routines, and a
// file is replaced whole (a new file beside it, renamed over it), so no reader sees half a
// file and no two changes interleave. Lines are matched by the named field compared whole,
// never by a pattern: a peer name or a process id that only occurs inside another line leaves
// that line alone.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/files.h"
#include "platform/system/service_lock.h"
#include "platform/system/text.h"
#include "services/services.h"

namespace {

constexpr const char* kConnected = "/tmp/pppoe_connected";
constexpr const char* kPeerDb = "/tmp/pppoe_peer.db";
constexpr const char* kUptime = "/tmp/pppoe_uptime";
constexpr const char* kLockName = "pppoe_lists";

enum class Field { first, last };

// The field of a line split at `sep`: its first or its last.
std::string_view field_of(std::string_view line, std::string_view sep, Field which)
{
	if (which == Field::first)
		return line.substr(0, line.find(sep));
	size_t at = line.rfind(sep);
	return at == std::string_view::npos ? line : line.substr(at + sep.size());
}

// The lines of one of our files; a file that is missing, or not ours, holds none.
std::vector<std::string> read_lines(const char* path)
{
	if (!is_own_file(path))
		return {};
	return split_lines(read_file(path).value_or(""));
}

// Rewrites the file without the lines whose field equals `value`, with `append` (a whole line)
// at its end. A missing file with nothing to append stays missing.
int replace_lines(const char* path, std::string_view sep, Field which, std::string_view value,
                  const std::string& append)
{
	std::vector<std::string> lines = read_lines(path);
	if (lines.empty() && append.empty() && !f_exists(path))
		return 0;
	std::string text;
	for (const auto& l : lines)
		if (value.empty() || field_of(l, sep, which) != value)
			text += l + "\n";
	text += append;
	return write_file_mode(path, text, 0644);
}

// The routine's arguments, each a value for one field: a tab or a line break would make
// fields or lines of its own.
std::optional<std::vector<std::string>> fields(const char* routine, int argc, char** argv, int n,
                                               const char* usage)
{
	if (argc - 1 < n) {
		fprintf(stderr, "usage: %s %s\n", routine, usage);
		return std::nullopt;
	}
	std::vector<std::string> out;
	for (int i = 1; i <= n; i++) {
		std::string v = argv[i] ? argv[i] : "";
		for (char c : v)
			if (is_control(c)) {
				fprintf(stderr,
				        "%s: argument %d holds a control character, nothing changed\n",
				        routine, i);
				return std::nullopt;
			}
		out.push_back(v);
	}
	return out;
}

int report(const char* routine, const char* path, int rc)
{
	if (rc != 0)
		fprintf(stderr, "%s: %s could not be written\n", routine, path);
	return rc == 0 ? 0 : 1;
}

} // namespace

int main_addpppoeconnected(int argc, char** argv)
{
	auto v = fields("addpppoeconnected", argc, argv, 4, "PID INTERFACE ADDRESS PEER");
	if (!v)
		return 1;
	ServiceLock lock(kLockName);
	std::string line = (*v)[0] + "\t" + (*v)[1] + "\t" + (*v)[2] + "\t" + (*v)[3] + "\n";
	return report("addpppoeconnected", kConnected,
	              replace_lines(kConnected, "\t", Field::first, "", line));
}

int main_addpppoetime(int argc, char** argv)
{
	auto v = fields("addpppoetime", argc, argv, 4, "PEER TIME SENT RECEIVED");
	if (!v)
		return 1;
	const std::string& peer = (*v)[0];
	if (peer.empty()) {
		fprintf(stderr, "addpppoetime: no peer name, nothing changed\n");
		return 1;
	}
	ServiceLock lock(kLockName);
	std::string line = (*v)[1] + "\t\t" + (*v)[2] + "\t\t" + (*v)[3] + "\t\t" + peer + "\n";
	return report("addpppoetime", kPeerDb, replace_lines(kPeerDb, "\t\t", Field::last, peer, line));
}

int main_delpppoeconnected(int argc, char** argv)
{
	auto v = fields("delpppoeconnected", argc, argv, 2, "PID PEER");
	if (!v)
		return 1;
	ServiceLock lock(kLockName);
	int rc = 0;
	if (!(*v)[0].empty())
		rc = report("delpppoeconnected", kConnected,
		            replace_lines(kConnected, "\t", Field::first, (*v)[0], ""));
	if (!(*v)[1].empty())
		rc |= report("delpppoeconnected", kUptime,
		             replace_lines(kUptime, "\t", Field::last, (*v)[1], ""));
	return rc;
}
