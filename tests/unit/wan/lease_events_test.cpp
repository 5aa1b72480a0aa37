// The lease events in record mode: exit codes, what a lease writes to the settings, the
// interface, the routes and the resolver files, what a renew does, and what a hostile DHCP
// server's values change.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include "fixture.h"
#include "platform/system/files.h"
#include "platform/store/nvram.h"
#include "wan/wan.h"
#include "wan_testing.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

int event(const char* word)
{
	std::vector<std::string> args{"udhcpc"};
	if (word)
		args.emplace_back(word);
	std::vector<char*> argv;
	for (auto& a : args)
		argv.push_back(a.data());
	argv.push_back(nullptr);
	return main_udhcpc(static_cast<int>(args.size()), argv.data());
}

const std::vector<std::pair<std::string, std::string>> kLease = {
        {"interface", "ixp1"},
        {"ip", "192.0.2.10"},
        {"subnet", "255.255.255.0"},
        {"router", "192.0.2.1"},
        {"dns", "192.0.2.53 198.51.100.53"},
        {"domain", "isp.example"},
        {"lease", "3600"},
};

Fixture* dhcp_router()
{
	return new Fixture({{"wan_proto", "dhcp"},
	                    {"wan_ifname", "ixp1"},
	                    {"lan_ifname", "br0"},
	                    {"lan_ipaddr", "192.168.1.1"},
	                    {"lan_netmask", "255.255.255.0"},
	                    {"ipv6_enable", "0"}});
}

} // namespace

TEST(LeaseEvents, ExitCodes)
{
	struct Case {
		const char* word;
		int status;
	};
	const Case cases[] = {
	        {nullptr, 22},   {"leasefail", 22}, {"nak", 22},  {"", 22},
	        {"deconfig", 0}, {"bound", 0},      {"renew", 0}, {"update", 0},
	};
	for (const auto& c : cases) {
		std::unique_ptr<Fixture> fx(dhcp_router());
		LeaseEnv env({{"interface", "ixp1"}});
		EXPECT_EQ(event(c.word), c.status) << (c.word ? c.word : "(none)");
	}
	std::unique_ptr<Fixture> fx(dhcp_router());
	ASSERT_EQ(write_file_mode("/tmp/action", "ACT_WEB_UPGRADE", 0644), 0);
	EXPECT_EQ(event("bound"), -1);
	unlink("/tmp/action");
	// leasefail changes nothing
	nvram_set("wan_ipaddr", "192.0.2.10");
	fx->clear_records();
	EXPECT_EQ(event("leasefail"), 22);
	EXPECT_EQ(nvram_safe_get("wan_ipaddr"), "192.0.2.10");
	EXPECT_THAT(fx->recorded(), IsEmpty());
}

TEST(LeaseEvents, BoundRecordsTheLeaseAndFinishesTheBringUp)
{
	std::unique_ptr<Fixture> fx(dhcp_router());
	auto lease = kLease;
	lease.emplace_back("staticroutes", "10.0.0.0/8 192.0.2.254 198.51.100.0/24 0.0.0.0");
	LeaseEnv env(lease);
	EXPECT_EQ(event("bound"), 0);
	EXPECT_EQ(nvram_safe_get("wan_ipaddr"), "192.0.2.10");
	EXPECT_EQ(nvram_safe_get("wan_netmask"), "255.255.255.0");
	EXPECT_EQ(nvram_safe_get("wan_gateway"), "192.0.2.1");
	EXPECT_EQ(nvram_safe_get("wan_get_dns"), "192.0.2.53 198.51.100.53");
	EXPECT_EQ(nvram_safe_get("wan_get_domain"), "isp.example");
	EXPECT_EQ(nvram_safe_get("wan_lease"), "3600");
	EXPECT_EQ(nvram_safe_get("dhcpc_done"), "1");
	EXPECT_EQ(nvram_safe_get("wanup"), "1");
	EXPECT_EQ(nvram_safe_get("wan_iface"), "ixp1");
	auto rec = fx->recorded();
	EXPECT_THAT(rec, Contains("ip addr add 192.0.2.10/24 dev ixp1"));
	EXPECT_THAT(rec, Contains("ip route add 10.0.0.0/8 via 192.0.2.254 dev ixp1"));
	EXPECT_THAT(rec, Contains("ip route add 198.51.100.0/24 dev ixp1"));
	EXPECT_THAT(rec, Contains("ip route flush exact 0.0.0.0/0 dev ixp1"));
	EXPECT_THAT(rec, Contains("ip route add default via 192.0.2.1 dev ixp1"));
	EXPECT_EQ(
	        Fixture::file("/tmp/udhcpstaticroutes"),
	        "ip route add 10.0.0.0/8 via 192.0.2.254 dev ixp1\nip route add 198.51.100.0/24 dev ixp1\n");
	EXPECT_EQ(Fixture::file("/tmp/resolv.dnsmasq"), "nameserver 192.0.2.53\nnameserver 198.51.100.53\n");
	EXPECT_EQ(Fixture::file("/tmp/resolv.conf"), "nameserver 192.0.2.53\nnameserver 198.51.100.53\n");
	EXPECT_THAT(fx->logged(), Contains("wan: WAN is up. IP: 192.0.2.10"));
	EXPECT_FALSE(Fixture::file("/tmp/udhcpc.expires").empty());
}

TEST(LeaseEvents, RenewWithTheSameLeaseDoesNothingMore)
{
	std::unique_ptr<Fixture> fx(dhcp_router());
	LeaseEnv env(kLease);
	ASSERT_EQ(event("bound"), 0);
	unlink("/tmp/udhcpc.expires");
	fx->clear_records();
	EXPECT_EQ(event("renew"), 0);
	EXPECT_THAT(lines_starting(fx->recorded(), "ip "), IsEmpty());
	EXPECT_FALSE(nvram_exists("dhcpc_done"));
	EXPECT_FALSE(Fixture::file("/tmp/udhcpc.expires").empty());

	// New DNS servers alone: the resolver files follow them.
	LeaseEnv dns_changed({{"interface", "ixp1"},
	                      {"ip", "192.0.2.10"},
	                      {"subnet", "255.255.255.0"},
	                      {"router", "192.0.2.1"},
	                      {"dns", "203.0.113.53"},
	                      {"domain", "isp.example"}});
	EXPECT_EQ(event("renew"), 0);
	EXPECT_EQ(Fixture::file("/tmp/resolv.dnsmasq"), "nameserver 203.0.113.53\n");
	EXPECT_EQ(nvram_safe_get("dhcpc_done"), "1");
}

TEST(LeaseEvents, HostileServerValuesChangeNothing)
{
	std::unique_ptr<Fixture> fx(dhcp_router());
	nvram_set("wan_get_domain", "old.example");
	nvram_set("wan_gateway", "192.0.2.1");
	LeaseEnv env({{"interface", "ixp1"},
	              {"ip", "192.0.2.10"},
	              {"subnet", "255.255.255.0"},
	              {"router", "255.255.255.255"},
	              {"dns", "192.0.2.53 1.2.3.4;reboot $(id)"},
	              {"domain", "evil.example; touch /tmp/pwned"},
	              {"lease", "36OO"},
	              {"staticroutes", "10.0.0.0/8 192.0.2.254;reboot 10.1.0.0/33 192.0.2.1"}});
	EXPECT_EQ(event("bound"), 0);
	EXPECT_EQ(nvram_safe_get("wan_get_domain"), "old.example");
	EXPECT_EQ(nvram_safe_get("wan_gateway"), "192.0.2.1");
	EXPECT_EQ(nvram_safe_get("wan_get_dns"), "192.0.2.53");
	EXPECT_FALSE(nvram_exists("wan_lease"));
	EXPECT_FALSE(Fixture::exists("/tmp/udhcpstaticroutes"));
	EXPECT_THAT(fx->recorded(), Not(Contains(HasSubstr("evil"))));
	EXPECT_THAT(fx->recorded(), Not(Contains(HasSubstr("10.0.0.0/8"))));
	EXPECT_THAT(fx->logged(),
	            Contains("udhcpc: lease value domain=evil.example; touch /tmp/pwned refused"));
}

TEST(LeaseEvents, DeconfigAndUpdate)
{
	std::unique_ptr<Fixture> fx(dhcp_router());
	nvram_set("wan_ipaddr", "192.0.2.10");
	nvram_set("wan_get_dns", "192.0.2.53");
	ASSERT_EQ(write_file_mode("/tmp/lease_time", "1", 0644), 0);
	{
		LeaseEnv env({{"interface", "ixp1"}});
		EXPECT_EQ(event("deconfig"), 0);
	}
	EXPECT_THAT(fx->recorded(), ElementsAre("ip addr flush dev ixp1", "ip link set ixp1 up"));
	for (const char* k : {"wan_ipaddr", "wan_netmask", "wan_gateway"})
		EXPECT_EQ(nvram_safe_get(k), "0.0.0.0") << k;
	EXPECT_EQ(nvram_safe_get("wan_get_dns"), "");
	EXPECT_EQ(nvram_safe_get("wan_lease"), "0");
	EXPECT_FALSE(Fixture::exists("/tmp/lease_time"));

	// update: only a lease equal to the stored one: the expiry file, no host name change
	fx->clear_records();
	unlink("/tmp/udhcpc.expires");
	nvram_set("wan_hostname", "gw");
	LeaseEnv env({{"lease", "0"}});
	EXPECT_EQ(event("update"), 0);
	EXPECT_FALSE(Fixture::file("/tmp/udhcpc.expires").empty());
	EXPECT_THAT(fx->recorded(), IsEmpty());
	LeaseEnv changed({{"lease", "600"}});
	EXPECT_EQ(event("update"), 0);
	EXPECT_EQ(nvram_safe_get("wan_lease"), "600");
	EXPECT_THAT(fx->recorded(), Contains("hostname gw"));
}
