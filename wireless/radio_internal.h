// wireless/radio_internal.h: the steps of a radio's bring-up shared by its files.
#pragma once

#include <string>
#include <string_view>

bool station_like_mode(std::string_view mode);
void setRTS(const std::string& ifname);
void configure_single_ath9k(int radio);
void start_ath9k_daemons(int radio, const std::string& ifname);
void deconfigure_single_ath9k(int radio);
void delete_ath9k_devices(const std::string& phy); // "" for every phy
void start_hostapd(const std::string& conffile, const std::string& ifname);
void check_radio_daemon(const std::string& ifname, int kind);
