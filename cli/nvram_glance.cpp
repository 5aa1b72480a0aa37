// cli/nvram_glance.cpp: nvram show PREFIX, changed, keys and the text export and import.
#include "cli/nvram_glance.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

#include "boot/boot.h"
#include "platform/store/nvram.h"
#include "platform/store/nvram_text.h"

// Handles the listing and text backup commands of the nvram program. The caller offers each
// command to nvram_glance_command first, which matches the name together with the argument count,
// runs one handler and passes its exit status back through a pointer. The listings take one
// snapshot of the store, filter it and end in a checked flush; the text commands test the store
// before handing over the path.
const char* const kGlanceUsage =
        "       nvram show PREFIX      list the keys starting with PREFIX (exit 1 when none)\n"
        "       nvram changed          list the settings that differ from the factory defaults\n"
        "                              or have none\n"
        "       nvram keys [PREFIX]    list the key names, one a line\n"
        "       nvram export-text FILE write the settings to FILE as KEY=\"VALUE\" lines\n"
        "                              (- for standard output)\n"
        "       nvram import-text FILE replace the settings by those of text FILE (- for\n"
        "                              standard input; commit afterwards to keep them)\n";

namespace {

constexpr int kUnreadable = 2; // as `nvram get` and `nvram show`: the settings are unknown

int complain(const std::string& why, int status = 1)
{
	fprintf(stderr, "nvram: %s\n", why.c_str());
	return status;
}

int unreadable() { return complain("the settings store cannot be read (see the system log)", kUnreadable); }

void print_setting(const std::string& k, const std::string& v)
{
	// Written by length, so a NUL inside a value does not cut it short; a value holding newlines
	// spans several output lines.
	fwrite(k.data(), 1, k.size(), stdout);
	fputc('=', stdout);
	fwrite(v.data(), 1, v.size(), stdout);
	fputc('\n', stdout);
}

// Output may still sit in the stdio buffer here, so a failed flush replaces the given status with
// 1.
int flushed(int status) { return fflush(stdout) == 0 ? status : complain("standard output: write error"); }

int show_prefix(std::string_view prefix)
{
	bool ok = false;
	auto all = nvram_list(&ok);
	if (!ok)
		return unreadable();
	int shown = 0;
	for (const auto& [k, v] : all)
		if (std::string_view(k).starts_with(prefix)) {
			print_setting(k, v);
			shown++;
		}
	return flushed(shown ? 0 : 1);
}

// An empty prefix matches every key. Unlike show_prefix, finding no match still gives status 0.
int keys(std::string_view prefix)
{
	bool ok = false;
	auto all = nvram_list(&ok);
	if (!ok)
		return unreadable();
	for (const auto& kv : all)
		if (std::string_view(kv.first).starts_with(prefix))
			printf("%s\n", kv.first.c_str());
	return flushed(0);
}

// Settings a boot would not give a fresh store: a value other than the factory default, or a key
// without one. A default key that is unset is not listed: the next boot fills it in again.
int changed()
{
	std::unordered_map<std::string_view, std::string_view> factory;
	// If a key occurs twice in the defaults, emplace keeps the first value.
	for (const auto& d : load_defaults())
		factory.emplace(d.key, d.value);
	bool ok = false;
	auto all = nvram_list(&ok);
	if (!ok)
		return unreadable();
	for (const auto& [k, v] : all) {
		auto d = factory.find(k);
		// With a default of mode=1, a stored mode=1 is skipped and mode=2 is printed. The end test
		// comes first because d->second needs a found entry.
		if (d == factory.end() || d->second != v)
			print_setting(k, v);
	}
	return flushed(0);
}

int text_file(bool import, const char* path)
{
	// Checked before the path is used, so a refused export does not touch FILE.
	if (!(import ? nvram_store_usable_for_writing() : nvram_store_usable()))
		return complain("the settings store is unusable (see the system log); nothing was done");
	std::string error;
	int rc = import ? nvram_import_text(path, &error) : nvram_export_text(path, &error);
	return rc == 0 ? 0 : complain(error);
}

} // namespace

bool nvram_glance_command(const char* cmd, int nargs, char** args, int* status)
{
	std::string_view c(cmd);
	if (c == "show" && nargs == 1)
		*status = show_prefix(args[0]);
	else if (c == "changed" && nargs == 0)
		*status = changed();
	else if (c == "keys" && nargs <= 1)
		*status = keys(nargs ? args[0] : "");
	else if ((c == "export-text" || c == "import-text") && nargs == 1)
		*status = text_file(c == "import-text", args[0]);
	else
		return false;
	// True means the command was handled, even if *status reports a failure.
	return true;
}
