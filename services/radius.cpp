// services/radius.cpp: the RADIUS server radiusd, run from a copy of the image's configuration
// tree on the flash file system: the authentication port, the EAP key passphrase, the clients
// and users files from the RADIUS lists, and the certificates made from the templates.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "core/core.h"
#include "platform/router/board.h"
#include "platform/router/certs.h"
#include "platform/router/user_lists.h"
#include "platform/store/nvram.h"
#include "platform/system/crypt.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/symlink.h"
#include "platform/system/log.h"
#include "platform/system/proc.h"
#include "platform/system/text.h"
#include "services/services.h"

namespace {

constexpr const char* kTag = "radiusd";
// The image's tree (below SERVICE_HWROOT when set) and the copy the server runs from.
constexpr const char* kImageTree = "/etc/freeradius";
constexpr const char* kTree = "/jffs/etc/freeradius";
constexpr unsigned long long kMinFree = 8388608;
constexpr const char* kAlnum = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

struct Default {
	const char* key;
	const char* value;
};

constexpr Default kDefaults[] = {
        {"radius_enabled", "0"},           {"radius_port", "1812"},
        {"radius_country", "DE"},          {"radius_state", "Saxony"},
        {"radius_locality", "none"},       {"radius_expiration", "365"},
        {"radius_organisation", "VELMAR"}, {"radius_common", "VELMAR FreeRadius Certificate"},
};

std::string tree_path(const char* rel) { return std::string(kTree) + "/" + rel; }
std::string image_path(const char* rel) { return hw_path(std::string(kImageTree) + "/" + rel); }

void tell(const char* fmt, const char* what)
{
	kr_loginfo(kTag, fmt, what);
	fprintf(stderr, fmt, what);
}

// The passphrase of the certificate keys and the contact address of the certificates are this
// router's own: made once, when there is none yet.
void store_defaults()
{
	for (const auto& d : kDefaults)
		nvram_default_get(d.key, d.value);
	if (nvram_empty("radius_passphrase"))
		nvram_set("radius_passphrase", random_bytes_text(16, kAlnum));
	if (nvram_empty("radius_email"))
		nvram_set("radius_email",
		          "admin@radius-" + random_bytes_text(12, "0123456789abcdef") + ".invalid");
}

// A copy of the image's tree, closed to others: directories 0700, files 0600 (0700 when
// executable), links as links.
void copy_tree(const std::string& from, const std::string& to, int depth = 0)
{
	DIR* d = opendir(from.c_str());
	if (!d || depth > 16) {
		if (d)
			closedir(d);
		return;
	}
	while (struct dirent* e = readdir(d)) {
		std::string name = e->d_name;
		if (name == "." || name == "..")
			continue;
		std::string src = from + "/" + name, dst = to + "/" + name;
		struct stat st;
		if (lstat(src.c_str(), &st) != 0)
			continue;
		if (S_ISDIR(st.st_mode)) {
			if (ensure_dir(dst.c_str(), 0700) == 0)
				copy_tree(src, dst, depth + 1);
		} else if (S_ISLNK(st.st_mode)) {
			std::vector<char> target(PATH_MAX);
			ssize_t n = readlink(src.c_str(), target.data(), target.size() - 1);
			if (n > 0)
				ensure_symlink(dst.c_str(), std::string(target.data(), n).c_str());
		} else if (S_ISREG(st.st_mode)) {
			auto text = read_file(src.c_str());
			if (!text ||
			    write_file_mode(dst.c_str(), *text, (st.st_mode & 0100) ? 0700 : 0600) != 0)
				perror(dst.c_str());
		}
	}
	closedir(d);
}

void prepare_tree()
{
	if (f_exists(tree_path("radiusd.conf").c_str()))
		return;
	ensure_dir("/jffs/etc", 0700);
	ensure_dir(kTree, 0700);
	copy_tree(hw_path(kImageTree), kTree);
}

std::string join_lines(const std::vector<std::string>& lines)
{
	std::string text;
	for (const auto& l : lines)
		text += l + "\n";
	return text;
}

// The line without its comment and surrounding blanks.
std::string code_of(const std::string& line)
{
	std::string code = line.substr(0, line.find('#'));
	size_t a = code.find_first_not_of(" \t");
	if (a == std::string::npos)
		return "";
	return code.substr(a, code.find_last_not_of(" \t\r") - a + 1);
}

// "key = value" with any blanks around the '=' made single.
std::string normalized(const std::string& code)
{
	size_t eq = code.find('=');
	if (eq == std::string::npos)
		return code;
	std::string k = code.substr(0, eq), v = code.substr(eq + 1);
	k.erase(k.find_last_not_of(" \t") + 1);
	v.erase(0, v.find_first_not_of(" \t"));
	return k + " = " + v;
}

int brace_change(const std::string& code)
{
	int n = 0;
	for (char c : code)
		n += c == '{' ? 1 : c == '}' ? -1 : 0;
	return n;
}

// "port = 0" becomes the RADIUS port only in the listen sections of type auth: the accounting
// listeners keep their own port (moved onto the authentication port, they could not bind).
std::string patch_auth_ports(const std::string& text, const std::string& port)
{
	auto lines = split_lines(text);
	for (size_t i = 0; i < lines.size(); i++) {
		std::string code = code_of(lines[i]);
		if (code.rfind("listen", 0) != 0 || code.find('{') == std::string::npos)
			continue;
		// One listen section: its lines at its own level, up to the brace that closes it.
		std::vector<size_t> own;
		bool auth = false;
		for (int depth = brace_change(code); depth > 0 && ++i < lines.size();) {
			std::string c = code_of(lines[i]);
			if (depth == 1) {
				own.push_back(i);
				auth = auth || normalized(c) == "type = auth";
			}
			depth += brace_change(c);
		}
		for (size_t k : own)
			if (auth && normalized(code_of(lines[k])) == "port = 0")
				lines[k] = lines[k].substr(0, lines[k].find("port")) + "port = " + port;
	}
	return join_lines(lines);
}

// The private-key password line of the EAP module gives this router's passphrase.
std::string patch_eap_passphrase(const std::string& text, const std::string& pass)
{
	auto lines = split_lines(text);
	for (auto& l : lines) {
		std::string n = normalized(code_of(l));
		if (n.rfind("private_key_password = ", 0) == 0)
			l = l.substr(0, l.find("private_key_password")) + "private_key_password = " + pass;
	}
	return join_lines(lines);
}

bool port_number(const std::string& s)
{
	return !s.empty() && s.size() <= 5 && s.find_first_not_of("0123456789") == std::string::npos &&
	       std::stoi(s) >= 1 && std::stoi(s) <= 65535;
}

void write_tree_file(const char* rel, const std::string& text)
{
	if (write_file_mode(tree_path(rel).c_str(), text, 0600) != 0)
		perror(tree_path(rel).c_str());
}

void write_server_site()
{
	auto text = read_file(image_path("sites-available/default").c_str());
	if (!text)
		return tell("%s is missing, the server's site is left as it is\n", "sites-available/default");
	std::string port = nvram_safe_get("radius_port");
	if (!port_number(port)) {
		tell("%s is not a port number, the sample's ports stay\n", "radius_port");
		return write_tree_file("sites-available/default", *text);
	}
	write_tree_file("sites-available/default", patch_auth_ports(*text, port));
}

void write_eap_module()
{
	auto text = read_file(image_path("mods-available/eap").c_str());
	if (!text)
		return tell("%s is missing, the EAP module is left as it is\n", "mods-available/eap");
	std::string pass = nvram_safe_get("radius_passphrase");
	if (!is_plain_word(pass))
		return tell("%s is not one plain word, the EAP module is left as it is\n",
		            "radius_passphrase");
	write_tree_file("mods-available/eap", patch_eap_passphrase(*text, pass));
}

// An empty file the main files include, when there is none.
void ensure_manual(const char* rel)
{
	std::string path = tree_path(rel);
	if (!f_exists(path.c_str()))
		create_new_file(path.c_str(), "", 0600);
}

void write_clients()
{
	auto clients = loadradiusclientdb();
	if (clients) {
		std::string text = "$INCLUDE clients.manual\n";
		for (const auto& c : *clients)
			if (c.enabled && !c.ip.empty())
				text += strprintf("client %s {\n\tipaddr = %s\n\tsecret = %s\n\tshortname = "
				                  "VELMAR-RADIUS\n}\n",
				                  c.ip.c_str(), c.ip.c_str(), c.secret.c_str());
		write_tree_file("clients.conf", text);
	}
	ensure_manual("clients.manual");
}

// "08 Jan 2022": the day's local date.
std::string expiry_date(long days)
{
	time_t t = static_cast<time_t>(days) * 86400;
	struct tm tm;
	char buf[32];
	if (!localtime_r(&t, &tm) || strftime(buf, sizeof buf, "%d %b %Y", &tm) == 0)
		return "";
	return buf;
}

std::string user_entry(const radius_user& u)
{
	std::string text =
	        strprintf("%s        Cleartext-Password := \"%s\"", u.name.c_str(), u.password.c_str());
	if (u.expiration)
		text += strprintf(", Expiration == \"%s\"", expiry_date(u.expiration).c_str());
	if (u.downstream || u.upstream)
		text += "\n\t";
	if (u.downstream)
		text += strprintf("WISPr-Bandwidth-Max-Down := %ld,\n\tRP-Downstream-Speed-Limit := %ld",
		                  u.downstream * 1024, u.downstream);
	if (u.upstream)
		text += strprintf("%sWISPr-Bandwidth-Max-Up := %ld,\n\tRP-Upstream-Speed-Limit := %ld",
		                  u.downstream ? ",\n\t" : "", u.upstream * 1024, u.upstream);
	return text + "\n";
}

void write_users()
{
	auto users = loadradiusdb();
	if (users) {
		std::string text = "$INCLUDE users.manual\n"
		                   "DEFAULT FreeRADIUS-Proxied-To == 127.0.0.1\n"
		                   "\tSession-Timeout := 3600,\n"
		                   "\tUser-Name := \"%{User-Name}\",\n"
		                   "\tAcct-Interim-Interval := 300,\n"
		                   "\tFall-Through = Yes\n"
		                   "\n";
		for (const auto& u : *users)
			if (u.enabled && !u.name.empty() && !u.password.empty())
				text += user_entry(u);
		ensure_dir(tree_path("mods-config/files").c_str(), 0700);
		write_tree_file("mods-config/files/authorize", text);
	}
	ensure_manual("users.manual");
	ensure_manual("mods-config/files/users.manual");
}

} // namespace

int start_freeradius()
{
	store_defaults();
	if (!nvram_matchi("radius_enabled", 1))
		return stop_freeradius();
	if (!jffs_mounted() && freediskSpace("/jffs") < kMinFree)
		return 0;
	prepare_tree();
	write_server_site();
	write_eap_module();
	if (!f_exists(tree_path("certs/server.pem").c_str()))
		start_gen_radius_cert();
	write_clients();
	write_users();
	if (pidof("radiusd") > 0)
		reload_daemon("radiusd");
	else
		launch_daemon_va("radiusd", "-d", kTree);
	return 0;
}

int stop_freeradius()
{
	stop_daemon("radiusd", "daemon");
	return 0;
}

int start_gen_radius_cert()
{
	if (nvram_matchi("cert_running", 1) && pidof("openssl") > 0)
		return 0;
	store_defaults();
	prepare_tree();
	std::string common = nvram_safe_get("radius_common");
	std::string pass = nvram_safe_get("radius_passphrase");
	std::string certs = tree_path("certs");
	bool ok = gen_cert((certs + "/server.cnf").c_str(), kCertServer, common, pass) == 0;
	ok = gen_cert((certs + "/ca.cnf").c_str(), kCertCa, common, pass) == 0 && ok;
	// The set's other templates carry the sample passphrase and subject too.
	for (const char* other : {"/client.cnf", "/inner-server.cnf"})
		if (f_exists((certs + other).c_str()))
			gen_cert_member((certs + other).c_str(), pass);
	if (!ok) {
		tell("%s: no certificates are made from the sample templates\n", "gen_radius_cert");
		return -1;
	}
	nvram_seti("cert_running", 1);
	kr_system("cd /jffs/etc/freeradius/certs && ./bootstrap");
	write_eap_module();
	nvram_seti("cert_running", 0);
	return 0;
}

int stop_gen_radius_cert() { return 0; }
