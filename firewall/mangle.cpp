// firewall/mangle.cpp: the mangle section: WAN priority marks, TOS clearing, MSS clamping and
// the IMQ hook of the local web proxy.
#include "firewall/generation.h"
#include "firewall/rules.h"
#include "platform/router/board.h"
#include "platform/system/exec.h"
#include "platform/store/nvram.h"
#include "platform/router/router_state.h"

namespace {

// Marks WAN packets with 0x100000 and lets later rules pick them out by that mark to set their
// priority or clear their TOS. IPv4 rules are added to the rule text between the table header and
// COMMIT, and take effect when that is loaded. Their IPv6 counterparts are run through ip6tables
// at once.
constexpr const char* kMangleHeader = "*mangle\n:PREROUTING ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]";

// An IPv6 mangle rule applied at once: the copy left by the previous generation is deleted
// first, so each rule is present once.
void ip6_replace(const Argv& rule, const char* add = "-A")
{
	// -D finds a rule by its full specification, so both commands use the same words. It fails
	// harmlessly when there is no earlier copy.
	Argv del{"ip6tables", "-t", "mangle", "-D"};
	del.insert(del.end(), rule.begin(), rule.end());
	eval_argv_silence(del);
	Argv ins{"ip6tables", "-t", "mangle", add};
	ins.insert(ins.end(), rule.begin(), rule.end());
	eval_argv_silence(ins);
}

void add_wan_marks(const std::string& wan_if)
{
	add_prerouting("-i %s -j MARK --set-mark 0x100000", wan_if.c_str());
	add_postrouting("-o %s -j MARK --set-mark 0x100000", wan_if.c_str());
}

void add_wan_priority(const std::string& wan_if)
{
	// Maps packet priority 0 to VLAN priority 6, and 1 to 0.
	eval_va("vconfig", "set_egress_map", wan_if, "0", "6");
	eval_va("vconfig", "set_egress_map", wan_if, "1", "0");
	insmod("nf_defrag_ipv6 nf_log_ipv6 ip6_tables nf_conntrack_ipv6 ip6table_filter ip6table_mangle "
	       "xt_DSCP "
	       "xt_CLASSIFY");
	add_wan_marks(wan_if);
	add_postrouting("-m mark --mark 0x100000 -j CLASSIFY --set-class 0:1");
	// Must follow the general rule: CLASSIFY does not end the chain, so the last match wins and
	// DHCP requests leave with VLAN priority 6, other marked traffic with 0.
	add_postrouting("-o %s -p udp --dport 67 -j CLASSIFY --set-class 0:0", wan_if.c_str());
	if (!nvram_match("ipv6_enable", "1"))
		return;
	ip6_replace({"PREROUTING", "-i", wan_if, "-j", "MARK", "--set-mark", "0x100000"});
	ip6_replace({"POSTROUTING", "-o", wan_if, "-j", "MARK", "--set-mark", "0x100000"});
	ip6_replace(
	        {"POSTROUTING", "-m", "mark", "--mark", "0x100000", "-j", "CLASSIFY", "--set-class", "0:1"});
	ip6_replace({"POSTROUTING", "-o", wan_if, "-p", "udp", "--dport", "547", "-j", "CLASSIFY",
	             "--set-class", "0:0"});
}

} // namespace

void write_mangle_section(const Generation& g)
{
	add_raw_line("%s", kMangleHeader);
	bool priority = is_on("wan_priority") && isvlan(g.wan_if);
	if (priority)
		add_wan_priority(g.wan_if);
	if (is_on("filter_tos")) {
		insmod("xt_DSCP");
		// With priority on, the marks are already written.
		if (!priority && !g.wan_if.empty())
			add_wan_marks(g.wan_if);
		add_postrouting("-m mark --mark 0x100000 -j TOS --set-tos 0x00");
		if (nvram_match("ipv6_enable", "1"))
			ip6_replace({"POSTROUTING", "-m", "mark", "--mark", "0x100000", "-j", "TOS",
			             "--set-tos", "0x00"});
	}
	// Only SYN packets carry the MSS option. A path MTU of 1492 gives 1452 over IPv4.
	add_forward("-p tcp --tcp-flags SYN,RST SYN -j TCPMSS --clamp-mss-to-pmtu");
	// The feature is tested last, so IMQ is noted as missing only when both settings ask for it.
	if (is_on("privoxy_enable") && is_on("wshaper_enable") && feature_or_note(NfFeature::Imq)) {
		add_raw_line("-I OUTPUT -p tcp --sport 8118 -j IMQ --todev 0");
		if (nvram_match("ipv6_enable", "1"))
			ip6_replace({"OUTPUT", "-p", "tcp", "--sport", "8118", "-j", "IMQ", "--todev", "0"},
			            "-I");
	}
	add_raw_line("COMMIT");
}
