// The RADIUS server on a small image tree of the fake board: the copy on the flash file system
// and its modes, the authentication port patched only where the server listens for
// authentication, the key passphrase (this router's own) in the EAP module and the templates,
// the clients and users files compared whole, the certificate run and the launch.
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fixture.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"
#include "services/services.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

namespace {

// Each block tries the port patch in another way. The first is an authentication listener with a
// second port key nested in limit, the next one is for accounting, the third is commented out, and
// the last has its port ahead of its type, with odd spacing and a trailing comment. Because the
// type can follow the port, a port line cannot be judged until its whole block is known.
constexpr const char* kSite = "server default {\n"
                              "listen {\n"
                              "\ttype = auth\n"
                              "\tipaddr = *\n"
                              "\tport = 0\n"
                              "\tlimit {\n"
                              "\t\tport = 0\n"
                              "\t}\n"
                              "}\n"
                              "listen {\n"
                              "\tipaddr = *\n"
                              "\tport = 0\n"
                              "\ttype = acct\n"
                              "}\n"
                              "#listen {\n"
                              "#\ttype = auth\n"
                              "#\tport = 0\n"
                              "#}\n"
                              "listen {\n"
                              "\tport   =   0 # the default port\n"
                              "\ttype=auth\n"
                              "}\n"
                              "}\n";

// The commented key comes first, so a patch that took the first match of the name would change the
// wrong line and leave the live one as it was.
constexpr const char* kEap = "eap {\n"
                             "\ttls-config tls-common {\n"
                             "\t\t# private_key_password = example\n"
                             "\t\tprivate_key_password = whatever\n"
                             "\t}\n"
                             "}\n";

// A template as the image has them: a policy section with the same keys as the subject.
std::string cnf(const char* section, const char* cn)
{
	// section is used twice, as the value of distinguished_name and as the header it points to.
	// countryName and commonName also occur under policy_match, where match and supplied are rules
	// for signing and not subject values, so a rewrite by key alone would spoil the policy.
	return strprintf(
	        "[ CA_default ]\ndefault_days\t\t= 60\npolicy\t\t\t= policy_match\n\n"
	        "[ policy_match ]\ncountryName\t\t= match\ncommonName\t\t= supplied\n\n"
	        "[ req ]\ndistinguished_name\t= %s\ninput_password\t\t= whatever\n"
	        "output_password\t\t= whatever\n\n"
	        "[%s]\ncountryName\t\t= FR\nstateOrProvinceName\t= Radius\nlocalityName\t\t= Somewhere\n"
	        "organizationName\t= Example Inc.\nemailAddress\t\t= admin@example.org\n"
	        "commonName\t\t= \"%s\"\n",
	        section, section, cn);
}

// Builds the source tree that a start copies from. Each file has contents the tests can recognise
// later, such as the word whatever for a passphrase not yet replaced.
void image_tree(const FakeBoard& b)
{
	const std::string t = "/etc/freeradius/";
	b.file(t + "radiusd.conf", "$INCLUDE clients.conf\n");
	b.file(t + "clients.conf", "client localhost {\n\tsecret = testing123\n}\n");
	b.file(t + "sites-available/default", kSite);
	b.file(t + "mods-available/eap", kEap);
	b.file(t + "mods-config/files/authorize", "sample\n");
	b.file(t + "certs/server.cnf", cnf("server", "Example Server Certificate"));
	b.file(t + "certs/ca.cnf", cnf("certificate_authority", "Example Certificate Authority"));
	b.file(t + "certs/client.cnf", cnf("client", "user@example.org"));
	b.file(t + "certs/bootstrap", "#!/bin/sh\nmake all\n");
	// 0755 gives the copy both something to keep, the owner's execute bit, and something to drop,
	// the access of group and others.
	chmod((b.root() + t + "certs/bootstrap").c_str(), 0755);
	b.dir(t + "mods-enabled");
	// The target is relative, so the same link placed in the copy leads to the copied eap file and
	// not back to the image. The directory has to exist first, as symlink does not create it.
	symlink("../mods-available/eap", (b.root() + t + "mods-enabled/eap").c_str());
}

// The first two entries are written and the third is switched off. The fourth has no address, and
// the fifth would close its block and open one for every address, since the \n in this raw string
// becomes a real line break once the JSON is parsed. The sixth has a blank in its secret and is
// absent from the expected file as well.
constexpr const char* kClients = R"([{"ip":"192.168.1.50","secret":"s3cret","enabled":1},
 {"ip":"10.0.0.0/8","secret":"net-secret","enabled":1},
 {"ip":"192.168.1.51","secret":"off","enabled":0},
 {"ip":"","secret":"noaddress","enabled":1},
 {"ip":"1.2.3.4\n}\nclient 0.0.0.0/0 {","secret":"x","enabled":1},
 {"ip":"192.168.1.52","secret":"a b","enabled":1}])";

// The first three entries are written and the fourth is switched off. The rest are left out: an
// empty password, the name DEFAULT, which the server would take as an entry for any user, a
// password that closes its quotes and adds a reply line, and a negative expiration. The percent
// sign in the third password has to come through unchanged, which it would not if the text were
// used as a printf format.
constexpr const char* kRadiusUsers = R"([
 {"name":"alice","password":"pw","enabled":1,"expiration":19000,"downstream":1000,"upstream":500},
 {"name":"bob","password":"pw2","enabled":1,"upstream":64},
 {"name":"carol","password":"50%off","enabled":1,"downstream":2048},
 {"name":"dave","password":"pw4","enabled":0},
 {"name":"erin","password":"","enabled":1},
 {"name":"DEFAULT","password":"open","enabled":1},
 {"name":"mallory","password":"x\"\n\tReply-Message := \"hi","enabled":1},
 {"name":"trent","password":"pw","enabled":1,"expiration":-1}])";

// Members are built in the order they are declared, so fx has to stay above board, which is
// constructed from it.
struct Radius : ::testing::Test {
	Fixture fx{{{"radius_enabled", "1"},
	            {"radius_port", "1645"},
	            {"radius_clients", kClients},
	            {"radius_users", kRadiusUsers}}};
	FakeBoard board{fx};
	void SetUp() override
	{
		image_tree(board);
		// The expiration is a count of days that ends up as a calendar date. 19000 days after 1
		// January 1970 is midnight UTC on 8 January 2022, which in a zone west of Greenwich is
		// still the 7th. A fixed zone keeps the expected text the same on every machine.
		setenv("TZ", "UTC", 1);
		tzset();
	}
};

std::string tree(const char* rel) { return std::string("/jffs/etc/freeradius/") + rel; }

} // namespace

TEST_F(Radius, TheImageTreeIsCopiedClosedToOthers)
{
	start_freeradius();
	EXPECT_EQ(Fixture::file(tree("radiusd.conf")), "$INCLUDE clients.conf\n");
	// Directories and the script end up as 0700 and plain files as 0600: the owner's execute bit
	// survives from the image, while group and others lose everything.
	EXPECT_EQ(Fixture::file_mode("/jffs/etc"), 0700);
	EXPECT_EQ(Fixture::file_mode(tree("certs")), 0700);
	EXPECT_EQ(Fixture::file_mode(tree("radiusd.conf")), 0600);
	EXPECT_EQ(Fixture::file_mode(tree("certs/bootstrap")), 0700);
	char target[64] = {};
	// readlink does not add a terminating zero. The array starts out zeroed and its last byte is
	// held back, so target is a valid string for the comparison below.
	ASSERT_GT(readlink(tree("mods-enabled/eap").c_str(), target, sizeof target - 1), 0);
	EXPECT_STREQ(target, "../mods-available/eap");
	// Once there, the copy is the user's: a later start does not copy over it.
	board.file("/etc/freeradius/radiusd.conf", "changed\n");
	start_freeradius();
	EXPECT_EQ(Fixture::file(tree("radiusd.conf")), "$INCLUDE clients.conf\n");
}

TEST_F(Radius, OnlyTheAuthenticationListenersTakeThePort)
{
	start_freeradius();
	// Just two lines differ from kSite. The port of the first block becomes 1645 while the one
	// inside its limit stays 0, and in the last block the whole line is written anew, so its
	// spacing and trailing comment are gone. The accounting and commented blocks stay as they
	// were.
	EXPECT_EQ(Fixture::file(tree("sites-available/default")), "server default {\n"
	                                                          "listen {\n"
	                                                          "\ttype = auth\n"
	                                                          "\tipaddr = *\n"
	                                                          "\tport = 1645\n"
	                                                          "\tlimit {\n"
	                                                          "\t\tport = 0\n"
	                                                          "\t}\n"
	                                                          "}\n"
	                                                          "listen {\n"
	                                                          "\tipaddr = *\n"
	                                                          "\tport = 0\n"
	                                                          "\ttype = acct\n"
	                                                          "}\n"
	                                                          "#listen {\n"
	                                                          "#\ttype = auth\n"
	                                                          "#\tport = 0\n"
	                                                          "#}\n"
	                                                          "listen {\n"
	                                                          "\tport = 1645\n"
	                                                          "\ttype=auth\n"
	                                                          "}\n"
	                                                          "}\n");
}

TEST_F(Radius, ClientsAndUsersFiles)
{
	testing::internal::CaptureStderr();
	start_freeradius();
	std::string err = testing::internal::GetCapturedStderr();
	// The image's localhost client is gone, as the file is written anew from the list. Its first
	// line includes clients.manual, which gives entries made by hand a place that the rewrite does
	// not touch.
	EXPECT_EQ(Fixture::file(tree("clients.conf")), "$INCLUDE clients.manual\n"
	                                               "client 192.168.1.50 {\n"
	                                               "\tipaddr = 192.168.1.50\n"
	                                               "\tsecret = s3cret\n"
	                                               "\tshortname = VELMAR-RADIUS\n"
	                                               "}\n"
	                                               "client 10.0.0.0/8 {\n"
	                                               "\tipaddr = 10.0.0.0/8\n"
	                                               "\tsecret = net-secret\n"
	                                               "\tshortname = VELMAR-RADIUS\n"
	                                               "}\n");
	// Speeds are multiplied by 1024 for the WISPr attributes and kept as given for the RP ones:
	// 1000 gives 1024000 and 64 gives 65536. A missing speed drops both of its lines. Each reply
	// line but the last of an entry ends in a comma, so the commas depend on which speeds are set.
	// Fall-Through in the DEFAULT entry lets the search go on to the users below it.
	EXPECT_EQ(Fixture::file(tree("mods-config/files/authorize")),
	          "$INCLUDE users.manual\n"
	          "DEFAULT FreeRADIUS-Proxied-To == 127.0.0.1\n"
	          "\tSession-Timeout := 3600,\n"
	          "\tUser-Name := \"%{User-Name}\",\n"
	          "\tAcct-Interim-Interval := 300,\n"
	          "\tFall-Through = Yes\n"
	          "\n"
	          "alice        Cleartext-Password := \"pw\", Expiration == \"08 Jan 2022\"\n"
	          "\tWISPr-Bandwidth-Max-Down := 1024000,\n"
	          "\tRP-Downstream-Speed-Limit := 1000,\n"
	          "\tWISPr-Bandwidth-Max-Up := 512000,\n"
	          "\tRP-Upstream-Speed-Limit := 500\n"
	          "bob        Cleartext-Password := \"pw2\"\n"
	          "\tWISPr-Bandwidth-Max-Up := 65536,\n"
	          "\tRP-Upstream-Speed-Limit := 64\n"
	          "carol        Cleartext-Password := \"50%off\"\n"
	          "\tWISPr-Bandwidth-Max-Down := 2097152,\n"
	          "\tRP-Downstream-Speed-Limit := 2048\n");
	// The included files have to exist even when nobody has written them, because the server does
	// not start on a missing include. A relative include in authorize is looked up beside that
	// file, hence the users.manual in mods-config/files.
	for (const char* f : {"clients.conf", "mods-config/files/authorize", "clients.manual", "users.manual",
	                      "mods-config/files/users.manual"})
		EXPECT_EQ(Fixture::file_mode(tree(f)), 0600) << f;
	// Entries are counted from 1 and the disabled ones count too: the client without an address is
	// the fourth object in its list and is reported as entry 4.
	for (const char* told : {"radius_clients: entry 4 left out", "radius_clients: entry 5 left out",
	                         "radius_users: entry 5 left out", "radius_users: entry 6 left out",
	                         "radius_users: entry 7 left out"})
		EXPECT_THAT(err, HasSubstr(told));
}

TEST_F(Radius, AListThatIsNotJsonLeavesItsFileAsItIs)
{
	// One list is cut off in the middle and the other was never JSON. Both files keep the image's
	// text, without even the include line, so a damaged setting does not wipe out the clients or
	// users.
	nvram_set("radius_clients", "{\"ip\":");
	nvram_set("radius_users", "not json");
	testing::internal::CaptureStderr();
	start_freeradius();
	EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("radius_users is not a JSON array"));
	EXPECT_EQ(Fixture::file(tree("clients.conf")), "client localhost {\n\tsecret = testing123\n}\n");
	EXPECT_EQ(Fixture::file(tree("mods-config/files/authorize")), "sample\n");
}

TEST_F(Radius, ThePassphraseIsThisRoutersOwn)
{
	start_freeradius();
	std::string pass = nvram_safe_get("radius_passphrase");
	// MatchesRegex has to match the whole string, so this fixes the length at 16 as well as the
	// characters. Letters and digits alone need no quoting in the EAP file, the templates or a
	// shell.
	EXPECT_THAT(pass, MatchesRegex("[A-Za-z0-9]{16}"));
	EXPECT_THAT(nvram_safe_get("radius_email"), MatchesRegex("admin@radius-[0-9a-f]{12}\\.invalid"));
	EXPECT_EQ(nvram_safe_get("radius_country"), "DE");
	EXPECT_EQ(Fixture::file(tree("mods-available/eap")), "eap {\n"
	                                                     "\ttls-config tls-common {\n"
	                                                     "\t\t# private_key_password = example\n"
	                                                     "\t\tprivate_key_password = " +
	                                                             pass + "\n\t}\n}\n");
	// The templates are made this router's before the certificates are: subject, validity and
	// passphrase in the certificates' own sections, the authority's policy as it was.
	EXPECT_EQ(Fixture::file(tree("certs/server.cnf")),
	          "[ CA_default ]\ndefault_days\t\t= 365\npolicy\t\t\t= policy_match\n\n"
	          "[ policy_match ]\ncountryName\t\t= match\ncommonName\t\t= supplied\n\n"
	          "[ req ]\ndistinguished_name\t= server\ninput_password\t\t= " +
	                  pass + "\noutput_password\t\t= " + pass +
	                  "\n\n[server]\ncountryName\t\t= \"DE\"\nstateOrProvinceName\t\t= \"Saxony\"\n"
	                  "localityName\t\t= \"none\"\norganizationName\t\t= \"VELMAR\"\n"
	                  "emailAddress\t\t= \"" +
	                  nvram_safe_get("radius_email") +
	                  "\"\ncommonName\t\t= \"VELMAR FreeRadius Certificate\"\n");
	EXPECT_THAT(Fixture::file(tree("certs/ca.cnf")),
	            HasSubstr("[certificate_authority]\ncountryName\t\t= \"DE\""));
	// The sample client keeps its own name, takes the authority's country and the passphrase.
	std::string client = Fixture::file(tree("certs/client.cnf"));
	// The policy asks for a matching country, so the authority would refuse to sign a client
	// certificate that still said FR.
	EXPECT_THAT(client, HasSubstr("countryName\t\t= \"DE\""));
	EXPECT_THAT(client, HasSubstr("commonName\t\t= \"user@example.org\""));
	EXPECT_THAT(client, Not(HasSubstr("whatever")));
	EXPECT_EQ(Fixture::file_mode(tree("certs/server.cnf")), 0600);
	// ElementsAre allows no other command and no other order, so the certificates are made before
	// the server that loads them is launched. The && keeps bootstrap from running in some other
	// directory if the cd fails. This check has to come before the second start below, which may
	// record more.
	EXPECT_THAT(fx.recorded(), ElementsAre("sh -c 'cd /jffs/etc/freeradius/certs && ./bootstrap'",
	                                       "radiusd -d /jffs/etc/freeradius"));
	EXPECT_EQ(nvram_safe_get("cert_running"), "0");

	// A second start keeps the passphrase; another router (another store) gets another one.
	start_freeradius();
	EXPECT_EQ(nvram_safe_get("radius_passphrase"), pass);
	Fixture other;
	start_freeradius();
	EXPECT_NE(nvram_safe_get("radius_passphrase"), pass);
}

TEST_F(Radius, AValueThatWouldBreakATemplateLine)
{
	// The first value would open a section of its own in the template, and OpenSSL would expand
	// the second to an environment variable. Each of the two lines keeps the image's text, down to
	// its single tab, while the country beside them is still replaced, so one bad value does not
	// stop the others.
	nvram_set("radius_state", "Saxony\n[ policy_match ]");
	nvram_set("radius_organisation", "$ENV::HOME");
	// Called without start_freeradius before it, and the template is still found under /jffs, so
	// this call also sees to the copy.
	start_gen_radius_cert();
	std::string server = Fixture::file(tree("certs/server.cnf"));
	EXPECT_THAT(server, HasSubstr("stateOrProvinceName\t= Radius\n"));
	EXPECT_THAT(server, HasSubstr("organizationName\t= Example Inc.\n"));
	EXPECT_THAT(server, HasSubstr("countryName\t\t= \"DE\"\n"));
}

// A passphrase that is not one plain word would reach the templates' shell and make lines: no
// template is rewritten and no certificate is made.
TEST_F(Radius, APassphraseThatIsNotOneWordMakesNoCertificate)
{
	// A passphrase that is already set is checked and refused, not replaced by a generated one.
	// The blank splits it into two words and the semicolon would end a shell command.
	nvram_set("radius_passphrase", "a b;reboot");
	testing::internal::CaptureStderr();
	EXPECT_EQ(start_gen_radius_cert(), -1);
	EXPECT_THAT(testing::internal::GetCapturedStderr(),
	            HasSubstr("radius_passphrase is not one plain word"));
	// The tree has been copied by now, but its template still holds the image's passphrase, so the
	// refusal comes before the first rewrite of this file.
	EXPECT_THAT(Fixture::file(tree("certs/server.cnf")), HasSubstr("input_password\t\t= whatever"));
	EXPECT_THAT(fx.recorded(), Not(Contains(HasSubstr("bootstrap"))));
}

TEST_F(Radius, DisabledStartsNothing)
{
	nvram_set("radius_enabled", "0");
	start_freeradius();
	// Not even the copy is made while the service is off, so the flash is left untouched.
	EXPECT_FALSE(Fixture::exists(tree("radiusd.conf")));
	EXPECT_THAT(fx.recorded(), Not(Contains(HasSubstr("radiusd -d"))));
	// Stopping succeeds although no certificate run was begun.
	EXPECT_EQ(stop_gen_radius_cert(), 0);
}
