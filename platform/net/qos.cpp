// platform/net/qos.cpp: the QoS library: marks, the queueing tree of a device, the client class
// groups and the filters that put a packet into its class.
#include "platform/net/qos.h"

#include <linux/filter.h>

#include <algorithm>
#include <cstdlib>

#include "platform/router/router_state.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"

namespace {

constexpr unsigned kMarkMask = 0xfff00;

// A shared class or a level inside a client group: its share of the parent's rate and its
// priority among siblings (HTB).
struct LevelClass {
	int level;   // the class number of the shared class, the level of a client's class
	int offset;  // its class inside a client group: base + offset
	int percent; // guaranteed share of the parent's rate
	int prio;
};

constexpr LevelClass kLevels[] = {
        {100, 5, 30, 0}, {10, 1, 25, 1}, {20, 2, 20, 2}, {30, 3, 15, 3}, {40, 4, 10, 4},
};

constexpr int kDefaultClass = 30;

constexpr const char* kLeafKinds[] = {"sfq",  "codel", "fq_codel", "fq_codel_fast", "pie",
                                      "cake", "pfifo", "bfifo",    "red",           "tbf"};

const LevelClass& level_class(int level)
{
	for (const auto& l : kLevels)
		if (l.level == level)
			return l;
	return kLevels[3]; // standard
}

std::string kbit(int rate) { return std::to_string(std::max(rate, 1)) + "kbit"; }

// A class of the tree: HTB rate/ceil/prio, or HFSC link-share and upper limit.
Argv class_words(const QosTree& t, const std::string& dev, const std::string& parent, const std::string& id,
                 int rate, int ceil, int prio)
{
	Argv w{"class", "add", "dev", dev, "parent", parent, "classid", id, t.root_kind};
	if (t.root_kind == "hfsc") {
		w.insert(w.end(), {"ls", "rate", kbit(rate), "ul", "rate", kbit(ceil)});
	} else {
		w.insert(w.end(), {"rate", kbit(rate), "ceil", kbit(ceil)});
		if (prio >= 0)
			w.insert(w.end(), {"prio", std::to_string(prio)});
		w.insert(w.end(), {"quantum", std::to_string(t.mtu)});
	}
	return w;
}

void add_leaf(const QosTree& t, TcBatch& tc, const std::string& dev, int cls)
{
	tc.add({"qdisc", "add", "dev", dev, "parent", "1:" + std::to_string(cls), "handle",
	        std::to_string(cls) + ":", t.leaf_kind});
}

// A classic-BPF instruction as tc's "bytecode" text takes it: code, jump if true, jump if
// false, constant.
struct BpfInsn {
	unsigned code, jt, jf, k;
};

// The class field of the mark, n, read as class 1:n. tc names classes in hex and the tree is
// built with the decimal text of n ("1:213" is minor 0x213), so each decimal digit of n becomes
// one hex digit of the minor number. A packet without a class (n = 0) is not matched.
constexpr unsigned kLoadMark = static_cast<unsigned>(SKF_AD_OFF + SKF_AD_MARK);
constexpr unsigned kAluK(unsigned op) { return BPF_ALU | op | BPF_K; }
constexpr BpfInsn kMarkMap[] = {
        {BPF_LD | BPF_W | BPF_ABS, 0, 0, kLoadMark}, // A = mark & mask
        {kAluK(BPF_AND), 0, 0, kMarkMask},
        {BPF_JMP | BPF_JEQ | BPF_K, 25, 0, 0}, // no class: to the last instruction
        {kAluK(BPF_RSH), 0, 0, 8},             // M0 = n
        {BPF_ST, 0, 0, 0},
        {kAluK(BPF_MOD), 0, 0, 10}, // M1 = units
        {BPF_ST, 0, 0, 1},
        {BPF_LD | BPF_MEM, 0, 0, 0}, // M1 |= tens << 4
        {kAluK(BPF_DIV), 0, 0, 10},
        {kAluK(BPF_MOD), 0, 0, 10},
        {kAluK(BPF_LSH), 0, 0, 4},
        {BPF_LDX | BPF_MEM, 0, 0, 1},
        {BPF_ALU | BPF_OR | BPF_X, 0, 0, 0},
        {BPF_ST, 0, 0, 1},
        {BPF_LD | BPF_MEM, 0, 0, 0}, // M1 |= hundreds << 8
        {kAluK(BPF_DIV), 0, 0, 100},
        {kAluK(BPF_MOD), 0, 0, 10},
        {kAluK(BPF_LSH), 0, 0, 8},
        {BPF_LDX | BPF_MEM, 0, 0, 1},
        {BPF_ALU | BPF_OR | BPF_X, 0, 0, 0},
        {BPF_ST, 0, 0, 1},
        {BPF_LD | BPF_MEM, 0, 0, 0}, // A = M1 | thousands << 12 (n < 4096)
        {kAluK(BPF_DIV), 0, 0, 1000},
        {kAluK(BPF_LSH), 0, 0, 12},
        {BPF_LDX | BPF_MEM, 0, 0, 1},
        {BPF_ALU | BPF_OR | BPF_X, 0, 0, 0},
        {kAluK(BPF_OR), 0, 0, 0x10000}, // major 1: the class
        {BPF_RET | BPF_A, 0, 0, 0},
        {BPF_RET | BPF_K, 0, 0, 0}, // no match
};
static_assert(kMarkMap[2].jt == std::size(kMarkMap) - 4, "no class: a jump to the last instruction");

std::string mark_map_bytecode()
{
	std::string text = std::to_string(std::size(kMarkMap));
	for (const auto& i : kMarkMap)
		text += strprintf(",%u %u %u %u", i.code, i.jt, i.jf, i.k);
	return text;
}

void add_mark_filter(TcBatch& tc, const std::string& dev, const char* proto, int prio, unsigned cls)
{
	tc.add({"filter", "add", "dev", dev, "protocol", proto, "parent", "1:", "prio", std::to_string(prio),
	        "u32", "match", "mark", get_tcfmark(cls, 1), get_tcfmark(cls, 2), "flowid",
	        "1:" + std::to_string(cls)});
}

} // namespace

std::string qos_nfmark(unsigned n) { return strprintf("0x%x/0x%x", (n << 8) & kMarkMask, kMarkMask); }

std::string get_tcfmark(unsigned n, int which)
{
	if (which == 1)
		return strprintf("0x%x", (n << 8) & kMarkMask);
	if (which == 2)
		return strprintf("0x%x", kMarkMask);
	return "";
}

int qos_level_offset(int level) { return level_class(level).offset; }

int get_mtu_val()
{
	auto v = nvram_safe_get("wan_mtu");
	return sv_valid_range(v, 576, 9000) ? atoi(v.c_str()) : 1500;
}

bool known_leaf_qdisc(std::string_view kind)
{
	return std::find(std::begin(kLeafKinds), std::end(kLeafKinds), kind) != std::end(kLeafKinds);
}

void init_qos(const QosTree& t, TcBatch& tc)
{
	for (const auto& d : t.devices) {
		// A tree of an earlier start would keep its rates: it goes first.
		tc.add({"qdisc", "del", "dev", d.name, "root"});
		tc.add({"qdisc", "add", "dev", d.name, "root", "handle", "1:", t.root_kind, "default",
		        std::to_string(kDefaultClass)});
		if (t.root_kind == "hfsc")
			tc.add({"class", "add", "dev", d.name, "parent", "1:", "classid", "1:1", "hfsc", "sc",
			        "rate", kbit(d.rate), "ul", "rate", kbit(d.rate)});
		else
			tc.add(class_words(t, d.name, "1:", "1:1", d.rate, d.rate, -1));
		for (const auto& l : kLevels) {
			tc.add(class_words(t, d.name, "1:1", "1:" + std::to_string(l.level),
			                   d.rate * l.percent / 100, d.rate, l.prio));
			add_leaf(t, tc, d.name, l.level);
		}
	}
}

void deinit_qos(const std::string& wan, const std::vector<std::string>& devices, TcBatch& tc)
{
	for (const auto& d : devices)
		tc.add({"qdisc", "del", "dev", d, "root"});
	if (!wan.empty())
		tc.add({"qdisc", "del", "dev", wan, "ingress"});
}

void add_client_classes(const QosTree& t, TcBatch& tc, unsigned base, int up, int down, int /*lan*/,
                        int level)
{
	int prio = level_class(level).prio;
	for (const auto& d : t.devices) {
		int want = d.upload ? up : down;
		int rate = want > 0 ? std::min(want, d.rate) : d.rate;
		std::string group = "1:" + std::to_string(base);
		tc.add(class_words(t, d.name, "1:1", group, rate, rate, prio));
		for (const auto& l : kLevels) {
			unsigned cls = base + static_cast<unsigned>(l.offset);
			tc.add(class_words(t, d.name, group, "1:" + std::to_string(cls),
			                   rate * l.percent / 100, rate, l.prio));
			add_leaf(t, tc, d.name, static_cast<int>(cls));
			if (!d.marks || t.filter != MarkFilter::U32)
				continue;
			add_mark_filter(tc, d.name, "ip", 2, cls);
			if (t.ipv6)
				add_mark_filter(tc, d.name, "ipv6", 22, cls);
		}
	}
}

void add_mark_map(const QosTree& t, TcBatch& tc, const std::string& dev)
{
	if (t.filter != MarkFilter::Bpf)
		return;
	tc.add({"filter", "add", "dev", dev, "parent", "1:", "protocol", "all", "prio", "2", "bpf",
	        "bytecode", mark_map_bytecode()});
}

void add_ingress_mirror(const std::string& wan, const std::string& ifb, const std::string& restore,
                        TcBatch& tc)
{
	tc.add({"qdisc", "del", "dev", wan, "ingress"});
	tc.add({"qdisc", "add", "dev", wan, "handle", "ffff:", "ingress"});
	Argv filter{"filter", "add", "dev",   wan,   "parent", "ffff:", "protocol",
	            "all",    "u32", "match", "u32", "0",      "0"};
	if (!restore.empty()) {
		filter.push_back("action");
		for (const auto& w : words(restore))
			filter.push_back(w);
	}
	filter.insert(filter.end(), {"action", "mirred", "egress", "redirect", "dev", ifb});
	tc.add(filter);
}

void add_local_class(const QosTree& t, TcBatch& tc, const std::string& dev, const std::string& addr, int rate)
{
	if (t.root_kind == "hfsc")
		tc.add({"class", "add", "dev", dev, "parent", "1:", "classid", "1:2", "hfsc", "sc", "rate",
		        kbit(rate), "ul", "rate", kbit(rate)});
	else
		tc.add(class_words(t, dev, "1:", "1:2", rate, rate, 0));
	add_leaf(t, tc, dev, 2);
	tc.add({"filter", "add", "dev", dev, "parent", "1:", "protocol", "ip", "prio", "1", "u32", "match",
	        "ip", "src", addr + "/32", "flowid", "1:2"});
}

void init_ackprio(const std::string& wan, TcBatch& tc)
{
	// IPv4, TCP, header of 20 bytes, total length under 64, only ACK set.
	tc.add({"filter", "add",   "dev",   wan,    "parent",   "1:",  "protocol", "ip",     "prio",
	        "1",      "u32",   "match", "ip",   "protocol", "6",   "0xff",     "match",  "u8",
	        "0x05",   "0x0f",  "at",    "0",    "match",    "u16", "0x0000",   "0xffc0", "at",
	        "2",      "match", "u8",    "0x10", "0xff",     "at",  "33",       "flowid", "1:100"});
}
