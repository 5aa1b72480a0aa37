// cli/nvram.cpp: the settings store from the shell, for scripts, cron lines and people.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "cli/nvram_glance.h"
#include "platform/store/nvram.h"

namespace {

constexpr const char* kUsage =
        "usage: nvram get KEY          print the value (exit 1 when unset, 2 when\n"
        "                              the settings cannot be read)\n"
        "       nvram set KEY=VALUE... store values (they may hold any character); several\n"
        "                              are stored together or, when one is refused,\n"
        "                              none of them\n"
        "       nvram unset KEY        remove a key\n"
        "       nvram show             list every key=value\n"
        "       nvram commit           write the settings to the flash image\n"
        "       nvram export FILE      write the settings to FILE as an image\n"
        "       nvram import FILE      replace the settings by those of image FILE\n"
        "                              (commit afterwards to keep them)\n"
        "       nvram import FILE commit   the same, and commit them at once\n";

int usage()
{
	fputs(kUsage, stderr);
	fputs(kGlanceUsage, stderr);
	return 1;
}

// Each caller in this program passes "%s" as fmt and its message as arg, so a percent sign in an
// error text prints literally. The constant result 1 lets a command report and return in one
// statement.
int fail(const char* fmt, const char* arg)
{
	fputs("nvram: ", stderr);
	fprintf(stderr, fmt, arg);
	fputc('\n', stderr);
	return 1;
}

constexpr int kReadFailed = 2; // distinct from 1, "unset": the value is unknown

int read_failed()
{
	fail("%s", "the settings store cannot be read (see the system log)");
	return kReadFailed;
}

// The stand-in store of an unusable runtime store ends with this program: a change made there
// would be lost and an export of it would be an empty backup, so both are refused. A change
// opens the store for writing at once, with no read-only open first.
bool store_writable(bool for_writing = true)
{
	// Export asks only for a readable store; set, unset and import ask for a writable one.
	if (for_writing ? nvram_store_usable_for_writing() : nvram_store_usable())
		return true;
	fail("%s", "the settings store is unusable (see the system log); nothing was done");
	return false;
}

// The three outcomes stay apart for scripts: an unset key prints nothing and exits 1, while a key
// set to an empty value prints a bare newline and exits 0.
int cmd_get(const char* key)
{
	std::string v;
	switch (nvram_read(key, &v)) {
	case NvramRead::unset:
		return 1;
	case NvramRead::failed:
		return read_failed();
	case NvramRead::found:
		break;
	}
	// Adding the newline to the value lets one length-counted write cover both, and a short write
	// turns into exit status 1.
	v.push_back('\n');
	return fwrite(v.data(), 1, v.size(), stdout) == v.size() ? 0 : 1;
}

// The key of a KEY=VALUE argument, or empty when the argument is refused.
std::string_view key_of_assignment(const char* arg, const char** why)
{
	const char* eq = strchr(arg, '=');
	if (!eq) {
		*why = "set needs KEY=VALUE";
		return {};
	}
	std::string_view key(arg, size_t(eq - arg));
	if (!nvram_valid_key(key)) {
		*why = "refused key: a key is 1 to 255 characters without '=' or control characters";
		return {};
	}
	return key;
}

// Every argument is checked before anything is stored, and all are stored in one transaction:
// a script that sets related values never leaves half of them behind. A refused argument is
// named by its place (its text may be a password).
int cmd_set(int nargs, char** args)
{
	const char* why = nullptr;
	for (int i = 0; i < nargs; i++) {
		if (!key_of_assignment(args[i], &why).empty())
			continue;
		if (nargs == 1)
			return fail("%s", why);
		std::string text = std::string(why) + " (argument " + std::to_string(i + 1) + " of " +
		                   std::to_string(nargs) + "; nothing was stored)";
		return fail("%s", text.c_str());
	}
	if (!store_writable())
		return 1;
	NvramBatch batch;
	for (int i = 0; i < nargs; i++) {
		std::string_view key = key_of_assignment(args[i], &why);
		batch.set(key, args[i] + key.size() + 1);
	}
	if (batch.commit() != 0)
		return fail("%s", "the settings store cannot be written");
	return 0;
}

int cmd_unset(const char* key)
{
	if (!nvram_valid_key(key))
		return fail("%s",
		            "refused key: a key is 1 to 255 characters without '=' or control characters");
	if (!store_writable())
		return 1;
	return nvram_unset(key) == 0 ? 0 : fail("%s", "the settings store cannot be written");
}

int cmd_show()
{
	// The total starts at 1 and each entry adds its '=' and newline: a single entry a=bc counts 1
	// + 1 + 2 + 2 = 6.
	size_t bytes = 1;
	bool ok = false;
	auto all = nvram_list(&ok);
	// Checked before the first line is printed, so a failed read never looks like an empty store.
	if (!ok)
		return read_failed();
	for (const auto& [k, v] : all) {
		fwrite(k.data(), 1, k.size(), stdout);
		fputc('=', stdout);
		fwrite(v.data(), 1, v.size(), stdout);
		fputc('\n', stdout);
		bytes += k.size() + v.size() + 2;
	}
	// stdout is buffered and stderr is not; without the flush the size line could appear ahead of
	// the entries on a shared terminal.
	fflush(stdout);
	fprintf(stderr, "size: %zu bytes (%zu entries)\n", bytes, all.size());
	return 0;
}

int cmd_file(bool import, const char* path, ImportCommit commit = ImportCommit::no)
{
	if (!store_writable(import))
		return 1;
	std::string error;
	int rc = import ? nvram_import(path, &error, commit) : nvram_export(path, &error);
	return rc == 0 ? 0 : fail("%s", error.c_str());
}

int run(std::string_view cmd, int nargs, char** args)
{
	if (int status = 0; nvram_glance_command(cmd.data(), nargs, args, &status))
		return status;
	if (nargs == 0 && cmd == "show")
		return cmd_show();
	if (nargs == 0 && cmd == "commit")
		return nvram_commit() == 0 ? 0 : fail("%s", "commit failed (see the system log)");
	if (nargs >= 1 && cmd == "set")
		return cmd_set(nargs, args);
	if (nargs == 2 && cmd == "import" && std::string_view(args[1]) == "commit")
		return cmd_file(true, args[0], ImportCommit::yes);
	if (nargs != 1)
		return usage();
	if (cmd == "get")
		return cmd_get(args[0]);
	if (cmd == "unset")
		return cmd_unset(args[0]);
	if (cmd == "export" || cmd == "import")
		return cmd_file(cmd == "import", args[0]);
	return usage();
}

} // namespace

int main(int argc, char** argv)
{
	// Also keeps argc - 2 from going negative below.
	if (argc < 2)
		return usage();
	return run(argv[1], argc - 2, argv + 2);
}
