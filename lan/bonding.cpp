// lan/bonding.cpp: bonding devices bond0, bond1, ... from `bondings`, each put into the bridge
// that `bridgesif` assigns it.
#include <optional>

#include "lan/lan.h"
#include "lan/lan_lists.h"
#include "platform/router/board.h"
#include "platform/system/exec.h"
#include "platform/net/links.h"
#include "platform/system/log.h"
#include "platform/net/net.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"

namespace {

// stop_bonding walks these whatever bonding_number says.
constexpr int kMaxBonds = 10;
constexpr int kMaxBondNumber = 64;

// The driver's mode names and their numbers; the kernel splits module parameters at blanks,
// so nothing else may reach "mode=".
constexpr std::string_view kBondModes[] = {"balance-rr",  "active-backup",
                                           "balance-xor", "broadcast",
                                           "802.3ad",     "balance-tlb",
                                           "balance-alb", "0",
                                           "1",           "2",
                                           "3",           "4",
                                           "5",           "6"};

// The first `bridgesif` record for the interface decides; nullopt means it has none, and both
// callers then leave the bond's bridge membership alone.
std::optional<std::string> bridge_of_interface(const std::string& ifname)
{
	for (const auto& r : port_records())
		if (r.ifname == ifname)
			return r.bridge;
	return std::nullopt;
}

// Only an exact match with a listed name or a digit from 0 to 6 passes: "802.3ad" and "4" are
// returned as they are, while "7" or "active-backup x=1" gives balance-rr.
std::string bond_mode()
{
	std::string mode = nvram_default_get("bonding_type", "balance-rr");
	for (auto m : kBondModes)
		if (mode == m)
			return mode;
	kr_loginfo("bonding", "bonding_type %s is no bonding mode, balance-rr used\n",
	           shell_quote(mode).c_str());
	return "balance-rr";
}

// Text that is no number, or one out of range, falls back to 1. A 0 is accepted; the bridge loop
// of start_bonding then has nothing to walk.
int bond_number()
{
	std::string n = nvram_default_get("bonding_number", "1");
	if (auto v = number_in(n, 0, kMaxBondNumber))
		return *v;
	kr_loginfo("bonding", "bonding_number %s is no number of bonds, 1 used\n", shell_quote(n).c_str());
	return 1;
}

// A WDS access point interface needs its separation switched off before it can be enslaved.
void prepare_member(const std::string& member)
{
	if (!member.starts_with("wlan") || !nvram_nmatch("wdsap", "%s_mode", member.c_str()))
		return;
	ifconfig_down(member);
	eval_va("iwpriv", member, "wdssep", "0");
	ifconfig_up(member);
}

} // namespace

// Each bond leaves its bridge before it goes down, and the module is unloaded last because that
// removes the bond devices themselves. Numbers without a device are passed over, so this also
// works when no bonding was running.
int stop_bonding()
{
	for (int n = 0; n < kMaxBonds; n++) {
		std::string bond = strprintf("bond%d", n);
		if (!ifexists(bond))
			continue;
		if (auto br = bridge_of_interface(bond))
			br_del_interface(*br, bond);
		ifconfig_down(bond);
	}
	rmmod("bonding");
	return 0;
}

int start_bonding()
{
	// Mode and number of bonds are module parameters, read only at load time, so an already loaded
	// driver has to go before changed settings can take effect.
	stop_bonding();
	std::string mode = bond_mode();
	int bonds = bond_number();
	bool loaded = false;
	for (const auto& word : words(nvram_safe_get("bondings"))) {
		Bonding b;
		ParseResult r = parse_bonding(word, b);
		if (r == ParseResult::End)
			break;
		// An Invalid record costs only itself, whereas End above stops the walk and leaves the
		// remaining words unread.
		if (r == ParseResult::Invalid) {
			kr_logwarn("bonding", "%s is no bond>member record, left out\n",
			           shell_quote(word).c_str());
			continue;
		}
		prepare_member(b.member);
		// The driver is loaded at the first usable record and only once; with an empty `bondings`
		// it is not loaded at all.
		if (!loaded) {
			eval_va("insmod", "bonding", "miimon=100", "downdelay=200", "updelay=200",
			        "mode=" + mode, "max_bonds=" + std::to_string(bonds));
			loaded = true;
		}
		// The bond has to be up before it takes a member. With several records for one bond this
		// simply repeats for each of them.
		ifconfig(b.bond.c_str(), IFUP, "0.0.0.0", nullptr);
		bond_enslave(b.bond, b.member);
	}
	// Bridges come after all the enslaving, so a bond joins with its members in place. With
	// bonding_number 2 this looks up bond0 and bond1; a bond without a `bridgesif` record stays
	// outside any bridge.
	for (int n = 0; n < bonds; n++) {
		std::string bond = strprintf("bond%d", n);
		if (auto br = bridge_of_interface(bond))
			if (is_link_name(*br))
				br_add_interface(*br, bond);
	}
	return 0;
}
