// Dynamic DNS in record mode: the update client's option file for every provider row, the
// values it cannot take, and the caches and snapshot kept across restarts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "platform/store/nvram.h"
#include "platform/system/files.h"
#include "wan/wan.h"

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

void apply(const Settings& settings)
{
	for (const auto& [k, v] : settings)
		nvram_set(k, v);
}

const std::string kTail = " --log_file /tmp/ddns/ddns.log --cache_dir /tmp/ddns --exec ddns_success";

std::string line(const std::string& id, const std::string& host, const std::string& middle,
                 const std::string& period, int forced, const std::string& extra, const std::string& pw)
{
	return "--background --dyndns_system " + id + " -a " + host + middle + " --update_period_sec " +
	       period + " --forced_update_period " + std::to_string(forced) + kTail + extra + " -p " + pw +
	       "\n";
}

// The user, password and host of a row ("" for the first row, "_N" for the others).
Settings account(const std::string& sfx)
{
	return {{"ddns_username" + sfx, "me"},
	        {"ddns_passwd" + sfx, "s3cret"},
	        {"ddns_hostname" + sfx, "me.example.net"}};
}

} // namespace

TEST(Ddns, OptionFileForEveryProvider)
{
	struct Case {
		std::string row;
		Settings settings;
		std::string file;
	};
	std::vector<Case> cases = {
	        {"1", {}, line("dyndns@dyndns.org", "me.example.net", "", "600", 0, "", "s3cret")},
	        {"1",
	         {{"ddns_dyndnstype", "2"}},
	         line("statdns@dyndns.org", "me.example.net", "", "600", 0, "", "s3cret")},
	        {"1",
	         {{"ddns_dyndnstype", "3"}, {"ddns_wildcard", "1"}},
	         line("custom@dyndns.org", "me.example.net", " --wildcard", "600", 0, "", "s3cret")},
	        {"1",
	         {{"ddns_force", "7"}},
	         line("dyndns@dyndns.org", "me.example.net", "", "600", 604800, "", "s3cret")},
	        {"2", {}, line("default@freedns.afraid.org", "me.example.net", "", "600", 0, "", "s3cret")},
	        {"3", {}, line("default@zoneedit.com", "me.example.net", "", "600", 0, "", "s3cret")},
	        {"4", {}, line("default@no-ip.com", "me.example.net", "", "600", 0, "", "s3cret")},
	        {"5",
	         {{"ddns_custom_5", "dns.example.org"}},
	         line("custom@http_svr_basic_auth", "me.example.net", "", "600", 0,
	              " --dyndns_server_name dns.example.org", "s3cret")},
	        {"5",
	         {{"ddns_custom_5", "dns.example.org"},
	          {"ddns_url", "/nic/update?h="},
	          {"ddns_conf", "--verbose 1"}},
	         line("custom@http_svr_basic_auth", "me.example.net", "", "600", 0,
	              " --dyndns_server_name dns.example.org --dyndns_server_url /nic/update?h= --verbose 1",
	              "s3cret")},
	        {"6",
	         {{"ddns_wildcard_6", "1"}},
	         line("dyndns@3322.org", "me.example.net", " --wildcard", "600", 0, "", "s3cret")},
	        {"7",
	         {{"ddns_wildcard_7", "1"}},
	         line("default@easydns.com", "me.example.net", " --wildcard", "900", 0, "", "s3cret")},
	        {"8", {}, line("default@tzo.com", "me.example.net", "", "600", 0, "", "s3cret")},
	        // the wildcard goes only with rows 1, 6 and 7
	        {"8",
	         {{"ddns_wildcard_8", "1"}},
	         line("default@tzo.com", "me.example.net", "", "600", 0, "", "s3cret")},
	        {"9", {}, line("default@dynsip.org", "me.example.net", "", "600", 0, "", "s3cret")},
	        // row 10 takes its host name from the user name
	        {"10", {}, line("default@dtdns.com", "me", "", "600", 0, "", "s3cret")},
	        {"11", {}, line("default@duiadns.net", "me.example.net", "", "600", 0, "", "s3cret")},
	};
	for (const auto& c : cases) {
		Fixture fx({{"ddns_enable", c.row}});
		apply(account(c.row == "1" ? "" : "_" + c.row));
		apply(c.settings);
		EXPECT_EQ(start_ddns(), 0);
		EXPECT_EQ(Fixture::file("/tmp/ddns/inadyn.conf"), c.file) << "row " << c.row;
		EXPECT_EQ(Fixture::file_mode("/tmp/ddns/inadyn.conf"), 0600);
		EXPECT_EQ(Fixture::file_mode("/tmp/ddns"), 0744);
		EXPECT_THAT(fx.recorded(), Contains("inadyn -u me --input_file /tmp/ddns/inadyn.conf"));
	}
}

TEST(Ddns, NothingWithoutAProviderOrAnAccount)
{
	for (const Settings& s : {Settings{{"ddns_enable", "0"}}, Settings{{"ddns_enable", "12"}},
	                          Settings{{"ddns_enable", "2"}, {"ddns_passwd_2", ""}}}) {
		Fixture fx;
		apply(account("_2"));
		apply(s);
		EXPECT_EQ(start_ddns(), 0);
		EXPECT_THAT(fx.recorded(), IsEmpty());
		EXPECT_FALSE(Fixture::exists("/tmp/ddns/inadyn.conf"));
	}
}

// The client splits its file on blanks: a value holding one would add options of its own.
TEST(Ddns, ValuesWithWhiteSpaceAreRefused)
{
	const Settings hostile[] = {
	        {{"ddns_username_5", "me --exec /tmp/x"}},
	        {{"ddns_passwd_5", "pw\n--exec /tmp/x"}},
	        {{"ddns_hostname_5", "a.example.net\t--exec"}},
	        {{"ddns_url", "/u --exec /tmp/x"}},
	        {{"ddns_custom_5", "dns.example.org --exec /tmp/x"}},
	};
	for (const auto& h : hostile) {
		Fixture fx({{"ddns_enable", "5"}, {"ddns_custom_5", "dns.example.org"}});
		apply(account("_5"));
		apply(h);
		EXPECT_EQ(start_ddns(), -1);
		EXPECT_FALSE(Fixture::exists("/tmp/ddns/inadyn.conf"));
		EXPECT_THAT(fx.recorded(), Not(Contains(HasSubstr("inadyn"))));
		EXPECT_THAT(fx.logged(), Contains(HasSubstr("holds white space")));
		EXPECT_THAT(fx.logged(), Not(Contains(HasSubstr("pw"))));
	}
}

TEST(Ddns, CachesFollowTheSnapshot)
{
	Fixture fx({{"ddns_enable", "4"}});
	apply(account("_4"));
	ASSERT_EQ(start_ddns(), 0);
	// the client's first update
	write_file_mode("/tmp/ddns/inadyn_ip.cache", "198.51.100.2\nrest\n", 0644);
	write_file_mode("/tmp/ddns/inadyn_time.cache", "1800000000", 0644);
	EXPECT_EQ(main_ddns_success(0, nullptr), 0);
	EXPECT_EQ(nvram_safe_get("ddns_cache"), "198.51.100.2\n");
	EXPECT_EQ(nvram_safe_get("ddns_time"), "1800000000");
	EXPECT_EQ(nvram_safe_get("ddns_enable_buf"), "4");
	EXPECT_EQ(nvram_safe_get("ddns_username_buf"), "me");
	EXPECT_EQ(nvram_safe_get("ddns_passwd_buf"), "s3cret");
	EXPECT_EQ(nvram_safe_get("ddns_hostname_buf"), "me.example.net");
	// a restart with the same settings hands the caches back
	stop_ddns();
	EXPECT_FALSE(Fixture::exists("/tmp/ddns/inadyn_ip.cache"));
	start_ddns();
	EXPECT_EQ(Fixture::file("/tmp/ddns/inadyn_ip.cache"), "198.51.100.2\n");
	EXPECT_EQ(Fixture::file("/tmp/ddns/inadyn_time.cache"), "1800000000");
	// a changed provider setting discards them, so the client updates at once
	stop_ddns();
	nvram_set("ddns_hostname_4", "other.example.net");
	start_ddns();
	EXPECT_FALSE(Fixture::exists("/tmp/ddns/inadyn_ip.cache"));
	EXPECT_FALSE(nvram_exists("ddns_cache"));
	EXPECT_FALSE(nvram_exists("ddns_time"));
}

TEST(Ddns, SuccessWithoutProviderStoresAnEmptySnapshot)
{
	Fixture fx({{"ddns_enable", "0"}, {"ddns_username_buf", "old"}, {"ddns_cache", "192.0.2.1"}});
	EXPECT_EQ(main_ddns_success(0, nullptr), 0);
	EXPECT_EQ(nvram_safe_get("ddns_enable_buf"), "0");
	EXPECT_EQ(nvram_safe_get("ddns_username_buf"), "");
	// no cache file: the stored cache stays
	EXPECT_EQ(nvram_safe_get("ddns_cache"), "192.0.2.1");
}
