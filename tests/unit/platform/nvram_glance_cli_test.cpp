// The nvram program's overview commands: a prefix listing, what differs from the factory
// state, the key names, and the text backup from the shell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "nvram_testing.h"
#include "platform/store/nvram.h"

using namespace nvram_testing;

// All rows only read, so unlike a sequence of sets they do not depend on their order.
TEST(NvramCli, OverviewCommands)
{
	// router_name and wan_proto hold their factory values; lan_ipaddr differs; my_* have none.
	Fixture fx({{"router_name", "velmar"},
	            {"wan_proto", "dhcp"},
	            {"lan_ipaddr", "192.168.2.1"},
	            {"lan_netmask", "255.255.255.0"},
	            {"my_note", "two\nlines"},
	            {"my_flag", "1"}});
	// A prefix without a match gives status 1, the same as wrong usage. show prints a newline in a
	// value as it is, so my_note covers two lines; export-text writes it as \n inside quotes and
	// keeps one line per setting. "-" sends the backup to stdout.
	struct Case {
		std::vector<std::string> args;
		int status;
		std::string out;
	} cases[] = {
	        {{"show", "lan_"}, 0, "lan_ipaddr=192.168.2.1\nlan_netmask=255.255.255.0\n"},
	        {{"show", "my_n"}, 0, "my_note=two\nlines\n"},
	        {{"show", "nothing_"}, 1, ""},
	        {{"changed"}, 0, "lan_ipaddr=192.168.2.1\nmy_flag=1\nmy_note=two\nlines\n"},
	        {{"keys"}, 0, "lan_ipaddr\nlan_netmask\nmy_flag\nmy_note\nrouter_name\nwan_proto\n"},
	        {{"keys", "my_"}, 0, "my_flag\nmy_note\n"},
	        {{"export-text", "-"},
	         0,
	         "lan_ipaddr=\"192.168.2.1\"\nlan_netmask=\"255.255.255.0\"\n"
	         "my_flag=\"1\"\nmy_note=\"two\\nlines\"\n"
	         "router_name=\"velmar\"\nwan_proto=\"dhcp\"\n"},
	        {{"changed", "x"}, 1, ""}, // usage
	        {{"keys", "a", "b"}, 1, ""},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
		CliResult r = run_cli(fx, c.args);
		EXPECT_EQ(r.status, c.status) << r.err;
		EXPECT_EQ(r.out, c.out);
	}
}

TEST(NvramCli, TextBackupAndRestore)
{
	// The values hold what a text format easily loses: bytes outside ASCII, '=', quotes and
	// trailing newlines.
	Fixture fx({{"wl_ssid", "caf\xc3\xa9=\"net\""}, {"rc_firewall", "iptables -A x\n\n"}});
	const std::string backup = fx.dir() + "/settings.txt";
	ASSERT_EQ(run_cli(fx, {"export-text", backup}).status, 0);
	ASSERT_EQ(run_cli(fx, {"set", "wl_ssid=other"}).status, 0);
	ASSERT_EQ(run_cli(fx, {"import-text", backup}).status, 0);
	EXPECT_EQ(run_cli(fx, {"get", "wl_ssid"}).out, "caf\xc3\xa9=\"net\"\n");
	// Two newlines belong to the value and get adds the third.
	EXPECT_EQ(run_cli(fx, {"get", "rc_firewall"}).out, "iptables -A x\n\n\n");

	write_bytes(backup, "wl_ssid=\"broken\n");
	CliResult r = run_cli(fx, {"import-text", backup});
	EXPECT_EQ(r.status, 1);
	EXPECT_NE(r.err.find("line 1: the closing quote is missing; nothing was changed"), std::string::npos)
	        << r.err;
	// The restore that failed left the value from the good backup in place.
	EXPECT_EQ(run_cli(fx, {"get", "wl_ssid"}).out, "caf\xc3\xa9=\"net\"\n");
	// Nothing can be created under /proc, not even by root.
	EXPECT_EQ(run_cli(fx, {"export-text", "/proc/no-such/x"}).status, 1);
}

TEST(NvramCli, OverviewOfAnUnreadableStoreIsNotAnEmptyOne)
{
	Fixture fx;
	setenv("NVRAM_DIR", kUnusableStoreDir, 1);
	// Drops the handle this process may hold, so that a later open here follows the new NVRAM_DIR.
	nvram_close();
	// The first element spells out its type because the type of the whole list is deduced from it.
	for (const std::vector<std::string>& args :
	     {std::vector<std::string>{"show", "lan_"}, {"changed"}, {"keys"}}) {
		CliResult r = run_cli(fx, args);
		// Status 1 would say that nothing matched; 2 says that nobody knows.
		EXPECT_EQ(r.status, 2) << args[0];
		EXPECT_NE(r.err.find("cannot be read"), std::string::npos) << r.err;
	}
	// The export stops before it creates the file, so no empty backup is left.
	EXPECT_EQ(run_cli(fx, {"export-text", fx.dir() + "/b.txt"}).status, 1);
	EXPECT_FALSE(Fixture::exists(fx.dir() + "/b.txt"));
}
