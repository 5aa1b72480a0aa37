// platform/net/qos.h: the QoS library: the queueing tree of a shaped device, the per-client class
// groups, the marks that tie netfilter classification to tc classes, and what this kernel can
// shape with. Implemented in platform/net/qos.cpp (tree, marks), platform/net/qos_probe.cpp (what the
// kernel can do) and platform/net/qos_filters.cpp (the netfilter rules of a client's services).
//
// Marks: class n is the netfilter mark n<<8 under the mask 0xfff00 ("0x6400/0xfff00" for 100);
// mark 0 under that mask is traffic not classified yet. The field stays clear of 0x100000 (the
// WAN priority mark) and of the hotspot and port-forward fields above it.
//
// Tree of one device (root "1:", HFSC or HTB): class 1:1 at the link rate; the shared classes
// 1:100 (maximum), 1:10 (premium), 1:20 (express), 1:30 (standard, the default) and 1:40 (bulk)
// under it, each with the leaf discipline; a client with base b gets the group 1:b under 1:1 at
// its own rate and the classes b+1..b+5 for the levels 10, 20, 30, 40 and 100 (b+3, standard,
// takes the client's traffic that no service rule classified).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/system/command_batch.h"

// "0x%x/0xfff00" of n<<8.
std::string qos_nfmark(unsigned n);
// which 1: the value "0x%x" of n<<8; which 2: the mask "0xfff00". "" for other values of which.
std::string get_tcfmark(unsigned n, int which);
// The class offset of a service level inside a client group (10..40 -> 1..4, 100 -> 5), 3 for
// anything else.
int qos_level_offset(int level);

// wan_mtu when it is a sane MTU (576..9000), else 1500.
int get_mtu_val();

// What the kernel can shape with. A queueing discipline by its tc name ("hfsc", "htb",
// "fq_codel", ...); IMQ (the target and its devices); the filters and ingress actions of
// QosKernel. In record mode nothing is probed: all are present except those named in
// SERVICE_NF_ABSENT (blank-separated: "hfsc fq_codel IMQ u32-mark bpf connmark ctinfo"), the
// environment variable the packet-filter probe reads too (platform/net/netfilter.h). Otherwise a
// discipline counts as present when its module is loaded or, failing that, when a probe qdisc
// of that kind can be made the root of `probe_dev` (removed again at once; the device's tree
// is rebuilt afterwards). Answers that cost a tc process are kept until the next boot
// (platform/net/qos_probe.cpp).
bool qos_has_qdisc(std::string_view kind, std::string_view probe_dev);
bool qos_has_imq();

struct QosKernel {
	bool u32_mark = false; // u32's mark key (a kernel without it keeps the filter, matching all)
	bool bpf = false;      // classic-BPF filters, which can read the packet's mark
	bool connmark = false; // the connmark action: the connection's mark onto a packet at ingress
	bool ctinfo = false;   // the ctinfo action, which can do the same ("cpmark")
};
// Probed with filters on a fresh ingress discipline of `probe_dev` (removed again; an ingress
// discipline the device had must be rebuilt afterwards).
QosKernel qos_kernel(const std::string& probe_dev);

// The leaf disciplines svqos_aqd may name; anything else is refused by init_qos.
bool known_leaf_qdisc(std::string_view kind);

// The devices one start shapes and how. Filled by the caller, then handed to every call below.
// How tc filters find a packet's class from its mark: u32's mark key, one filter per class; one
// classic-BPF filter that maps the class field of the mark to the class of that number; or not
// at all (only the shared default class and the link rate hold).
enum class MarkFilter { U32, Bpf, None };

struct QosTree {
	MarkFilter filter = MarkFilter::U32;
	std::string root_kind; // "hfsc" or "htb" (after the fall-back)
	std::string leaf_kind; // "sfq", "fq_codel", ... or "pfifo" (after the fall-back)
	int mtu = 1500;
	bool ipv6 = false; // filters for IPv6 too
	struct Device {
		std::string name;
		int rate = 0;        // kbit/s of its link
		bool upload = false; // a client's upload rate applies (else its download rate)
		bool marks = true;   // mark filters can classify here (false: ingress mirror)
	};
	std::vector<Device> devices;
};

// Root, 1:1, the shared classes and their leaves on every device of the tree, replacing the
// tree an earlier start left.
void init_qos(const QosTree& tree, TcBatch& tc);
// Removes the root discipline of each named device and the ingress one of `wan`.
void deinit_qos(const std::string& wan, const std::vector<std::string>& devices, TcBatch& tc);
// The client group with base `base`: up and down are its rates in kbit/s (0: the link rate),
// lan is not shaped here, level picks the group's priority (a service level; other values:
// standard). Its classes on every device and, where marks classify, one filter per class.
void add_client_classes(const QosTree& tree, TcBatch& tc, unsigned base, int up, int down, int lan,
                        int level);
// With MarkFilter::Bpf: the one filter of a device that sends a packet whose mark carries class
// n to the class 1:n. Nothing for the other kinds.
void add_mark_map(const QosTree& tree, TcBatch& tc, const std::string& dev);
// The ingress mirror that carries a WAN device's incoming traffic to `ifb` (IFB download
// shaping). Marks are set after ingress, so `restore` names the action that gives each packet
// its connection's mark first ("connmark", "ctinfo cpmark"); "" leaves the packets unmarked,
// and only the total rate holds there.
void add_ingress_mirror(const std::string& wan, const std::string& ifb, const std::string& restore,
                        TcBatch& tc);
// The router's own traffic out of a LAN-side shaped device (source `addr`) in the class 1:2 of
// the root at `rate` kbit/s, beside the shaped link: it never came through the WAN.
void add_local_class(const QosTree& tree, TcBatch& tc, const std::string& dev, const std::string& addr,
                     int rate);
// Small TCP acknowledgements of `wan` into the maximum class, ahead of any mark filter.
void init_ackprio(const std::string& wan, TcBatch& tc);

// A service of the classification lists: svqos_svcs records and the services database rows.
struct QosService {
	std::string name;
	std::string type; // tested for containing "udp", "tcp", "both", "l7", "dpi", "p2p"
	std::string data; // ports ("80", "6881:6889") or pattern data
	int level = 0;
};

// The netfilter matches of a service, one argument list per rule ("-p", "udp", "-m", "udp",
// "--dport", "53"), in the order udp, tcp, l7, dpi, p2p. Kinds whose extension is missing
// (platform/net/netfilter.h) are left out and named in *missing; a p2p name without an ipp2p option
// gives nothing.
std::vector<Argv> service_matches(const QosService& s, std::string* missing);
// Loads the modules of the extensions the service's matches use, each once per process.
void load_service_modules(const QosService& s);
// The ipp2p option of a peer-to-peer service name, compared without regard to case ("" when
// none): bittorrent -> bit, edonkey -> edk, ...
std::string p2p_option(std::string_view name);

// The rules that mark a client's traffic of service s into its class base+offset(level):
// by MAC into FILTER_IN, by address into FILTER_OUT and FILTER_IN (source and destination), or
// into the given device chain. Only traffic not classified yet is touched.
void add_client_mac_srvfilter(DualRuleBatch& ipt, const QosService& s, unsigned base, const std::string& mac,
                              std::string* missing);
void add_client_ip_srvfilter(DualRuleBatch& ipt, const QosService& s, unsigned base, const std::string& addr,
                             std::string* missing);
void add_client_dev_srvfilter(DualRuleBatch& ipt, const QosService& s, unsigned base,
                              const std::string& chain, std::string* missing);
