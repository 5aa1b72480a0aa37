// services/openvpn_common.h: what the OpenVPN server and client share: the configuration lines
// built from settings, the shell helpers of their hook scripts, and the check of an address
// list entry.
//
// Implemented in services/openvpn_common.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// A configuration file's text, a line at a time. Values come from settings: one that holds a
// line break would start a directive of its own, so it is refused (logged) and its line left out.
class OvpnConf {
      public:
	// The setting's value ("" when unset); none, after logging, when it holds CR or LF.
	static std::optional<std::string> value(std::string_view key);
	// The value when it is set and on one line.
	static std::optional<std::string> set_value(std::string_view key);

	void line(std::string_view text) { text_.append(text).push_back('\n'); }
	void linef(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
	// "<directive> <value>" when the setting is set (and on one line).
	void set_line(const char* directive, std::string_view key);
	const std::string& text() const { return text_; }

      private:
	std::string text_;
};

bool is_udp_proto(std::string_view proto); // "udp", "udp4", "udp6"
// "data-ciphers" list: the first name, then ":" and each further one that is set.
std::string data_ciphers(std::string_view prefix);
// The compression line for `<prefix>_lzo`, none for "off" (or a value on more than one line).
std::optional<std::string> compression_line(std::string_view key);
// The key files of a working directory: setting and file, written fresh (0600, through the
// file writer) at each start.
struct KeyFile {
	const char* key;
	const char* path;
};
void write_key_files(const KeyFile* files, size_t count);
// Removes the files of a list of paths, each when it is there.
void remove_files(const char* const* paths, size_t count);

// The bridge rule that keeps multicast out of a tap device ("-D" or "-I", the device word).
std::string ebt_multicast_rule(const char* op, const char* dev);
// An IPv4 address as ip(8) and iptables take it: a dotted quad, with an optional "/N" of 1 to 32.
bool is_address_or_net(std::string_view word);

// A hook script openvpn runs, from its body. openvpn hands its scripts only its own variables,
// no search path: the script sets the boot environment's, then defines the helpers the body
// calls (ours, new_file, own_file for files in the shared /tmp; is_ip for pushed addresses).
std::string hook_script(std::string_view body);
// The first lines of a firewall script a hook writes (it is also run by the firewall).
extern const char* const kOvpnFwHead;
// The WAN interface as a quoted command substitution the scripts can run in that environment.
extern const char* const kWanFaceCmd;
