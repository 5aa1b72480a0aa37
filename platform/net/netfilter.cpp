// platform/net/netfilter.cpp: the capability probe for board-only netfilter extensions and the one
// iptables back-end.
#include "platform/net/netfilter.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/router/board.h"
#include "platform/system/effects.h"
#include "platform/system/files.h"
#include "platform/system/text.h"

namespace {

// Answers whether rules for a netfilter extension can be loaded here, and maps iptables program
// names to the chosen back-end. A feature query finds its table row, then in record mode consults
// only the environment list; otherwise it needs both a kernel entry and a user-space plugin.
// Positive probe results stay in a per-process array indexed by table position, while negative
// ones are probed again on the next call. The back-end choice does not depend on the features and
// is fixed on first use.
enum class KernelList { Targets, Matches };

struct FeatureProbe {
	NfFeature feature;
	const char* name;        // as SERVICE_NF_ABSENT and the log spell it
	KernelList list;         // where the kernel lists its extension
	const char* kernel_name; // the extension's name there
	const char* plugins[2];  // user-space plugins, either one will do
	const char* option;      // an option the plugin must know (null: none)
};

// Each enumerator needs a row, because probe_of answers with the first row for a value it cannot
// find. The kernel lists mac-destination merely as the mac match, so that row also demands the
// option's text in the plugin.
constexpr FeatureProbe kFeatures[] = {
        {NfFeature::Trigger,
         "TRIGGER",
         KernelList::Targets,
         "TRIGGER",
         {"libxt_TRIGGER.so", "libipt_TRIGGER.so"},
         nullptr},
        {NfFeature::Imq, "IMQ", KernelList::Targets, "IMQ", {"libxt_IMQ.so", "libipt_IMQ.so"}, nullptr},
        {NfFeature::Layer7,
         "layer7",
         KernelList::Matches,
         "layer7",
         {"libxt_layer7.so", "libipt_layer7.so"},
         nullptr},
        {NfFeature::Ipp2p,
         "ipp2p",
         KernelList::Matches,
         "ipp2p",
         {"libxt_ipp2p.so", "libipt_ipp2p.so"},
         nullptr},
        {NfFeature::Ndpi, "ndpi", KernelList::Matches, "ndpi", {"libxt_ndpi.so", nullptr}, nullptr},
        {NfFeature::Webstr,
         "webstr",
         KernelList::Matches,
         "webstr",
         {"libxt_webstr.so", "libipt_webstr.so"},
         nullptr},
        {NfFeature::MacDestination,
         "mac-destination",
         KernelList::Matches,
         "mac",
         {"libxt_mac.so", nullptr},
         "mac-destination"},
};

const FeatureProbe& probe_of(NfFeature f)
{
	for (const auto& p : kFeatures)
		if (p.feature == f)
			return p;
	return kFeatures[0];
}

bool kernel_lists(KernelList list, const char* name)
{
	const char* path =
	        list == KernelList::Targets ? "/proc/net/ip_tables_targets" : "/proc/net/ip_tables_matches";
	// A list that cannot be read counts as not naming the extension, so the feature is reported
	// absent.
	auto text = read_file(hw_path(path).c_str());
	if (!text)
		return false;
	for (const auto& w : words(*text))
		if (w == name)
			return true;
	return false;
}

// The directories iptables loads its plugins from.
std::vector<std::string> xtables_dirs()
{
	std::vector<std::string> dirs;
	// A non-empty XTABLES_LIBDIR replaces the usual places instead of adding to them.
	if (const char* env = getenv("XTABLES_LIBDIR"); env && *env) {
		std::string_view rest(env);
		// "/a:/b" gives /a and then /b; a trailing colon adds nothing, but an empty part in the
		// middle adds an empty directory name.
		while (!rest.empty()) {
			size_t colon = rest.find(':');
			dirs.emplace_back(rest.substr(0, colon));
			rest = colon == std::string_view::npos ? "" : rest.substr(colon + 1);
		}
		return dirs;
	}
	for (const char* d :
	     {"/usr/lib/xtables", "/usr/lib64/xtables", "/usr/local/lib/xtables", "/lib/xtables"})
		dirs.emplace_back(d);
	// Multiarch systems keep it under /usr/lib/<triplet>/xtables.
	if (DIR* lib = opendir("/usr/lib")) {
		while (struct dirent* e = readdir(lib))
			if (strstr(e->d_name, "-linux-"))
				dirs.push_back(std::string("/usr/lib/") + e->d_name + "/xtables");
		closedir(lib);
	}
	return dirs;
}

bool plugin_present(const FeatureProbe& p)
{
	for (const auto& dir : xtables_dirs())
		for (const char* plugin : p.plugins) {
			if (!plugin)
				continue;
			std::string path = dir + "/" + plugin;
			// Without a required option a readable file is enough. Otherwise the file's bytes are
			// searched for the option's text, and a plugin lacking it does not end the search.
			if (!p.option) {
				if (access(path.c_str(), R_OK) == 0)
					return true;
				continue;
			}
			auto body = read_file(path.c_str());
			if (body && body->find(p.option) != std::string::npos)
				return true;
		}
	return false;
}

bool absent_by_fixture(const FeatureProbe& p)
{
	const char* env = getenv("SERVICE_NF_ABSENT");
	for (const auto& w : words(env ? env : ""))
		if (w == p.name)
			return true;
	return false;
}

bool probe(const FeatureProbe& p) { return kernel_lists(p.list, p.kernel_name) && plugin_present(p); }

constexpr std::string_view kFamily[] = {"iptables", "ip6tables"};
constexpr std::string_view kForms[] = {"", "-restore", "-save"};

// "legacy", "nft" or "" (the plain names), chosen once per process.
const std::string& backend()
{
	static const std::string chosen = [] {
		const char* env = getenv("SERVICE_IPTABLES");
		if (env && (strcmp(env, "legacy") == 0 || strcmp(env, "nft") == 0))
			return std::string(env);
		return std::string();
	}();
	return chosen;
}

} // namespace

const char* nf_feature_name(NfFeature f) { return probe_of(f).name; }

bool nf_has(NfFeature f)
{
	static bool known[std::size(kFeatures)];
	const FeatureProbe& p = probe_of(f);
	if (record_mode())
		return !absent_by_fixture(p);
	// probe_of returns a reference into kFeatures, so the pointer difference is the row's index, 2
	// for layer7.
	size_t i = static_cast<size_t>(&p - kFeatures);
	// Only true is final: the kernel lists an extension once its module has registered it, so a
	// false answer can change after a module load.
	if (!known[i])
		known[i] = probe(p);
	return known[i];
}

std::string iptables_backend_program(std::string_view name)
{
	std::string_view base = base_name(name);
	if (backend().empty())
		return std::string(name);
	// The size test keeps the empty form from matching everything: without it "iptables-restore"
	// would match "iptables" plus "" and lose its suffix. A path's directory is dropped from a
	// translated name.
	for (auto fam : kFamily)
		for (auto form : kForms)
			if (base.size() == fam.size() + form.size() && base.starts_with(fam) &&
			    base.ends_with(form))
				return std::string(fam) + "-" + backend() + std::string(form);
	return std::string(name);
}
