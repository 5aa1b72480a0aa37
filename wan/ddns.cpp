// wan/ddns.cpp: dynamic DNS: the update client's option file and launch, and the routine it runs
// after each successful update, which keeps its caches and a snapshot of the provider settings.
//
// The client splits its option file on blanks: a user, host, URL or server name holding white
// space would add options of its own, and so would a password; such a value is refused (logged)
// and the client is not started. The file holds the password: 0600 from its first byte.
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/core.h"
#include "platform/store/nvram.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/system/text.h"
#include "wan/wan.h"

namespace {

constexpr const char* kDir = "/tmp/ddns";
constexpr const char* kConf = "/tmp/ddns/inadyn.conf";
constexpr const char* kIpCache = "/tmp/ddns/inadyn_ip.cache";
constexpr const char* kTimeCache = "/tmp/ddns/inadyn_time.cache";
constexpr const char* kLog = "/tmp/ddns/ddns.log";
constexpr int kCacheLineMax = 79;

struct Provider {
	const char* id;
	const char* user;
	const char* passwd;
	const char* host;
	const char* type;
	const char* wildcard;
};

// By ddns_enable, from 1. The identifiers are the update client's own names of the services.
constexpr Provider kProviders[] = {
        {"dyndns@dyndns.org", "ddns_username", "ddns_passwd", "ddns_hostname", "ddns_dyndnstype",
         "ddns_wildcard"},
        {"default@freedns.afraid.org", "ddns_username_2", "ddns_passwd_2", "ddns_hostname_2", "", ""},
        {"default@zoneedit.com", "ddns_username_3", "ddns_passwd_3", "ddns_hostname_3", "", ""},
        {"default@no-ip.com", "ddns_username_4", "ddns_passwd_4", "ddns_hostname_4", "", ""},
        {"custom@http_svr_basic_auth", "ddns_username_5", "ddns_passwd_5", "ddns_hostname_5", "", ""},
        {"dyndns@3322.org", "ddns_username_6", "ddns_passwd_6", "ddns_hostname_6", "ddns_dyndnstype_6",
         "ddns_wildcard_6"},
        {"default@easydns.com", "ddns_username_7", "ddns_passwd_7", "ddns_hostname_7", "", "ddns_wildcard_7"},
        {"default@tzo.com", "ddns_username_8", "ddns_passwd_8", "ddns_hostname_8", "", ""},
        {"default@dynsip.org", "ddns_username_9", "ddns_passwd_9", "ddns_hostname_9", "", ""},
        {"default@dtdns.com", "ddns_username_10", "ddns_passwd_10", "ddns_username_10", "", ""},
        {"default@duiadns.net", "ddns_username_11", "ddns_passwd_11", "ddns_hostname_11", "", ""},
};
constexpr int kProviderCount = sizeof kProviders / sizeof kProviders[0];

// The values of the selected row, as the option file and the snapshot take them.
struct Selection {
	int row = 0; // ddns_enable, 1..11; 0 when none
	std::string id, user, passwd, host, type, wildcard, url, conf;
};

std::string get(const char* key) { return key && *key ? nvram_safe_get(key) : ""; }

const char* dyndns_id(const std::string& type)
{
	if (type == "2")
		return "statdns@dyndns.org";
	if (type == "3")
		return "custom@dyndns.org";
	return "dyndns@dyndns.org";
}

Selection g_selection;

bool has_blank(std::string_view s) { return s.find_first_of(" \t\r\n\v\f") != std::string_view::npos; }

// Every value the client reads as one word of its option file; the password is never logged.
bool values_are_words(const Selection& s)
{
	struct Field {
		const char* name;
		const std::string& value;
	};
	const Field fields[] = {
	        {"user name", s.user},
	        {"password", s.passwd},
	        {"host name", s.host},
	        {"URL", s.url},
	        {"server name", s.row == 5 ? nvram_safe_get("ddns_custom_5") : std::string()}};
	for (const auto& f : fields)
		if (has_blank(f.value)) {
			kr_loginfo("ddns", "the %s holds white space, dynamic DNS not started\n", f.name);
			fprintf(stderr, "ddns: the %s holds white space, dynamic DNS not started\n", f.name);
			return false;
		}
	return true;
}

struct Snapshot {
	const char* buf;
	std::string value;
};

std::vector<Snapshot> snapshot(const Selection& s)
{
	return {{"ddns_enable_buf", nvram_safe_get("ddns_enable")},
	        {"ddns_username_buf", s.user},
	        {"ddns_passwd_buf", s.passwd},
	        {"ddns_hostname_buf", s.host},
	        {"ddns_dyndnstype_buf", s.type},
	        {"ddns_wildcard_buf", s.wildcard},
	        {"ddns_url_buf", s.url},
	        {"ddns_conf_buf", s.conf},
	        {"ddns_custom_5_buf", nvram_safe_get("ddns_custom_5")}};
}

void remove_caches()
{
	unlink(kLog);
	unlink(kIpCache);
	unlink(kTimeCache);
}

std::string option_line(const Selection& s)
{
	std::string o = "--background";
	o += " --dyndns_system " + s.id;
	o += " -a " + s.host;
	if ((s.row == 1 || s.row == 6 || s.row == 7) && s.wildcard == "1")
		o += " --wildcard";
	o += strprintf(" --update_period_sec %s", s.row == 7 ? "900" : "600");
	o += strprintf(" --forced_update_period %d", nvram_geti("ddns_force") * 86400);
	o += strprintf(" --log_file %s --cache_dir %s --exec %s", kLog, kDir, "ddns_success");
	if (s.row == 5) {
		o += " --dyndns_server_name " + nvram_safe_get("ddns_custom_5");
		if (!s.url.empty())
			o += " --dyndns_server_url " + s.url;
		if (!s.conf.empty())
			o += " " + s.conf; // the administrator's own further options
	}
	o += " -p " + s.passwd + "\n";
	return o;
}

// The first line of a cache file, line end kept, at most 79 characters.
std::optional<std::string> cache_line(const char* path)
{
	auto text = read_file(path);
	if (!text)
		return std::nullopt;
	size_t end = text->find('\n');
	std::string line = text->substr(0, end == std::string::npos ? end : end + 1);
	return line.substr(0, kCacheLineMax);
}

} // namespace

int select_ddns_provider()
{
	g_selection = Selection{};
	int row = nvram_geti("ddns_enable");
	if (row < 1 || row > kProviderCount)
		return -1;
	const Provider& p = kProviders[row - 1];
	Selection& s = g_selection;
	s.row = row;
	s.user = get(p.user);
	s.passwd = get(p.passwd);
	s.host = get(p.host);
	s.type = get(p.type);
	s.wildcard = get(p.wildcard);
	s.id = row == 1 ? dyndns_id(s.type) : p.id;
	if (row == 5) {
		s.url = nvram_safe_get("ddns_url");
		s.conf = nvram_safe_get("ddns_conf");
	}
	return 0;
}

int start_ddns()
{
	if (select_ddns_provider() != 0)
		return 0;
	const Selection& s = g_selection;
	if (s.user.empty() || s.passwd.empty() || s.host.empty())
		return 0;
	if (!values_are_words(s))
		return -1;
	if (ensure_dir(kDir, 0744) != 0)
		return -1;
	bool changed = false;
	for (const auto& snap : snapshot(s))
		changed |= nvram_safe_get(snap.buf) != snap.value;
	if (changed) {
		nvram_unset("ddns_cache");
		nvram_unset("ddns_time");
		remove_caches();
	}
	if (write_file_mode(kConf, option_line(s), 0600) != 0) {
		perror(kConf);
		return -1;
	}
	if (!nvram_empty("ddns_cache") && !nvram_empty("ddns_time")) {
		nvram2file("ddns_cache", kIpCache);
		nvram2file("ddns_time", kTimeCache);
	}
	kr_logstart("ddns", eval_va("inadyn", "-u", s.user, "--input_file", kConf));
	return 0;
}

int stop_ddns()
{
	stop_daemon("inadyn", "dynamic dns daemon", false);
	remove_caches();
	return 0;
}

int main_ddns_success(int, char**)
{
	select_ddns_provider();
	if (auto ip = cache_line(kIpCache))
		nvram_set("ddns_cache", *ip);
	if (auto t = cache_line(kTimeCache))
		nvram_set("ddns_time", *t);
	for (const auto& snap : snapshot(g_selection))
		nvram_set(snap.buf, snap.value);
	nvram_async_commit();
	return 0;
}
