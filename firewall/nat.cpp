// firewall/nat.cpp: the nat section in its order.
#include "firewall/generation.h"
#include "firewall/rules.h"
#include "platform/system/files.h"
#include "platform/store/nvram.h"

namespace {

// Builds the nat table, where the first matching DNAT decides, so order is precedence. Router
// services come before port forwards, and the DMZ host takes what is left. Without an active WAN
// only DNS redirection is written.
constexpr const char* kNatHeader =
        "*nat\n:PREROUTING ACCEPT [0:0]\n:POSTROUTING ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]";

void add_forwards(const Generation& g)
{
	writeprocsysnet("netfilter/nf_conntrack_helper", "1");
	add_one_to_one_nat(g, 0);
	add_upnp_forwards(g);
	add_spec_forwards(g);
	add_range_forwards(g, nvram_safe_get("forward_port"));
	if (feature_or_note(NfFeature::Trigger))
		add_prerouting("-d %s -j TRIGGER --trigger-type dnat", g.wan_ip.c_str());
	if (g.dmz_active)
		add_prerouting("-d %s -j DNAT --to-destination %s", g.wan_ip.c_str(), g.dmz_host.c_str());
}

} // namespace

void write_nat_section(const Generation& g)
{
	add_raw_line("%s", kNatHeader);
	if (!g.wan_active) {
		add_dns_redirect(g, nullptr);
		add_raw_line("COMMIT");
		return;
	}
	add_dns_redirect(g, &g.wan_if);
	add_transparent_proxy(g);
	add_remote_management(g);
	add_prerouting("-p icmp -d %s -j DNAT --to-destination %s", g.wan_ip.c_str(), g.lan_ipaddr.c_str());
	// Called for its side effect: accept rules left in the queue must not mix with those of the
	// forwards below.
	take_forward_accept_rules(); // the queue starts empty here
	if (g.gateway)
		add_forwards(g);
	if (g.gateway)
		add_source_nat(g);
	else
		add_router_mode_nat(g);
	// COMMIT is needed on both paths, or iptables-restore would not apply the table.
	add_raw_line("COMMIT");
}
