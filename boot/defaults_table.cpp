// boot/defaults_table.cpp: the factory defaults, one table for the whole system.
//
// A full restore writes these pairs in order; a normal boot fills in the ones that are missing.
// Each area keeps its keys together; a service that seeds a key with a default of its own uses the
// same value here, so a fresh store and a seeded one read alike.
#include "boot/defaults.h"

#include "build_config.h"

namespace {

constexpr default_pair kDefaults[] = {
        // Store bookkeeping: a fresh store is already at the newest format and needs no restore.
        {"nvram_ver", "9"},
        {"sv_restore_defaults", "0"},
        {"os_version", FIRMWARE_REVISION},

        // Values the format migrations give an older store; a fresh store is created at the newest
        // format, so it starts with them instead: 16 switch VLAN slots with ids 0 to 15, the radio
        // that a site survey without an argument scans, and the hopping parameters.
        {"portvlan_count", "16"},
        {"portvlanlist", "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15"},
        {"wifi_display", "wlan0"},
        {"hopdwell", "1000"},
        {"hopseq", "0"},

        // Identity and web login (the credentials are held only as MD5-crypt hashes).
        {"router_name", "velmar"},
        {"wan_hostname", ""},
        {"wan_domain", ""},
        {"http_username", FACTORY_HTTP_USERNAME_HASH},
        {"http_passwd", FACTORY_HTTP_PASSWD_HASH},
        {"http_enable", "1"},
        {"http_lanport", "80"},
        {"https_enable", "0"},
        {"https_lanport", "443"},
        {"router_style", "elegant"},

        // The small daemons stay off until the user switches them on (an unset switch counts as
        // on): no SNMP agent, port mapping, wake-on-LAN or topology responder on a fresh router.
        {"snmpd_enable", "0"},
        {"upnp_enable", "0"},
        {"wol_enable", "0"},
        {"lltd_enabled", "0"},
        {"vncr_enable", "0"},

        // Login servers and dynamic routing: SSH on its usual port; RIP neither sent nor accepted on
        // either side until the user asks for it (an unset side counts as on).
        {"sshd_port", "22"},
        {"dr_lan_tx", "0"},
        {"dr_lan_rx", "0"},
        {"dr_wan_tx", "0"},
        {"dr_wan_rx", "0"},
        // The hosted hotspot service's endpoints and walled garden are the operator's data: these
        // reserved names stand in until the operator enters the service's own. Its shared secret
        // has no built-in value. The free mode's MAC-authentication password is the daemon's own.
        {"hotss_register_host", "register.hotspot.example.net"},
        {"hotss_radius1", "radius1.hotspot.example.net"},
        {"hotss_radius2", "radius2.hotspot.example.net"},
        {"hotss_login_host", "login.hotspot.example.net"},
        {"hotss_domain", "key.hotspot.example.net"},
        {"hotss_ssid_prefix", "HotSpot"},
        {"hotss_uamsecret", ""},
        {"hotss_garden_hosts", ""},
        {"hotss_garden_nets", ""},
        {"hotss_garden_domains", ""},
        {"chilli_macpasswd_default", "password"},

        // LAN: bridge br0 at 192.168.1.1/24 with the DHCP server on.
        {"lan_ifname", "br0"},
        {"lan_ifnames", "ixp0 wlan0 wlan1 wlan2 wlan3"},
        {"lan_proto", "dhcp"},
        {"lan_ipaddr", "192.168.1.1"},
        {"lan_netmask", "255.255.255.0"},
        {"lan_gateway", "0.0.0.0"},
        {"lan_domain", ""},
        {"lan_stp", "0"},
        {"dhcp_start", "192.168.1.100"},
        {"dhcp_num", "50"},
        {"dhcp_lease", "1440"},
        {"dhcpfwd_enable", "0"},
        {"static_leasenum", "0"},

        // DNS and DHCP server.
        {"dnsmasq_enable", "1"},
        {"dns_dnsmasq", "1"},
        {"dnsmasq_cachesize", "1500"},

        // WAN: DHCP client on ixp1.
        {"wan_proto", "dhcp"},
        {"wan_ifname", "ixp1"},
        {"wan_ifname2", "ixp1"},
        {"wan_default", "ixp1"},
        {"wan_ifnames", "ixp1"},
        {"wan_ipaddr", "0.0.0.0"},
        {"wan_netmask", "0.0.0.0"},
        {"wan_gateway", "0.0.0.0"},
        {"wan_dns", ""},
        {"mtu_enable", "0"},
        {"wan_mtu", "1500"},
        // IPv6 stays off until the user picks an uplink kind.
        {"ipv6_enable", "0"},
        // Heartbeat login: the provider's regional login domains and the host label of its login
        // server in them (wan/ppp_heartbeat.cpp falls back to the same values).
        {"hb_domains", "north.hbnet.example east.hbnet.example south.hbnet.example west.hbnet.example "
                       "central.hbnet.example"},
        {"hb_server_label", "hb-login"},

        // Firewall, address translation and remote management. Gateway mode makes the router
        // translate its LAN's addresses to the WAN address; a routed interface translates its own
        // network unless told otherwise.
        {"wk_mode", "gateway"},
        {"filter", "on"},
        {"block_wan", "1"},
        {"block_multicast", "1"},
        {"block_loopback", "0"},
        {"log_enable", "0"},
        {"log_level", "0"},
        {"remote_management", "0"},
        {"remote_ip_any", "1"},
        {"remote_ip", "0.0.0.0 0"},
        {"wlan0_nat", "1"},

        // Kernel tunables (boot tunables, firewall, LAN).
        {"tcp_congestion_control", "westwood"},
        {"net.ipv4.vegas_alpha", "3"},
        {"net.ipv4.vegas_beta", "3"},
        {"vm.dirty_writeback_centisecs", "1500"},
        {"net.ipv4.neigh.default.gc_interval", "120"},
        {"net.ipv6.conf.all.forwarding", "1"},
        {"net.core.netdev_max_backlog", "2048"},
        {"net.ipv4.tcp_fin_timeout", "40"},
        {"net.ipv4.tcp_keepalive_intvl", "30"},
        {"net.ipv4.tcp_keepalive_probes", "5"},
        {"net.ipv4.tcp_keepalive_time", "120"},
        {"net.ipv4.tcp_retries2", "5"},
        {"net.ipv4.tcp_syn_retries", "3"},
        {"net.ipv4.tcp_synack_retries", "3"},
        {"net.ipv4.tcp_tw_recycle", "0"},
        {"net.ipv4.tcp_tw_reuse", "1"},
        {"net.ipv4.icmp_ignore_bogus_error_responses", "1"},
        {"net.ipv4.icmp_echo_ignore_broadcasts", "1"},
        {"net.ipv4.tcp_rfc1337", "1"},
        {"net.ipv4.tcp_syncookies", "1"},
        {"net.netfilter.nf_conntrack_checksum", "0"},
        {"net.ipv4.conf.default.arp_ignore", "1"},
        {"net.ipv4.conf.all.arp_ignore", "1"},

        // Board, drivers and flash file system.
        {"console_loglevel", "1"},
        {"rate_control", "minstrel"},
        {"use_ath5k", "0"},
        {"no_ath9k", "0"},
        {"power_overdrive", "0"},
        {"enable_jffs2", "0"},
        {"clean_jffs2", "0"},
        {"hwmon_temp_max", "60"},
        {"hwmon_temp_hyst", "50"},

        // Traffic shaping.
        {"svqos_aqd", "sfq"},

        // Small daemons.
        {"bonding_type", "balance-rr"},
        {"bonding_number", "1"},
        {"ipvs_role", "master"},
        {"hotss_customuamproto", "https"},
        {"NC_LeaseFile", "/tmp/nocat.leases"},

        // PPTP and PPPoE servers: off, local secrets, no compression or forced encryption, no WINS
        // server for clients; RADIUS authentication goes to the port named "radius".
        {"pptpd_radport", "radius"},
        {"pppoeserver_enabled", "0"},
        {"pppoeradius_enabled", "0"},
        {"pppoeserver_bsdcomp", "0"},
        {"pppoeserver_deflate", "0"},
        {"pppoeserver_lzs", "0"},
        {"pppoeserver_mppc", "0"},
        {"pppoeserver_encryption", "0"},
        {"wan_wins", "0.0.0.0"},

        // Radio 0 and its main interface. The WMM and noise-immunity switches and the antenna masks
        // are not listed: the mac80211 and the legacy drivers seed different values for them (the
        // mac80211 antenna masks come from the hardware), so each driver stores its own on first use.
        {"wlan0_regdomain", "UNITED_STATES"},
        {"wlan0_net_mode", "mixed"},
        {"wlan0_mode", "ap"},
        {"wlan0_ssid", "velmar"},
        {"wlan0_channel", "0"},
        {"wlan0_channelbw", "20"},
        {"wlan0_bridged", "1"},
        {"wlan0_fc", "0"},
        {"wlan0_fc_th", "512"},
        {"wlan0_protmode", "None"},
        {"wlan0_rts", "0"},
        {"wlan0_rtsvalue", "500"},
        {"wlan0_txpwrdbm", "16"},
        {"wlan0_atf", "1"},
        {"wlan0_distance", "500"},
        {"wlan0_br1_enable", "0"},
        {"wlan0_br1_ipaddr", "0.0.0.0"},
        {"wlan0_br1_netmask", "255.255.255.0"},
        {"wlan0_wds1_enable", "0"},
        {"wlan0_wds2_enable", "0"},
        {"wlan0_wds3_enable", "0"},
        {"wlan0_wds4_enable", "0"},
        {"wlan0_wds5_enable", "0"},
        {"wlan0_wds6_enable", "0"},
        {"wlan0_wds7_enable", "0"},
        {"wlan0_wds8_enable", "0"},
        {"wlan0_wds9_enable", "0"},
        {"wlan0_wds10_enable", "0"},
        {"wlan0_channel2", "0"},
        {"wlan0_shortgi", "1"},
        {"wlan0_gf", "0"},
        {"wlan0_ldpc", "1"},
        {"wlan0_subf", "0"},
        {"wlan0_mubf", "0"},
        {"wlan0_bcn", "100"},
        {"wlan0_closed", "0"},
        {"wlan0_maxassoc", "256"},
        {"wlan0_dtim", "2"},
        {"wlan0_preamble", "0"},
        {"wlan0_d_lowack", "1"},
        {"wlan0_uapsd", "0"},
        {"wlan0_ap_isolate", "0"},
        {"wlan0_eapol_version", "1"},
        {"wlan0_disable_eapol_key_retries", "0"},
        {"wlan0_mfp", "0"},
        {"wlan0_local_ip", "0.0.0.0"},
        {"wlan0_radius_retry", "600"},
        {"wlan0_radius2_ipaddr", "0.0.0.0"},
        {"wlan0_wpa_strict_rekey", "0"},
        {"wlan0_connect", "-128"},
        {"wlan0_stay", "-128"},
        {"wlan0_poll_time", "10"},
        {"wlan0_strikes", "3"},
        {"wlan0_at_weight", "1"},
        {"wlan0_at_limit", "0"},
        {"wlan0_scanlist", "default"},
        {"wlan0_bgscan_short_int", "30"},
        {"wlan0_bgscan_threshold", "-45"},
        {"wlan0_bgscan_long_int", "300"},
        // 802.11s mesh parameters of the same interface, applied in this order to a mesh interface.
        {"wlan0_mesh_fwding", "1"},
        {"wlan0_mesh_retry_timeout", "100"},
        {"wlan0_mesh_confirm_timeout", "100"},
        {"wlan0_mesh_holding_timeout", "100"},
        {"wlan0_mesh_max_peer_links", "255"},
        {"wlan0_mesh_max_retries", "3"},
        {"wlan0_mesh_ttl", "31"},
        {"wlan0_mesh_element_ttl", "31"},
        {"wlan0_mesh_auto_open_plinks", "1"},
        {"wlan0_mesh_hwmp_max_preq_retries", "4"},
        {"wlan0_mesh_path_refresh_time", "1000"},
        {"wlan0_mesh_min_discovery_timeout", "100"},
        {"wlan0_mesh_hwmp_active_path_timeout", "5000"},
        {"wlan0_mesh_hwmp_preq_min_interval", "10"},
        {"wlan0_mesh_hwmp_net_diameter_traversal_time", "50"},
        {"wlan0_mesh_hwmp_rootmode", "0"},
        {"wlan0_mesh_hwmp_rann_interval", "5000"},
        {"wlan0_mesh_gate_announcements", "0"},
        {"wlan0_mesh_sync_offset_max_neighor", "10"},
        {"wlan0_mesh_rssi_threshold", "0"},
        {"wlan0_mesh_hwmp_active_path_to_root_timeout", "6000"},
        {"wlan0_mesh_hwmp_confirmation_interval", "5000"},
        {"wlan0_mesh_power_mode", "active"},
        {"wlan0_mesh_awake_window", "10"},
        {"wlan0_mesh_plink_timeout", "0"},
        {"wlan0_mesh_nolearn", "0"},
        {"wlan0_mesh_connected_to_gate", "0"},
        {"wlan0_mesh_connected_to_as", "0"},
        // Legacy-driver tuning of the same interface.
        {"wlan0_pollingmode", "0"},
        {"wlan0_doth", "0"},
        {"wlan0_csma", "1"},
        {"wlan0_noise_immunity", "4"},
        {"wlan0_ofdm_weak_det", "1"},
        {"wlan0_diversity", "0"},
        {"wlan0_chanshift", "0"},
        {"wlan0_ff", "0"},
        {"wlan0_minrate", "0"},
        {"wlan0_maxrate", "0"},
        {"wlan0_inact_tick", "15"},
        {"wlan0_inact", "300"},
        {"wlan0_radmactype", "0"},

        // RADIUS server and its certificate.
        {"radius_enabled", "0"},
        {"radius_port", "1812"},
        {"radius_country", "DE"},
        {"radius_state", "Saxony"},
        {"radius_locality", "none"},
        {"radius_expiration", "365"},
        {"radius_organisation", "VELMAR"},
        {"radius_common", "VELMAR FreeRadius Certificate"},
};

} // namespace

std::span<const default_pair> load_defaults() { return kDefaults; }
