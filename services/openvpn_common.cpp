// services/openvpn_common.cpp: the pieces the OpenVPN server and client share.
#include "services/openvpn_common.h"

#include <unistd.h>

#include <cstdarg>
#include <string>

#include "platform/net/net.h"
#include "platform/store/nvram.h"
#include "platform/system/log.h"
#include "platform/system/text.h"

// Settings become configuration lines, and script bodies become complete hook scripts. A setting
// is read through OvpnConf::value() or set_value(), which refuse line breaks, and then appended by
// line() or linef(), which check nothing themselves, so new directives should take the same path.
// hook_script() searches a body for helper calls and puts the needed shell functions in front of
// it.
std::optional<std::string> OvpnConf::value(std::string_view key)
{
	std::string v = nvram_safe_get(key);
	if (is_single_line(v))
		return v;
	kr_loginfo("openvpn", "%.*s holds a line break: refused, its line is left out\n",
	           static_cast<int>(key.size()), key.data());
	return std::nullopt;
}

std::optional<std::string> OvpnConf::set_value(std::string_view key)
{
	// Refused and empty settings both end as none here; a caller that must tell them apart uses
	// value(), which returns "" for an empty one.
	auto v = value(key);
	if (!v || v->empty())
		return std::nullopt;
	return v;
}

void OvpnConf::linef(const char* fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	line(vstrprintf(fmt, ap));
	va_end(ap);
}

void OvpnConf::set_line(const char* directive, std::string_view key)
{
	if (auto v = set_value(key))
		linef("%s %s", directive, v->c_str());
}

bool is_udp_proto(std::string_view proto) { return proto == "udp" || proto == "udp4" || proto == "udp6"; }

std::string data_ciphers(std::string_view prefix)
{
	std::string p(prefix);
	// Unset later names leave no gap: with _dc1 "AES-256-GCM", _dc2 unset and _dc3 "AES-128-GCM"
	// the list is "AES-256-GCM:AES-128-GCM".
	std::string list = OvpnConf::value(p + "_dc1").value_or("");
	for (const char* n : {"_dc2", "_dc3"})
		if (auto v = OvpnConf::set_value(p + n))
			list += ":" + *v;
	return list;
}

std::optional<std::string> compression_line(std::string_view key)
{
	auto v = OvpnConf::value(key);
	if (!v || *v == "off")
		return std::nullopt;
	// These values are already whole directives and pass unchanged; others are arguments of the
	// older one, so "adaptive" gives "comp-lzo adaptive".
	if (*v == "compress lz4" || *v == "compress lz4-v2" || *v == "compress")
		return *v;
	return "comp-lzo " + *v;
}

void write_key_files(const KeyFile* files, size_t count)
{
	// Certificates, keys and DH parameters alike: each is written private from its first byte.
	for (size_t i = 0; i < count; i++)
		if (write_nvram(files[i].path, files[i].key) != 0)
			kr_loginfo("openvpn", "cannot write %s\n", files[i].path);
}

void remove_files(const char* const* paths, size_t count)
{
	for (size_t i = 0; i < count; i++)
		unlink(paths[i]);
}

std::string ebt_multicast_rule(const char* op, const char* dev)
{
	return strprintf("ebtables -t nat -%s POSTROUTING -o %s --pkttype-type multicast -j DROP\n", op, dev);
}

bool is_address_or_net(std::string_view word)
{
	size_t slash = word.find('/');
	// Without a slash the position is npos and substr() yields the whole word, so one call covers
	// both forms.
	if (!is_dotted_quad(word.substr(0, slash)))
		return false;
	if (slash == std::string_view::npos)
		return true;
	std::string_view len = word.substr(slash + 1);
	if (len.empty() || len.size() > 2 || len.find_first_not_of("0123456789") != std::string_view::npos)
		return false;
	int n = std::stoi(std::string(len));
	return n >= 1 && n <= 32;
}

namespace {

struct ShellHelper {
	const char* name;
	const char* text;
	const char* needs; // the helpers it calls
};

// Shell functions of the hook scripts; a script carries those it calls.
constexpr ShellHelper kHelpers[] = {
        {"ours", "ours() { [ -f \"$1\" ] && [ ! -h \"$1\" ] && [ -O \"$1\" ]; }\n", ""},
        {"new_file", "new_file() { rm -f \"$1\" && (set -C && : > \"$1\"); }\n", ""},
        {"own_file", "own_file() { ours \"$1\" || new_file \"$1\"; }\n", "ours new_file"},
        {"is_ip",
         "# A dotted quad: four decimal fields of one to three digits, each at most 255.\n"
         "is_ip() {\n"
         "\tcase \"$1\" in\n"
         "\t\"\" | *[!0-9.]* | *..* | .* | *.) return 1 ;;\n"
         "\tesac\n"
         "\trest=$1.\n"
         "\tn=0\n"
         "\twhile [ -n \"$rest\" ]; do\n"
         "\t\to=${rest%%.*}\n"
         "\t\trest=${rest#*.}\n"
         "\t\tn=$((n + 1))\n"
         "\t\tif [ ${#o} -gt 3 ] || [ \"$o\" -gt 255 ]; then return 1; fi\n"
         "\tdone\n"
         "\t[ \"$n\" -eq 4 ]\n"
         "}\n",
         ""},
};

// A plain text search, not a shell parser: the name counts only at the start or after a separator,
// and with a space behind it. "if ours /tmp/x" calls ours, "hours " does not.
bool calls(std::string_view body, std::string_view name)
{
	for (size_t pos = body.find(name); pos != std::string_view::npos; pos = body.find(name, pos + 1)) {
		bool start = pos == 0 ||
		             std::string_view(" \t\n(!|&").find(body[pos - 1]) != std::string_view::npos;
		if (start && pos + name.size() < body.size() && body[pos + name.size()] == ' ')
			return true;
	}
	return false;
}

} // namespace

std::string hook_script(std::string_view body)
{
	bool wanted[std::size(kHelpers)] = {};
	for (size_t i = 0; i < std::size(kHelpers); i++)
		wanted[i] = calls(body, kHelpers[i].name);
	// The table is walked from its end so that needs of needs are found: a helper must stand after
	// those it calls. own_file, for example, marks ours and new_file, whose rows are visited next.
	for (size_t i = std::size(kHelpers); i-- > 0;)
		for (size_t j = 0; j < std::size(kHelpers); j++)
			if (wanted[i] && has_word(kHelpers[i].needs, kHelpers[j].name))
				wanted[j] = true;
	std::string s = "#!/bin/sh\n"
	                "# shellcheck disable=SC2154 # openvpn hands $dev, $ifconfig_* and $route_* in the "
	                "environment\n"
	                "export PATH=/sbin:/usr/sbin:/bin:/usr/bin\n"
	                "umask 022\n";
	// The indexes are the rows of ours and new_file, so reordering kHelpers means changing them
	// here.
	if (wanted[0] || wanted[1])
		s += "# /tmp is open to every user: a file there is made new (what stood at the path goes, "
		     "and\n"
		     "# nothing that appears meanwhile is written through) or added to while it is our "
		     "own.\n";
	// The shell must have read a function before it is called, so the definitions precede the
	// body.
	for (size_t i = 0; i < std::size(kHelpers); i++)
		if (wanted[i])
			s += kHelpers[i].text;
	s.append(body);
	return s;
}

const char* const kOvpnFwHead = "#!/bin/sh\nexport PATH=/sbin:/usr/sbin:/bin:/usr/bin\n";

const char* const kWanFaceCmd = "\"$(/sbin/service get_wanface main)\"";
