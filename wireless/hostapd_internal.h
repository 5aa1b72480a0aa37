// wireless/hostapd_internal.h: the pieces of the access point file shared by its writers.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "wireless/conf_text.h"

// A key-management list and the groups of its words the writers ask about.
struct AkmSet {
	std::string list;
	bool has(std::string_view word) const;
	bool psk_any() const;     // "psk" or "psk2"
	bool new_methods() const; // SAE, OWE or WPA3 enterprise
	bool sha() const;         // the SHA-256 variants
	bool eap() const;         // "wpa", "wpa2" or "wpa3"
	bool any_wpa() const;
};

void setup_hostapd_security(ConfText& c, bool first);
void write_logger_lines(ConfText& c);
void write_radius_block(ConfText& c);
std::string hostapd_eap_get_types();

// The station file's pieces (wireless/supplicant_conf.cpp, wireless/supplicant_eap.cpp).
void write_fixed_freq_block(ConfText& c, bool adhoc, bool mesh);
void write_eap_blocks(ConfText& c, std::string_view ssid, bool sgi_check);
// The personal networks' "key_mgmt=" line, from the chosen methods and fast roaming.
void write_personal_key_mgmt(ConfText& c, const AkmSet& a);

// The daemons' files (their logs, sockets, pid files) are not for other users: a daemon is
// started with this umask for the length of the scope.
class PrivateUmask {
      public:
	PrivateUmask();
	~PrivateUmask();
	PrivateUmask(const PrivateUmask&) = delete;
	PrivateUmask& operator=(const PrivateUmask&) = delete;

      private:
	mode_t old_;
};
