// The factory defaults table itself: every pair can be stored, no key is listed twice, a router
// restored from it comes up as a working gateway, and the boots after a restore keep its values.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "boot/boot.h"
#include "boot/defaults.h"
#include "fixture.h"
#include "platform/store/nvram.h"

namespace {

std::map<std::string, std::string> defaults_by_key()
{
	std::map<std::string, std::string> m;
	for (const auto& d : load_defaults())
		m.emplace(d.key, d.value);
	return m;
}

uint32_t ipv4(const std::string& text)
{
	in_addr a{};
	EXPECT_EQ(inet_pton(AF_INET, text.c_str(), &a), 1) << text;
	return ntohl(a.s_addr);
}

} // namespace

TEST(DefaultsTable, EveryKeyIsStorableAndListedOnce)
{
	std::map<std::string_view, int> seen;
	for (const auto& d : load_defaults()) {
		ASSERT_NE(d.key, nullptr);
		ASSERT_NE(d.value, nullptr) << d.key;
		EXPECT_TRUE(nvram_valid_key(d.key)) << d.key;
		EXPECT_EQ(++seen[d.key], 1) << "listed twice: " << d.key;
	}
}

TEST(DefaultsTable, FirstBootEssentials)
{
	const auto m = defaults_by_key();
	struct Case {
		const char* key;
		const char* value;
	} cases[] = {
	        // A restored store is at the newest format and is not restored again at the next boot.
	        {"nvram_ver", "9"},
	        {"sv_restore_defaults", "0"},
	        // LAN bridge with the DHCP server of dnsmasq on it (no relay to another server).
	        {"lan_ifname", "br0"},
	        {"lan_ipaddr", "192.168.1.1"},
	        {"lan_netmask", "255.255.255.0"},
	        {"lan_proto", "dhcp"},
	        {"dnsmasq_enable", "1"},
	        {"dhcpfwd_enable", "0"},
	        // WAN by DHCP on the WAN port.
	        {"wan_proto", "dhcp"},
	        {"wan_ifname", "ixp1"},
	        // Firewall on, LAN addresses translated to the WAN address.
	        {"filter", "on"},
	        {"wk_mode", "gateway"},
	};
	for (const auto& c : cases) {
		auto it = m.find(c.key);
		ASSERT_NE(it, m.end()) << c.key << " has no default";
		EXPECT_EQ(it->second, c.value) << c.key;
	}
	ASSERT_TRUE(m.contains("router_name"));
	EXPECT_FALSE(m.at("router_name").empty());
}

// The DHCP pool must lie inside the LAN network, off the router's own address and the broadcast
// address, or the first client cannot get an address.
TEST(DefaultsTable, DhcpPoolLiesInsideTheLan)
{
	const auto m = defaults_by_key();
	for (const char* key : {"lan_ipaddr", "lan_netmask", "dhcp_start", "dhcp_num"})
		ASSERT_TRUE(m.contains(key)) << key;
	uint32_t lan = ipv4(m.at("lan_ipaddr"));
	uint32_t mask = ipv4(m.at("lan_netmask"));
	uint32_t first = ipv4(m.at("dhcp_start"));
	long num = strtol(m.at("dhcp_num").c_str(), nullptr, 10);
	ASSERT_GT(num, 0);
	uint32_t last = first + uint32_t(num) - 1;
	uint32_t broadcast = (lan & mask) | ~mask;
	EXPECT_EQ(first & mask, lan & mask);
	EXPECT_EQ(last & mask, lan & mask);
	EXPECT_GT(first, lan & mask);
	EXPECT_LT(last, broadcast);
	EXPECT_TRUE(lan < first || lan > last) << "the router's own address is in the pool";
}

// First boot (migration, then a full restore of the empty store) and the boot after it: no factory
// value may be rewritten by the migration or by the repairs that every boot makes.
TEST(DefaultsTable, BootsAfterARestoreKeepEveryFactoryValue)
{
	Fixture fx;
	for (int boot = 0; boot < 2; boot++) {
		start_nvram();
		start_restore_defaults();
	}
	for (const auto& d : load_defaults()) {
		std::string_view key(d.key);
		if (key.starts_with("wl1_") || key.starts_with("wl2_"))
			continue; // dropped on a board with fewer radios
		EXPECT_EQ(nvram_safe_get(key), d.value) << key;
	}
}
