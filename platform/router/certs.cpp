// platform/router/certs.cpp: the RADIUS server's certificate templates rewritten with the
// router's own subject, validity and passphrase.
#include "platform/router/certs.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/store/nvram.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/system/text.h"

namespace {

struct SubjectField {
	const char* key;     // the template's key
	const char* setting; // where its value comes from; null for the common name
	bool policy;         // one the authority's policy makes every certificate match
};

constexpr SubjectField kSubject[] = {
        {"countryName", "radius_country", true},   {"stateOrProvinceName", "radius_state", true},
        {"localityName", "radius_locality", true}, {"organizationName", "radius_organisation", true},
        {"emailAddress", "radius_email", false},   {"commonName", nullptr, false},
};

// A value for a double-quoted OpenSSL configuration value: one line, nothing that ends the
// quotes, escapes, expands a variable or starts a comment.
bool subject_value(std::string_view v)
{
	if (v.empty() || v.size() > 64)
		return false;
	for (char c : v)
		if (is_control(c) || c == '"' || c == '\\' || c == '$' || c == '#')
			return false;
	return true;
}

std::string trim(std::string_view s)
{
	size_t a = s.find_first_not_of(" \t");
	if (a == std::string_view::npos)
		return "";
	size_t b = s.find_last_not_of(" \t\r");
	return std::string(s.substr(a, b - a + 1));
}

// "key = value" split; none for section headers, comments and other lines.
std::optional<std::pair<std::string, std::string>> key_value(std::string_view line)
{
	std::string t = trim(line);
	if (t.empty() || t[0] == '#' || t[0] == '[')
		return std::nullopt;
	size_t eq = t.find('=');
	if (eq == std::string::npos)
		return std::nullopt;
	return std::make_pair(trim(std::string_view(t).substr(0, eq)),
	                      trim(std::string_view(t).substr(eq + 1)));
}

// "[ name ]" -> "name"; none when the line is no section header.
std::optional<std::string> section_name(std::string_view line)
{
	std::string t = trim(line);
	if (t.size() < 2 || t.front() != '[' || t.back() != ']')
		return std::nullopt;
	return trim(std::string_view(t).substr(1, t.size() - 2));
}

std::string distinguished_name_section(const std::vector<std::string>& lines)
{
	for (const auto& l : lines)
		if (auto kv = key_value(l); kv && kv->first == "distinguished_name")
			return kv->second;
	return "";
}

struct Values {
	bool member; // a template of the set other than the server's and the authority's
	std::string common_name;
	std::string days;
	std::string pass;
};

// The new line for a key of the template, or none to keep the line as it is.
std::optional<std::string> replacement(const std::string& key, bool in_subject, const Values& v,
                                       const char* cnf)
{
	if (key == "input_password" || key == "output_password")
		return key + "\t\t= " + v.pass;
	if (key == "default_days")
		return v.days.empty() ? std::nullopt : std::optional<std::string>(key + "\t\t= " + v.days);
	if (!in_subject)
		return std::nullopt;
	for (const auto& f : kSubject) {
		if (key != f.key || (v.member && !f.policy))
			continue;
		std::string value = f.setting ? nvram_safe_get(f.setting) : v.common_name;
		if (!subject_value(value)) {
			kr_loginfo("radius", "%s for %s is empty or not usable, the template's value stays\n",
			           f.key, cnf);
			return std::nullopt;
		}
		return key + "\t\t= \"" + value + "\"";
	}
	return std::nullopt;
}

bool plain_number(const std::string& s)
{
	return !s.empty() && s.size() <= 6 && s.find_first_not_of("0123456789") == std::string::npos;
}

int rewrite(const char* cnf, bool member, std::string_view common_name, std::string_view pass)
{
	if (!is_plain_word(pass)) {
		kr_loginfo("radius", "radius_passphrase is not one plain word, %s is not rewritten\n", cnf);
		fprintf(stderr, "radius_passphrase is not one plain word, %s is not rewritten\n", cnf);
		return -1;
	}
	auto text = read_file(cnf);
	if (!text)
		return -1;
	Values v{member, std::string(common_name), member ? "" : nvram_safe_get("radius_expiration"),
	         std::string(pass)};
	if (!plain_number(v.days))
		v.days.clear();
	auto lines = split_lines(*text);
	std::string subject = distinguished_name_section(lines);
	std::string section, out;
	for (const auto& line : lines) {
		if (auto name = section_name(line))
			section = *name;
		auto kv = key_value(line);
		auto repl = kv ? replacement(kv->first, !subject.empty() && section == subject, v, cnf)
		               : std::nullopt;
		out += repl ? *repl : line;
		out += '\n';
	}
	// The templates hold the key passphrase: readable by root alone.
	return write_file_mode(cnf, out, 0600) == 0 ? 0 : -1;
}

} // namespace

int gen_cert(const char* cnf, int, std::string_view common_name, std::string_view pass)
{
	return rewrite(cnf, false, common_name, pass);
}

int gen_cert_member(const char* cnf, std::string_view pass) { return rewrite(cnf, true, "", pass); }
