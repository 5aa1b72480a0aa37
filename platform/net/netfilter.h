// platform/net/netfilter.h: what the packet filter of this machine can do, and which iptables
// back-end the controller drives.
//
// Board-only extensions. The board's kernel carries netfilter extensions that a mainline kernel
// lacks. A rule that needs one makes iptables-restore refuse the whole table it sits in, so the
// generators ask nf_has() before writing such a rule. An extension counts as present when the
// kernel lists it (/proc/net/ip_tables_targets or /proc/net/ip_tables_matches, read below
// SERVICE_HWROOT when that is set) and the iptables user space has its plugin (a libxt_ or
// libipt_ library in the xtables directory: XTABLES_LIBDIR, else the usual places).
// In record mode nothing is probed: every extension is present except those named in the
// environment variable SERVICE_NF_ABSENT (blank-separated feature names, e.g. "TRIGGER layer7").
//
// Back-end. iptables comes as "legacy" (x_tables) and "nft" (nf_tables) programs; rules loaded
// through both are two live rule sets. Every program of the iptables family (iptables,
// ip6tables, their -restore and -save forms) started through platform/system/exec.h runs on one
// back-end: the one SERVICE_IPTABLES names ("legacy" or "nft"), else the one the plain names
// stand for, which is also what the user's own scripts get (the board has one iptables only;
// a distribution switches the plain names as one group). Recorded lines always show the plain
// names.
//
// Implemented in platform/net/netfilter.cpp.
#pragma once

#include <string>
#include <string_view>

enum class NfFeature {
	Trigger,        // target TRIGGER (port triggers)
	Imq,            // target IMQ (shaping of local traffic)
	Layer7,         // match layer7
	Ipp2p,          // match ipp2p
	Ndpi,           // match ndpi
	Webstr,         // match webstr
	MacDestination, // --mac-destination of the mac match
};

// The feature's name as SERVICE_NF_ABSENT and the log lines spell it.
const char* nf_feature_name(NfFeature f);
// True when rules that need the feature can be loaded here (cached for the process once true).
bool nf_has(NfFeature f);

// The program that runs for an iptables-family name on the chosen back-end
// ("iptables-restore" -> "iptables-legacy-restore"); any other name is returned unchanged.
std::string iptables_backend_program(std::string_view name);
