// boot/modules.cpp: groups of kernel modules (PPP, the PPTP pass-through helpers, IPv6, the
// packet-filter extensions) and the packet-queue daemon.
#include "boot/boot.h"
#include "core/core.h"
#include "platform/router/board.h"
#include "platform/system/exec.h"
#include "platform/system/log.h"
#include "platform/store/nvram.h"

namespace {

// Loaded and unloaded in the order given; the unload lists are not the reverse of the loads.
constexpr const char* kPppLoad = "zlib_inflate zlib_deflate slhc crc-ccitt ppp_generic bsd_comp ppp_deflate "
                                 "ppp_async ppp_synctty ppp_mppe pppox pppoe";
constexpr const char* kPppUnload =
        "pppoe pppox ppp_mppe ppp_synctty ppp_async ppp_deflate bsd_comp ppp_generic slhc crc-ccitt";
constexpr const char* kVpnUnload = "nf_nat_pptp nf_conntrack_pptp nf_nat_proto_gre nf_conntrack_proto_gre "
                                   "ip_nat_pptp ip_nat_proto_gre ip_conntrack_pptp ip_conntrack_proto_gre";
constexpr const char* kIpv6Load = "ipv6 tunnel4 ip_tunnel sit xfrm_algo esp6 ah6 mip6 tunnel6 ip6_tunnel "
                                  "xfrm6_mode_beet xfrm6_mode_ro xfrm6_mode_transport xfrm6_mode_tunnel "
                                  "xfrm6_tunnel xfrm_ipcomp ipcomp6";
constexpr const char* kIpv6Unload = "ipcomp6 xfrm6_tunnel xfrm6_mode_tunnel xfrm6_mode_transport xfrm6_mode "
                                    "xfrm6_mode_beet ip6_tunnel tunnel6 mip6 ah6 esp6 ipv6";
constexpr const char* kFirewallLoad =
        "iptable_raw iptable_mangle nf_conntrack_h323 xt_NFLOG xt_length xt_REDIRECT xt_CT xt_limit "
        "xt_TCPMSS "
        "xt_connbytes xt_connlimit xt_CLASSIFY xt_recent xt_conntrack xt_state xt_string xt_LOG xt_iprange "
        "xt_tcpmss xt_NETMAP compat_xtables ipt_MASQUERADE iptable_filter nf_reject_ipv4 ipt_REJECT "
        "nf_nat_h323 "
        "ipt_TRIGGER nf_nat_masquerade_ipv4 ipt_ah";

// The PPTP pass-through helpers, each under its current and its older kernel name.
struct VpnStep {
	const char* modules;
	const char* message;
};
constexpr VpnStep kVpnLoad[] = {
        {"nf_conntrack_proto_gre ip_conntrack_proto_gre", "nf_conntrack_proto_gre successfully loaded\n"},
        {"nf_nat_proto_gre ip_nat_proto_gre", "nf_nat_proto_gre successfully loaded\n"},
        {"nf_conntrack_pptp ip_conntrack_pptp", "nf_conntrack_pptp successfully loaded\n"},
        {"nf_nat_pptp ip_nat_pptp", "nf_nat_pptp successfully loaded\n"},
};

constexpr const char* kVpnDeps = "pptp_pass";

} // namespace

int start_pppmodules()
{
	insmod(kPppLoad);
	return 0;
}

int stop_pppmodules()
{
	rmmod(kPppUnload);
	return 0;
}

const char* vpn_modules_deps() { return kVpnDeps; }

int start_vpn_modules()
{
	stop_vpn_modules();
	if (!nvram_matchi("pptp_pass", 1))
		return 0;
	for (const auto& step : kVpnLoad) {
		insmod(step.modules);
		kr_loginfo("vpn modules", "%s", step.message);
	}
	return 0;
}

int stop_vpn_modules()
{
	rmmod(kVpnUnload);
	kr_loginfo("vpn modules", "vpn modules successfully unloaded\n");
	nvram_delstates(kVpnDeps);
	return 0;
}

// An unset enable key counts as enabled.
int start_iptqueue()
{
	if (nvram_invmatch("iptqueue_enable", "0"))
		launch_daemon_va("iptqueue");
	return 0;
}

int stop_iptqueue()
{
	stop_daemon("iptqueue", "daemon");
	return 0;
}

int start_ipv6()
{
	if (nvram_match("ipv6_enable", "0"))
		return 0;
	insmod(kIpv6Load);
	kr_loginfo("ipv6", "successfully started\n");
	return 0;
}

int stop_ipv6()
{
	rmmod(kIpv6Unload);
	kr_loginfo("ipv6", "successfully stopped\n");
	return 0;
}

int start_loadfwmodules()
{
	insmod(kFirewallLoad);
	return 0;
}

// This board's drivers are built in and its clock is fixed.
int start_drivers() { return 0; }
int stop_drivers() { return 0; }
int start_drivers_net() { return 0; }
int start_overclocking() { return 0; }
