// platform/net/qos_probe.cpp: what the kernel's traffic control can do for shaping: queueing
// disciplines, whether a filter can classify by the packet mark (u32's mark key, classic BPF)
// and whether an ingress action can give a packet its connection's mark (connmark, ctinfo).
//
// The kernel does not change while it runs, and asking costs a tc process, so every answer is
// kept for the rest of the boot in /tmp/.qos_kernel ("name=1" or "name=0", blank-separated),
// written through the safe writer and read only when it is our own file.
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "platform/net/net.h"
#include "platform/net/netfilter.h"
#include "platform/net/qos.h"
#include "platform/system/effects.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/system/text.h"

namespace {

constexpr const char* kCache = "/tmp/.qos_kernel";

bool listed_absent(std::string_view name)
{
	const char* env = getenv("SERVICE_NF_ABSENT");
	for (const auto& w : words(env ? env : ""))
		if (w == name)
			return true;
	return false;
}

std::string cache_text()
{
	int fd = open_own_file(kCache);
	if (fd < 0)
		return "";
	std::string text;
	read_all(fd, &text, 4096);
	close(fd);
	return text;
}

std::optional<bool> cached(std::string_view name)
{
	for (const auto& w : words(cache_text())) {
		size_t eq = w.find('=');
		if (eq != std::string::npos && std::string_view(w).substr(0, eq) == name)
			return w.substr(eq + 1) == "1";
	}
	return std::nullopt;
}

void remember(const std::vector<std::pair<const char*, bool>>& found)
{
	std::string text = cache_text();
	for (const auto& [name, present] : found)
		strspcattach(text, std::string(name) + (present ? "=1" : "=0"));
	if (write_file_mode(kCache, text, 0644) != 0)
		kr_debug(2, "qos: cannot keep the kernel's answers in %s\n", kCache);
}

// A classic-BPF filter that never matches: loads only when the kernel has cls_bpf.
constexpr const char* kNeverBpf = "1,6 0 0 0";

// One tc process tries each kind of filter on a fresh ingress discipline of `dev` (matching
// nothing that could pass there: IP protocol 255 is reserved) and lists what the kernel kept.
// A kernel without the u32 mark key takes the filter but drops the key, so the listing, not
// the exit status, is the answer.
std::optional<QosKernel> probe_filters(const std::string& dev)
{
	std::string never = "u32 match ip protocol 255 0xff";
	std::string head = "filter add dev " + dev + " parent ffff: protocol ip prio ";
	std::string input = "qdisc del dev " + dev + " ingress\n" + "qdisc add dev " + dev +
	                    " handle ffff: ingress\n" + head + "1 u32 match mark 0x100 0xfff00 flowid 1:1\n" +
	                    head + "2 bpf bytecode '" + kNeverBpf + "' flowid 1:1\n" + head + "3 " + never +
	                    " action connmark\n" + head + "4 " + never + " action ctinfo cpmark\n" +
	                    "filter show dev " + dev + " parent ffff:\n" + "qdisc del dev " + dev +
	                    " ingress\n";
	std::string out;
	eval_input({"tc", "-force", "-batch", "-"}, input, &out);
	auto shows = [&](const char* text) { return out.find(text) != std::string::npos; };
	// Every kernel takes the first filter, with or without its mark key: without it in the
	// listing the probe itself failed (no ingress discipline), and nothing is known.
	if (!shows(" u32 "))
		return std::nullopt;
	return QosKernel{shows(" mark 0x"), shows(" bpf "), shows("connmark"), shows("ctinfo")};
}

} // namespace

QosKernel qos_kernel(const std::string& probe_dev)
{
	if (record_mode())
		return {!listed_absent("u32-mark"), !listed_absent("bpf"), !listed_absent("connmark"),
		        !listed_absent("ctinfo")};
	auto u32 = cached("u32-mark"), bpf = cached("bpf"), cm = cached("connmark"), ct = cached("ctinfo");
	if (u32 && bpf && cm && ct)
		return {*u32, *bpf, *cm, *ct};
	if (probe_dev.empty() || !ifexists(probe_dev))
		return {};
	auto k = probe_filters(probe_dev);
	if (!k) {
		kr_loginfo("qos", "cannot ask the kernel which tc filters it has (on %s)\n",
		           probe_dev.c_str());
		return {};
	}
	remember({{"u32-mark", k->u32_mark},
	          {"bpf", k->bpf},
	          {"connmark", k->connmark},
	          {"ctinfo", k->ctinfo}});
	return *k;
}

bool qos_has_qdisc(std::string_view kind, std::string_view probe_dev)
{
	if (record_mode())
		return !listed_absent(kind);
	if (kind == "pfifo" || kind == "bfifo")
		return true; // part of the scheduler core
	if (f_exists(("/sys/module/sch_" + std::string(kind)).c_str()))
		return true;
	std::string name(kind);
	if (auto known = cached(name))
		return *known;
	if (probe_dev.empty())
		return false;
	std::string dev(probe_dev);
	// Replace, not add: the tree of an earlier start may sit there (it is rebuilt right after).
	bool present = eval_argv_silence(
	                       {"tc", "qdisc", "replace", "dev", dev, "root", "handle", "fff0:", name}) == 0;
	if (present)
		eval_argv_silence({"tc", "qdisc", "del", "dev", dev, "root"});
	remember({{name.c_str(), present}});
	return present;
}

bool qos_has_imq()
{
	if (record_mode())
		return !listed_absent("IMQ");
	return nf_has(NfFeature::Imq) && f_exists("/sys/class/net/imq0");
}
