// services/dnsmasq_conf.h: the text of /tmp/dnsmasq.conf (services/dnsmasq_conf.cpp) and the
// built-in host lists it uses (generated from services/files/*.hosts at build time).
//
// Implemented in services/dnsmasq_conf.cpp.
#pragma once

#include <span>
#include <string>
#include <string_view>

inline constexpr const char* kDnsmasqConf = "/tmp/dnsmasq.conf";
inline constexpr const char* kLeaseScript = "/etc/lease_update.sh";

// The whole configuration from the settings. `leases_changed` says whether `static_leases`
// changed since the last start: the stored leases of those addresses are then dropped. The
// static leases' names are added to the hosts file on the way.
std::string dnsmasq_conf_text(bool leases_changed);

// Telemetry host names answered locally.
std::span<const std::string_view> telemetry_os_vendor_hosts();
std::span<const std::string_view> telemetry_network_vendor_hosts();
