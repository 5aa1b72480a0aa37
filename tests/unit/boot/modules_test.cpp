// Module groups: the lists in their order, the PPTP helpers and their messages, and the
// services whose enable key counts as on when unset.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot/boot.h"
#include "fixture.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// The modules named by the recorded insmod / rmmod lines, in order.
std::vector<std::string> modules(const Fixture& fx, const std::string& tool)
{
	// The first word of a line is the tool and the words after it are modules, so one insmod with
	// five names and five insmods with one name each give the same result. Tests built on this
	// check the order of the modules, not how they are grouped into commands.
	std::vector<std::string> out;
	for (const auto& line : fx.recorded()) {
		auto w = words(line);
		if (!w.empty() && w[0] == tool)
			out.insert(out.end(), w.begin() + 1, w.end());
	}
	return out;
}

} // namespace

TEST(Modules, ListsInTheirOrder)
{
	struct Case {
		int (*op)();
		const char* tool;
		const char* list;
	};
	// Order is the point of these lists: a module has to be loaded after the ones it needs and
	// removed before them, so ppp_generic goes in before pppoe and comes out after it. The stop
	// lists are not plain mirrors of the start lists; zlib_inflate and zlib_deflate, for example,
	// are loaded for PPP but not removed by its stop.
	for (Case c :
	     {Case{start_pppmodules, "insmod",
	           "zlib_inflate zlib_deflate slhc crc-ccitt ppp_generic bsd_comp ppp_deflate ppp_async "
	           "ppp_synctty "
	           "ppp_mppe pppox pppoe"},
	      Case{stop_pppmodules, "rmmod",
	           "pppoe pppox ppp_mppe ppp_synctty ppp_async ppp_deflate bsd_comp ppp_generic slhc "
	           "crc-ccitt"},
	      Case{start_ipv6, "insmod",
	           "ipv6 tunnel4 ip_tunnel sit xfrm_algo esp6 ah6 mip6 tunnel6 ip6_tunnel xfrm6_mode_beet "
	           "xfrm6_mode_ro xfrm6_mode_transport xfrm6_mode_tunnel xfrm6_tunnel xfrm_ipcomp ipcomp6"},
	      Case{stop_ipv6, "rmmod",
	           "ipcomp6 xfrm6_tunnel xfrm6_mode_tunnel xfrm6_mode_transport xfrm6_mode xfrm6_mode_beet "
	           "ip6_tunnel tunnel6 mip6 ah6 esp6 ipv6"},
	      Case{start_loadfwmodules, "insmod",
	           "iptable_raw iptable_mangle nf_conntrack_h323 xt_NFLOG xt_length xt_REDIRECT xt_CT "
	           "xt_limit "
	           "xt_TCPMSS xt_connbytes xt_connlimit xt_CLASSIFY xt_recent xt_conntrack xt_state "
	           "xt_string "
	           "xt_LOG "
	           "xt_iprange xt_tcpmss xt_NETMAP compat_xtables ipt_MASQUERADE iptable_filter "
	           "nf_reject_ipv4 "
	           "ipt_REJECT nf_nat_h323 ipt_TRIGGER nf_nat_masquerade_ipv4 ipt_ah"}}) {
		Fixture fx;
		c.op();
		// Only the lines of the row's own tool are compared, so other commands issued by the same
		// call do not fail the case. Within that tool, a missing, added or moved module does.
		EXPECT_THAT(modules(fx, c.tool), ElementsAreArray(words(c.list))) << c.list;
	}
}

TEST(Modules, VpnHelpersOnlyWithPptpPassThrough)
{
	const char* unload =
	        "nf_nat_pptp nf_conntrack_pptp nf_nat_proto_gre nf_conntrack_proto_gre ip_nat_pptp "
	        "ip_nat_proto_gre ip_conntrack_pptp ip_conntrack_proto_gre";
	{
		// With pass-through off the call is a pure unload: eight names go to rmmod, one message
		// covers them all, and nothing is loaded.
		Fixture fx({{"pptp_pass", "0"}});
		start_vpn_modules();
		EXPECT_THAT(modules(fx, "rmmod"), ElementsAreArray(words(unload)));
		EXPECT_THAT(modules(fx, "insmod"), IsEmpty());
		EXPECT_THAT(fx.logged(), ElementsAre("vpn modules: vpn modules successfully unloaded"));
	}
	Fixture fx({{"pptp_pass", "1"}});
	// With pass-through on, the unload still comes first, as the first message shows, so a start
	// always begins from removed helpers.
	start_vpn_modules();
	// The nf_ and ip_ names of each helper are tried in turn, and both protocol helpers precede
	// the PPTP ones built on them.
	EXPECT_THAT(modules(fx, "insmod"),
	            ElementsAre("nf_conntrack_proto_gre", "ip_conntrack_proto_gre", "nf_nat_proto_gre",
	                        "ip_nat_proto_gre", "nf_conntrack_pptp", "ip_conntrack_pptp", "nf_nat_pptp",
	                        "ip_nat_pptp"));
	// Eight modules are loaded but only the four nf_ names are reported.
	EXPECT_THAT(fx.logged(), ElementsAre("vpn modules: vpn modules successfully unloaded",
	                                     "vpn modules: nf_conntrack_proto_gre successfully loaded",
	                                     "vpn modules: nf_nat_proto_gre successfully loaded",
	                                     "vpn modules: nf_conntrack_pptp successfully loaded",
	                                     "vpn modules: nf_nat_pptp successfully loaded"));
}

TEST(Modules, UnsetEnableKeysCountAsOn)
{
	struct Case {
		int (*op)();
		const char* key;
		const char* value; // null: unset
		bool acts;
	};
	for (Case c :
	     {Case{start_ipv6, "ipv6_enable", nullptr, true}, Case{start_ipv6, "ipv6_enable", "0", false},
	      Case{start_iptqueue, "iptqueue_enable", nullptr, true},
	      Case{start_iptqueue, "iptqueue_enable", "0", false}}) {
		Fixture fx;
		// A null value leaves the key out of the store altogether, which differs from storing an
		// empty string. The rows pair that unset state with an explicit "0" to show that only the
		// latter turns the service off.
		if (c.value)
			nvram_set(c.key, c.value);
		c.op();
		// This checks merely that something was run or nothing was. What the two services run or
		// report when on is pinned down after the loop.
		EXPECT_EQ(!fx.recorded().empty(), c.acts) << c.key;
	}
	Fixture fx;
	start_iptqueue();
	EXPECT_THAT(fx.recorded(), ElementsAre("iptqueue"));
	fx.clear_records();
	start_ipv6();
	EXPECT_THAT(fx.logged(), ElementsAre("ipv6: successfully started"));
}
