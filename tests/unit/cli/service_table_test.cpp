// The real service table: its 161 names in listing order, and each row carrying at most the
// operations its service has (S start, D deps, P proc, T stop, M main, R restart). A row may
// still lack operations whose subsystem is not built; it may never have one its service lacks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/dispatcher.h"

namespace {

struct Row {
	std::string name;
	std::string ops;
};

// The operations of every service, from tests/unit/cli/service_ops.txt.
std::vector<Row> service_rows()
{
	std::vector<Row> rows;
	std::ifstream in(TEST_DATA_DIR "/cli/service_ops.txt");
	for (std::string line; std::getline(in, line);) {
		if (line.empty() || line[0] == '#')
			continue;
		auto blank = line.find(' ');
		rows.push_back({line.substr(0, blank), line.substr(blank + 1)});
	}
	return rows;
}

std::string ops_of(const service_entry& e)
{
	std::string s;
	if (e.deps)
		s += 'D';
	if (e.main)
		s += 'M';
	if (e.proc)
		s += 'P';
	if (e.restart)
		s += 'R';
	if (e.start)
		s += 'S';
	if (e.stop)
		s += 'T';
	return s;
}

TEST(ServiceTable, NamesInOrderAndOperationsWithinTheirService)
{
	const auto rows = service_rows();
	ASSERT_EQ(service_table.size(), rows.size());
	for (size_t i = 0; i < rows.size(); i++) {
		const auto& e = service_table[i];
		EXPECT_EQ(e.name, rows[i].name) << "row " << i;
		for (char op : ops_of(e))
			EXPECT_NE(rows[i].ops.find(op), std::string::npos) << e.name << " has " << op;
		if (e.deps || e.proc) {
			EXPECT_TRUE(e.start && e.stop) << e.name;
		}
	}
}

TEST(ServiceTable, DependencyListsAndProcessNames)
{
	struct Expect {
		const char* name;
		const char* deps;
		const char* proc;
	} expected[] = {
	        {"ftpsrv",
	         "proftpd_acctserverport proftpd_authserverip proftpd_enable proftpd_anon_subdir "
	         "proftpd_authserverport proftpd_anon proftpd_port proftpd_anon_dir proftpd_rad "
	         "proftpd_wan proftpd_sharedkey samba3_users samba3_shares",
	         "proftpd"},
	        {"mactelnetd", "mactelnetd_enable mactelnetd_passwd", "mactelnetd"},
	        {"notifier", "warn_enabled", "notifier"},
	        {"snmp",
	         "snmpd_enable snmpd_syslocation snmpd_syscontact snmpd_sysname snmpd_rocommunity "
	         "snmpd_rwcommunity",
	         "snmpd"},
	        {"sshd",
	         "sshd_enable http_username http_passwd sshd_rsa_host_key sshd_authorized_keys sshd_port "
	         "sshd_passwd_auth sshd_forwarding",
	         "dropbear"},
	        {"syslog", "syslogd_enable syslogd_rem_ip klogd_enable", "syslogd"},
	        {"telnetd", "telnetd_enable http_username http_passwd", "telnetd"},
	        {"ttraff", "ttraff_enable ttraff_iface wan_proto", "ttraff"},
	        {"vncrepeater", "vncr_enable", "repeater"},
	        {"vpn_modules", "pptp_pass", nullptr},
	        {"wol", "wol_enable", "wol"},
	};
	for (const auto& x : expected) {
		for (const auto& e : service_table) {
			if (std::strcmp(e.name, x.name) != 0)
				continue;
			if (e.deps) {
				EXPECT_STREQ(e.deps(), x.deps) << x.name;
			}
			if (e.proc) {
				EXPECT_STREQ(e.proc(), x.proc) << x.name;
			}
		}
	}
}

// The listing of the real table, byte for byte: tests/unit/cli/usage_listing.txt holds it
// (made by tools/usage-listing.py from the built rows and their full operation sets, so a row
// that is only partly bound shows up here too).
TEST(ServiceTable, UsageListingOfTheRealTable)
{
	std::string path = ::testing::TempDir() + "/listing";
	fflush(stdout);
	FILE* saved = fdopen(dup(fileno(stdout)), "w");
	ASSERT_NE(freopen(path.c_str(), "w", stdout), nullptr);
	print_usage(service_table, "service");
	fflush(stdout);
	dup2(fileno(saved), fileno(stdout));
	fclose(saved);
	std::ifstream got(path), want(TEST_DATA_DIR "/cli/usage_listing.txt");
	std::stringstream g, w;
	g << got.rdbuf();
	w << want.rdbuf();
	EXPECT_EQ(g.str(), w.str());
}

} // namespace
