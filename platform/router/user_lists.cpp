// platform/router/user_lists.cpp: the JSON lists of file-server users and shares and of RADIUS
// clients and users, read with nlohmann::json (no exceptions: a parse failure is a discarded
// value) and checked entry by entry.
#include "platform/router/user_lists.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/net/net.h"
#include "platform/store/nvram.h"
#include "platform/system/log.h"
#include "platform/system/text.h"

namespace {

using json = nlohmann::json;

// Settings are small; anything larger than this is not a list the web interface wrote.
constexpr size_t kMaxListText = 1 << 20;

// One entry left out: logged and told on standard error.
void left_out(std::string_view key, size_t index, const char* why)
{
	kr_logerror("%.*s: entry %zu left out: %s\n", static_cast<int>(key.size()), key.data(), index, why);
	fprintf(stderr, "%.*s: entry %zu left out: %s\n", static_cast<int>(key.size()), key.data(), index,
	        why);
}

// The array in the setting: an empty one when it is unset or blank, none when it is not an
// array (or not JSON).
std::optional<json> read_array(std::string_view key)
{
	std::string text = nvram_safe_get(key);
	if (text.find_first_not_of(" \t\r\n") == std::string::npos)
		return json::array();
	json j = text.size() > kMaxListText ? json(json::value_t::discarded)
	                                    : json::parse(text, nullptr, false);
	if (j.is_discarded() || !j.is_array()) {
		kr_logerror("%.*s is not a JSON array, the list is not read\n", static_cast<int>(key.size()),
		            key.data());
		fprintf(stderr, "%.*s is not a JSON array, the list is not read\n",
		        static_cast<int>(key.size()), key.data());
		return std::nullopt;
	}
	return j;
}

// Field readers: false when the field is there with the wrong type. A missing field leaves
// the default.
bool text_field(const json& e, const char* name, std::string* out)
{
	auto it = e.find(name);
	if (it == e.end() || it->is_null())
		return true;
	if (!it->is_string())
		return false;
	*out = it->get_ref<const std::string&>();
	return true;
}

bool flag_field(const json& e, const char* name, bool* out)
{
	auto it = e.find(name);
	if (it == e.end() || it->is_null())
		return true;
	if (it->is_boolean()) {
		*out = it->get<bool>();
		return true;
	}
	if (!it->is_number_integer())
		return false;
	auto v = it->get<long long>();
	if (v != 0 && v != 1)
		return false;
	*out = v == 1;
	return true;
}

bool number_field(const json& e, const char* name, long max, long* out)
{
	auto it = e.find(name);
	if (it == e.end() || it->is_null())
		return true;
	if (!it->is_number_integer())
		return false;
	auto v = it->get<long long>();
	if (v < 0 || v > max)
		return false;
	*out = static_cast<long>(v);
	return true;
}

// No control character (a line break would start a new line or directive in the file, a NUL
// would cut the value short).
bool one_line(std::string_view s)
{
	for (char c : s)
		if (is_control(c))
			return false;
	return true;
}

bool has_any(std::string_view s, std::string_view chars)
{
	return s.find_first_of(chars) != std::string_view::npos;
}

// A path for smb.conf and proftpd.conf, where it stands in double quotes.
bool quotable_path(std::string_view s) { return one_line(s) && !has_any(s, "\""); }

// One word of a RADIUS configuration file: printable, no blank, nothing that quotes, comments,
// expands or opens a section there.
bool config_word(std::string_view s)
{
	if (s.empty() || s.size() > 128)
		return false;
	for (char c : s)
		if (!isgraph(static_cast<unsigned char>(c)) || has_any(std::string_view(&c, 1), "\"'\\#{}$"))
			return false;
	return true;
}

// An IPv4 address, or a network as address/prefix.
bool client_address(std::string_view s)
{
	size_t slash = s.find('/');
	if (slash == std::string_view::npos)
		return is_dotted_quad(s);
	std::string_view prefix = s.substr(slash + 1);
	if (prefix.empty() || prefix.size() > 2 || !std::all_of(prefix.begin(), prefix.end(), [](char c) {
		    return isdigit(static_cast<unsigned char>(c));
	    }))
		return false;
	int bits = prefix.size() == 1 ? prefix[0] - '0' : (prefix[0] - '0') * 10 + (prefix[1] - '0');
	return is_dotted_quad(s.substr(0, slash)) && bits <= 32;
}

bool equals_nocase(std::string_view a, std::string_view b)
{
	return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
	                                          [](char x, char y) { return tolower(x) == tolower(y); });
}

// The readers of one entry: nullptr when it is taken, else why it is left out.
const char* read_user(const json& e, share_user* u)
{
	bool smb = false, ftp = false;
	if (!e.is_object() || !text_field(e, "name", &u->name) || !text_field(e, "password", &u->password) ||
	    !flag_field(e, "smb", &smb) || !flag_field(e, "ftp", &ftp))
		return "not an entry of the form {name, password, smb, ftp}";
	if (!u->name.empty() && !is_account_name(u->name))
		return "the name is not a valid user name";
	if (!one_line(u->password))
		return "the password holds a control character";
	u->flags = (smb ? kShareUserSmb : 0) | (ftp ? kShareUserFtp : 0);
	return nullptr;
}

const char* read_share(std::string_view key, size_t index, const json& e, share_entry* s)
{
	if (!e.is_object() || !text_field(e, "mountpoint", &s->mountpoint) ||
	    !text_field(e, "subdir", &s->subdir) || !text_field(e, "label", &s->label) ||
	    !text_field(e, "access", &s->access) || !flag_field(e, "public", &s->is_public))
		return "not an entry of the form {mountpoint, subdir, label, access, public, users}";
	if (s->access != "ro" && s->access != "rw")
		return "access is neither \"ro\" nor \"rw\"";
	if (s->mountpoint.empty() || s->mountpoint[0] != '/' || !quotable_path(s->mountpoint) ||
	    !quotable_path(s->subdir))
		return "the mount point or sub-directory is not a usable path";
	if (!s->label.empty() && !is_share_label(s->label))
		return "the label is not a valid share name";
	auto it = e.find("users");
	if (it == e.end() || it->is_null())
		return nullptr;
	if (!it->is_array())
		return "users is not a list of names";
	for (const auto& n : *it) {
		// A bad name only narrows who may use the share: the share stays without it.
		if (n.is_string() && is_account_name(n.get_ref<const std::string&>()))
			s->users.push_back(n.get<std::string>());
		else
			left_out(key, index, "a user of the share is not a valid user name, left out of it");
	}
	return nullptr;
}

const char* read_client(const json& e, radius_client* c)
{
	if (!e.is_object() || !text_field(e, "ip", &c->ip) || !text_field(e, "secret", &c->secret) ||
	    !flag_field(e, "enabled", &c->enabled))
		return "not an entry of the form {ip, secret, enabled}";
	if (!c->ip.empty() && !client_address(c->ip))
		return "ip is not an IPv4 address or network";
	if (!config_word(c->secret))
		return "the secret is empty or not one word of printable characters without quotes";
	return nullptr;
}

// The users file holds the password in double quotes.
constexpr long kMaxDays = 2932896; // 31 December 9999
constexpr long kMaxKbit = 4194303; // the attributes carry bit/s in 32 bits

const char* read_radius_user(const json& e, radius_user* u)
{
	if (!e.is_object() || !text_field(e, "name", &u->name) || !text_field(e, "password", &u->password) ||
	    !flag_field(e, "enabled", &u->enabled) ||
	    !number_field(e, "expiration", kMaxDays, &u->expiration) ||
	    !number_field(e, "downstream", kMaxKbit, &u->downstream) ||
	    !number_field(e, "upstream", kMaxKbit, &u->upstream))
		return "not an entry of the form {name, password, enabled, expiration, downstream, upstream}";
	if (!u->name.empty() && !is_radius_user_name(u->name))
		return "the name is not a valid RADIUS user name";
	if (!one_line(u->password) || has_any(u->password, "\"\\"))
		return "the password holds a control character, a double quote or a backslash";
	return nullptr;
}

template <class Entry, class Read>
std::optional<std::vector<Entry>> read_list(std::string_view key, Read read)
{
	auto array = read_array(key);
	if (!array)
		return std::nullopt;
	std::vector<Entry> list;
	size_t index = 0;
	for (const auto& e : *array) {
		Entry entry;
		if (const char* why = read(index, e, &entry))
			left_out(key, index, why);
		else
			list.push_back(std::move(entry));
		index++;
	}
	return list;
}

} // namespace

bool is_account_name(std::string_view s)
{
	if (s.empty() || s.size() > 32 || s[0] == '.' || s[0] == '-')
		return false;
	for (char c : s)
		if (!isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-')
			return false;
	return true;
}

bool is_share_label(std::string_view s)
{
	if (s.empty() || s.size() > 64 || s == "." || s == ".." || !one_line(s) || has_any(s, "/\\\"[]"))
		return false;
	for (std::string_view reserved : {"global", "homes", "printers"})
		if (equals_nocase(s, reserved))
			return false;
	return true;
}

bool is_radius_user_name(std::string_view s)
{
	if (s.empty() || s.size() > 64 || s[0] == '-' || s == "DEFAULT")
		return false;
	for (char c : s)
		if (!isalnum(static_cast<unsigned char>(c)) && !has_any(std::string_view(&c, 1), "._@+-"))
			return false;
	return true;
}

std::string share_path(const share_entry& s)
{
	size_t skip = s.subdir.find_first_not_of('/');
	if (skip == std::string::npos)
		return s.mountpoint;
	return s.mountpoint + "/" + s.subdir.substr(skip);
}

std::vector<std::string> share_users_with(const share_entry& s, const std::vector<share_user>& users,
                                          int flag)
{
	std::vector<std::string> names;
	for (const auto& n : s.users)
		for (const auto& u : users)
			if (u.name == n && !u.name.empty() && (u.flags & flag)) {
				names.push_back(n);
				break;
			}
	return names;
}

std::vector<share_user> getsamba3users()
{
	auto list = read_list<share_user>(
	        "samba3_users", [](size_t, const json& e, share_user* u) { return read_user(e, u); });
	return list.value_or(std::vector<share_user>{});
}

std::vector<share_entry> getsamba3shares()
{
	auto list = read_list<share_entry>("samba3_shares", [](size_t i, const json& e, share_entry* s) {
		return read_share("samba3_shares", i, e, s);
	});
	return list.value_or(std::vector<share_entry>{});
}

std::optional<std::vector<radius_client>> loadradiusclientdb()
{
	return read_list<radius_client>(
	        "radius_clients", [](size_t, const json& e, radius_client* c) { return read_client(e, c); });
}

std::optional<std::vector<radius_user>> loadradiusdb()
{
	return read_list<radius_user>(
	        "radius_users", [](size_t, const json& e, radius_user* u) { return read_radius_user(e, u); });
}
