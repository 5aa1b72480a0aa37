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

// Runs the hook entry point with the argument vector udhcpc would give it. A null word leaves the
// event out, so argc is 1; an empty word is passed on as an empty argument with argc 2.
int event(const char* word)
{
	std::vector<std::string> args{"udhcpc"};
	if (word)
		args.emplace_back(word);
	// The pointers are taken after args is complete, since a later insertion could move the
	// strings and leave them dangling.
	std::vector<char*> argv;
	for (auto& a : args)
		argv.push_back(a.data());
	// The closing null is not part of argc, which comes from args.size().
	argv.push_back(nullptr);
	return main_udhcpc(static_cast<int>(args.size()), argv.data());
}

// These are the environment variables of one full lease. Tests copy the list when they need to add
// a value, as the bound test does with its routes.
const std::vector<std::pair<std::string, std::string>> kLease = {
        {"interface", "ixp1"},
        {"ip", "192.0.2.10"},
        {"subnet", "255.255.255.0"},
        {"router", "192.0.2.1"},
        {"dns", "192.0.2.53 198.51.100.53"},
        {"domain", "isp.example"},
        {"lease", "3600"},
};

// The caller owns the returned fixture; the tests put it in a unique_ptr at once.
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
	// A missing, empty or failing event gives 22, while the four handled events give 0 even though
	// the environment names nothing but the interface.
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
	// The same bound event that returned 0 in the table returns -1 while this file holds an
	// action. The file is removed afterwards so that it does not stop the leasefail check.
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
	// The old default route on the interface is flushed so that the new one does not stand beside
	// a stale gateway.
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
	// The expiry file is removed so that its return can be credited to the renew and not to the
	// bound event before it.
	unlink("/tmp/udhcpc.expires");
	fx->clear_records();
	EXPECT_EQ(event("renew"), 0);
	EXPECT_THAT(lines_starting(fx->recorded(), "ip "), IsEmpty());
	// The bound event leaves dhcpc_done at "1", so its absence here shows that the renew removed
	// it and did not set it again for an unchanged lease.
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
	// Unlike the unchanged renew above, a changed server list brings the flag back.
	EXPECT_EQ(nvram_safe_get("dhcpc_done"), "1");
}

TEST(LeaseEvents, HostileServerValuesChangeNothing)
{
	std::unique_ptr<Fixture> fx(dhcp_router());
	// The old values are seeded so that a refused value can be told from one that was cleared: a
	// refusal must leave them as they are.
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
	// Refused values do not fail the event; the address and mask are good and it still reports
	// success.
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

// A lease whose address makes no sense for a WAN changes nothing: no setting, no address, no
// route (an on-link route from a lease of 0.0.0.0 would put the ISP's segment beside the LAN).
TEST(LeaseEvents, LeaseWithoutAUsableAddressChangesNothing)
{
	const struct {
		const char* what;
		const char* ip;
		const char* subnet;
	} cases[] = {
	        {"no address", "0.0.0.0", "0.0.0.0"},
	        {"the router's LAN address", "192.168.1.1", "255.255.255.0"},
	        {"inside the LAN subnet", "192.168.1.77", "255.255.255.0"},
	        {"inside a second bridge's subnet", "10.8.0.9", "255.0.0.0"},
	        {"loopback", "127.0.0.5", "255.0.0.0"},
	        {"broadcast", "255.255.255.255", "255.255.255.0"},
	        {"multicast", "224.0.0.1", "255.255.255.0"},
	        {"mask 0", "192.0.2.99", "0.0.0.0"},
	        {"mask not contiguous", "192.0.2.99", "255.0.255.0"},
	        {"network address", "192.0.2.0", "255.255.255.0"},
	        {"broadcast of its network", "192.0.2.255", "255.255.255.0"},
	};
	for (const auto& c : cases) {
		std::unique_ptr<Fixture> fx(dhcp_router());
		nvram_set("bridges", "br1>On>32768>Hello");
		nvram_set("br1_ipaddr", "10.8.0.1");
		nvram_set("br1_netmask", "255.255.0.0");
		{
			LeaseEnv good(kLease);
			ASSERT_EQ(event("bound"), 0);
		}
		fx->clear_records();
		LeaseEnv env({{"interface", "ixp1"},
		              {"ip", c.ip},
		              {"subnet", c.subnet},
		              {"router", "192.0.2.1"},
		              {"dns", "192.0.2.53"},
		              {"lease", "60"},
		              {"staticroutes", "198.51.100.0/24 0.0.0.0"}});
		EXPECT_EQ(event("renew"), 0) << c.what;
		EXPECT_EQ(nvram_safe_get("wan_ipaddr"), "192.0.2.10") << c.what;
		EXPECT_EQ(nvram_safe_get("wan_netmask"), "255.255.255.0") << c.what;
		EXPECT_EQ(nvram_safe_get("wan_lease"), "3600") << c.what;
		EXPECT_THAT(fx->recorded(), IsEmpty()) << c.what;
		EXPECT_THAT(fx->logged(), Contains(HasSubstr("udhcpc: lease address " + std::string(c.ip))))
		        << c.what;
	}
}

// A usable lease whose other values do not fit a WAN: each such value counts as absent.
TEST(LeaseEvents, GatewaysRoutesAndServersThatDoNotFitAWanAreLeftOut)
{
	std::unique_ptr<Fixture> fx(dhcp_router());
	nvram_set("wan_gateway", "192.0.2.1");
	LeaseEnv env({{"interface", "ixp1"},
	              {"ip", "192.0.2.10"},
	              {"subnet", "255.255.255.0"},
	              {"router", "192.168.1.50"},
	              {"dns", "127.0.0.1 192.0.2.53 255.255.255.255 224.0.0.251 0.0.0.0"},
	              {"staticroutes", "192.168.1.128/25 192.0.2.1 "  // inside the LAN
	                               "127.0.0.0/8 192.0.2.1 "       // loopback
	                               "224.0.0.0/4 192.0.2.1 "       // multicast
	                               "203.0.113.0/24 192.168.1.9 "  // gateway in the LAN
	                               "198.51.100.0/24 192.0.2.254 " // fine
	                               "0.0.0.0/0 192.0.2.1 "         // fine: wider than the LAN
	                               "192.168.0.0/16 192.0.2.1"}}); // fine: wider than the LAN
	EXPECT_EQ(event("bound"), 0);
	EXPECT_EQ(nvram_safe_get("wan_ipaddr"), "192.0.2.10");
	EXPECT_EQ(nvram_safe_get("wan_gateway"), "192.0.2.1");
	EXPECT_EQ(nvram_safe_get("wan_get_dns"), "192.0.2.53");
	EXPECT_EQ(Fixture::file("/tmp/udhcpstaticroutes"),
	          "ip route add 198.51.100.0/24 via 192.0.2.254 dev ixp1\n"
	          "ip route add 0.0.0.0/0 via 192.0.2.1 dev ixp1\n"
	          "ip route add 192.168.0.0/16 via 192.0.2.1 dev ixp1\n");
	auto rec = fx->recorded();
	EXPECT_THAT(rec, Contains("ip route add default via 192.0.2.1 dev ixp1"));
	EXPECT_THAT(lines_with(rec, "192.168.1."), IsEmpty());
	EXPECT_THAT(fx->logged(), Contains("udhcpc: lease value router=192.168.1.50 refused"));
}

// Option 33: classful destinations, a host route where the address has host bits; ignored
// when the lease has classless routes.
TEST(LeaseEvents, ClassfulStaticRoutes)
{
	const struct {
		const char* routes;
		const char* classless;
		const char* script;
	} cases[] = {
	        {"10.0.0.0/192.0.2.254 172.16.0.0/192.0.2.254 198.51.100.0/192.0.2.254", nullptr,
	         "ip route add 10.0.0.0/8 via 192.0.2.254 dev ixp1\n"
	         "ip route add 172.16.0.0/16 via 192.0.2.254 dev ixp1\n"
	         "ip route add 198.51.100.0/24 via 192.0.2.254 dev ixp1\n"},
	        {"10.1.2.3/192.0.2.254 198.51.100.7/192.0.2.254", nullptr,
	         "ip route add 10.1.2.3/32 via 192.0.2.254 dev ixp1\n"
	         "ip route add 198.51.100.7/32 via 192.0.2.254 dev ixp1\n"},
	        // the LAN, loopback, multicast, no gateway, a gateway in the LAN, 0.0.0.0, not a pair
	        {"192.168.1.0/192.0.2.254 192.168.1.9/192.0.2.254 127.0.0.1/192.0.2.254 "
	         "224.1.0.0/192.0.2.254 203.0.113.0/0.0.0.0 203.0.113.0/192.168.1.9 "
	         "0.0.0.0/192.0.2.254 203.0.113.0",
	         nullptr, ""},
	        {"10.0.0.0/192.0.2.254", "198.51.100.0/24 192.0.2.254",
	         "ip route add 198.51.100.0/24 via 192.0.2.254 dev ixp1\n"},
	};
	for (const auto& c : cases) {
		std::unique_ptr<Fixture> fx(dhcp_router());
		auto lease = kLease;
		lease.emplace_back("routes", c.routes);
		if (c.classless)
			lease.emplace_back("staticroutes", c.classless);
		LeaseEnv env(lease);
		EXPECT_EQ(event("bound"), 0);
		EXPECT_EQ(Fixture::file("/tmp/udhcpstaticroutes"), c.script) << c.routes;
	}
}

// The work a changed lease starts runs under a marker: an event killed after storing the lease
// leaves it, and the next renew with the very same lease does the whole work.
TEST(LeaseEvents, UnfinishedWorkIsFinishedByTheNextEvent)
{
	std::unique_ptr<Fixture> fx(dhcp_router());
	LeaseEnv env(kLease);
	ASSERT_EQ(event("bound"), 0);
	EXPECT_FALSE(nvram_exists("dhcpc_unfinished"));
	// What a kill between storing the lease and the end of the work leaves behind.
	nvram_set("dhcpc_unfinished", "1");
	nvram_set("wanup", "0");
	fx->clear_records();
	EXPECT_EQ(event("renew"), 0);
	auto rec = fx->recorded();
	EXPECT_THAT(rec, Contains("ip route add default via 192.0.2.1 dev ixp1"));
	EXPECT_THAT(rec, Contains(HasSubstr("iptables-restore")));
	EXPECT_EQ(nvram_safe_get("wanup"), "1");
	EXPECT_EQ(nvram_safe_get("dhcpc_done"), "1");
	EXPECT_FALSE(nvram_exists("dhcpc_unfinished"));
	EXPECT_THAT(fx->logged(), Contains("udhcpc: finishing the work of an earlier lease event"));
	// Finished: the next renew does nothing more.
	fx->clear_records();
	EXPECT_EQ(event("renew"), 0);
	EXPECT_THAT(lines_starting(fx->recorded(), "ip "), IsEmpty());
}

// After a switch to another type, a deconfig of the client that is going away keeps the
// address the user set.
TEST(LeaseEvents, DeconfigOnlyForADhcpType)
{
	const std::pair<const char*, const char*> kept[] = {{"static", "0"}, {"pptp", "0"}, {"pppoe", "0"}};
	for (const auto& [proto, use_dhcp] : kept) {
		Fixture fx({{"wan_proto", proto},
		            {"pptp_use_dhcp", use_dhcp},
		            {"wan_ipaddr", "198.51.100.7"},
		            {"wan_netmask", "255.255.255.0"},
		            {"wan_gateway", "198.51.100.1"}});
		LeaseEnv env({{"interface", "ixp1"}});
		EXPECT_EQ(event("deconfig"), 0);
		EXPECT_EQ(nvram_safe_get("wan_ipaddr"), "198.51.100.7") << proto;
		EXPECT_EQ(nvram_safe_get("wan_gateway"), "198.51.100.1") << proto;
		EXPECT_THAT(fx.recorded(), IsEmpty()) << proto;
	}
	for (const char* proto : {"dhcp", "dhcp_auth", "heartbeat", "pptp"}) {
		Fixture fx({{"wan_proto", proto}, {"pptp_use_dhcp", "1"}, {"wan_ipaddr", "198.51.100.7"}});
		LeaseEnv env({{"interface", "ixp1"}});
		EXPECT_EQ(event("deconfig"), 0);
		EXPECT_EQ(nvram_safe_get("wan_ipaddr"), "0.0.0.0") << proto;
	}
}

TEST(LeaseEvents, DeconfigAndUpdate)
{
	std::unique_ptr<Fixture> fx(dhcp_router());
	nvram_set("wan_ipaddr", "192.0.2.10");
	nvram_set("wan_get_dns", "192.0.2.53");
	// A leftover from an earlier lease, which deconfig has to remove.
	ASSERT_EQ(write_file_mode("/tmp/lease_time", "1", 0644), 0);
	{
		// The inner block ends this environment before the update events below set up their own.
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
	// Deconfig stored "0" as the lease time, so this update brings nothing new: the expiry file is
	// written and no command runs.
	LeaseEnv env({{"lease", "0"}});
	EXPECT_EQ(event("update"), 0);
	EXPECT_FALSE(Fixture::file("/tmp/udhcpc.expires").empty());
	EXPECT_THAT(fx->recorded(), IsEmpty());
	// 600 differs from the stored 0, so the value is saved and the host name is applied again.
	LeaseEnv changed({{"lease", "600"}});
	EXPECT_EQ(event("update"), 0);
	EXPECT_EQ(nvram_safe_get("wan_lease"), "600");
	EXPECT_THAT(fx->recorded(), Contains("hostname gw"));
}
