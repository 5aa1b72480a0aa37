// wireless/wireless.h: the radios' access point and station files.
//
// Implemented in wireless/conf_text.cpp (the checked text of one section),
// wireless/hostapd_radio.cpp (the radio head of the access point file),
// wireless/hostapd_security.cpp (WPA, RADIUS, ciphers), wireless/hostapd_bss.cpp (the
// sections, BSSIDs and MAC filters), wireless/supplicant_conf.cpp, wireless/supplicant_eap.cpp and
// wireless/supplicant_wext.cpp (the station files) and wireless/security_led.cpp.
// sections, BSSIDs and MAC filters), wireless/supplicant_conf.cpp and wireless/supplicant_eap.cpp
// (the station file) and wireless/security_led.cpp.
// sections, BSSIDs and MAC filters), wireless/security_led.cpp and wireless/mesh_params.cpp
// (the 802.11s mesh parameters).
#pragma once

#include <string>
#include <string_view>

// Width of a radio's channel from <if>_channelbw: 5, 10, 20, 40, 80, 160 or 8080 (80+80).
int channel_width(std::string_view ifname);
// "NOHT", "HT20", "HT40+", "HT40-", "80MHz", "160MHz" or "80+80MHz".
const char* gethtmode(std::string_view ifname);

// One section of /tmp/<radio>_hostap.conf: `first` writes the file anew with its radio head,
// otherwise the section is appended; position 0 is the radio's own access point, F >= 1 the
// virtual one <radio>.F. A section whose settings would break the file is left out (logged);
// returns 0 when the section was written.
int setup_hostapd_bss(const std::string& radio, bool first, int position);
// The radio head; vif_first when the first section is a virtual interface.
std::string hostapd_radio_head(const std::string& radio, bool vif_first);

// Space-separated cipher words of an interface's cipher settings; group may be null.
void build_cipher_lists(std::string_view ifname, std::string* pairwise, std::string* group, bool strict);
void load_crypto_modules(std::string_view ifname);

// /tmp/<if>_wpa_supplicant.conf for a mac80211 interface (adhoc: an ibss interface); a
// network whose settings would break the file is left out (logged). 0 when written.
int setup_supplicant_ath9k(const std::string& ifname, bool adhoc);

// The station file of a legacy-driver interface, then its supplicant; ssid overrides
// <if>_ssid when non-empty. The `supplicant` service's main routine: supplicant <if> [ssid].
int setup_supplicant_wext(const std::string& ifname, const std::string& ssid);
int main_supplicant(int argc, char** argv);

// The radios (wireless/wifi.cpp, wireless/radio_bringup.cpp, wireless/radio_daemons.cpp):
// every radio torn down and brought up again; torn down; the daemons checked (kind 0: restart
// what died, 1: restart all, 2: restart what died or never started).
int configure_wifi();
int deconfigure_wifi();
int check_radio_daemons(int kind);
int start_checkhostapd();
int start_restarthostapd();
int start_restarthostapd_ifneeded();
int start_ses_led_control();
int start_wlconf();
int stop_wlconf();
int start_hostapdwan();

// The security LED of a radio's interfaces (wlan0*, wlan1*): on (true) or off.
void security_led(std::string_view ifname, bool on);

// The kernel mesh parameters of one mesh interface, from <if>_<name> (the default stored when
// unset), through `iw dev <if> set mesh_param`.
void set_mesh_params(const char* ifname);
// Service mesh_params: every enabled radio in turn, after a pause of 3 seconds, its main
// interface and virtual ones that are in mode "mesh".
int mesh_params_main(int argc, char** argv);
// Replaces the pause before each radio (tests); nullptr restores the real sleep.
void set_mesh_params_pause(void (*pause)(unsigned seconds));
