// services/services.h: the network service daemons the router runs.
//
// Implemented in one file per service family: services/dnsmasq.cpp, services/dnsmasq_conf.cpp,
// services/dhcpfwd.cpp and the files each section below names.
#pragma once

#include <cstdio>
#include <string>

// DNS forwarder and DHCP server (services/dnsmasq.cpp, its file services/dnsmasq_conf.cpp).
int start_dnsmasq();
int stop_dnsmasq();
int restart_dnsmasq();
int main_restart_dns(int argc, char** argv);
int start_dns_clear_resolv();
int stop_dns_clear_resolv();
// dnsmasq listens on the LAN interface itself (`dhcpfwd_enable` 0 or `dns_crypt` 1).
bool lan_dns_served();
// dnsmasq is the LAN's DHCP server: no client-bridge interface, `lan_proto` dhcp, no relay.
bool lan_dhcp_served();
// Field 0..4 of entry `index` of the multi-DHCP list `mdhcpd`; "" when there is no such entry
// or field, "3660" (minutes) for a missing lease field 4.
std::string mdhcpd_field(int field, int index);

// DHCP relay (services/dhcpfwd.cpp).
int start_dhcpfwd();
int stop_dhcpfwd();

// Dynamic routing (services/routing.cpp): zebra and the daemons `wk_mode` selects, under watchfrr;
// the mesh daemon olsrd.
int start_zebra();
int stop_zebra();
// The routing manager's file and the OSPF file: 0, or the error number of the open that failed.
int write_ospfd_conf();
// Stores the daemons' current files back into the settings as their custom texts.
int start_quagga_writememory();
int start_olsrd();
int stop_olsrd();

// Login servers (services/remote_access.cpp).
int start_sshd();
int stop_sshd();
const char* sshd_deps();
const char* sshd_proc();
int start_telnetd();
int stop_telnetd();
const char* telnetd_deps();
const char* telnetd_proc();
int start_mactelnetd();
int stop_mactelnetd();
const char* mactelnetd_deps();
const char* mactelnetd_proc();
// Hotspot gateway (services/hotspot.cpp): chilli in its free or hosted mode; the start is also
// the restart, which the firewall runs after each load while the hotspot is on.
int start_chilli();
int stop_chilli();

// Captive portals (services/portals.cpp): wifidog (restarted after each firewall load while
// wd_enable is 1) and the splash gateway splashd.
int start_wifidog();
int stop_wifidog();
int start_splashd();
int stop_splashd();
// The small daemons, one file each.
int start_snmp(); // also the restart: a running agent rereads its file
int stop_snmp();
const char* snmp_deps();
const char* snmp_proc();
int start_privoxy();
int stop_privoxy();
int start_ipvs();
int stop_ipvs();
int start_upnp();
int stop_upnp();
int start_lltd();
int stop_lltd();
int start_wol();
int stop_wol();
const char* wol_deps();
const char* wol_proc();
int start_speedchecker_init(); // the client's two identifiers, made once
int start_speedchecker();
int stop_speedchecker();
int start_vncrepeater();
int stop_vncrepeater();
const char* vncrepeater_deps();
const char* vncrepeater_proc();

// SMB file sharing with smbd and nmbd (services/fileshare.cpp).
int start_samba3();
int stop_samba3();

// The FTP server proftpd (services/ftp.cpp).
int start_ftpsrv();
int stop_ftpsrv();
const char* ftpsrv_deps();
const char* ftpsrv_proc();

// The RADIUS server and its certificates (services/radius.cpp).
int start_freeradius();
int stop_freeradius();
int start_gen_radius_cert();
int stop_gen_radius_cert();

// PPTP server (services/pptpd.cpp).
int start_pptpd();
int stop_pptpd();
// `service pptpd main start|stop|restart`: 22 and the usage line for anything else.
int main_pptpd(int argc, char** argv);

// PPPoE server (services/pppoe_server.cpp; its lists services/pppoe_server_lists.cpp). The
// firewall restarts it after each load while pppoeserver_enabled is 1.
int start_pppoeserver();
int stop_pppoeserver();
void write_pppoeserver_options(FILE* f);
int write_pppoeserver_scripts();
// The link scripts' calls: a connection up, a connection down, a user's new totals.
int main_addpppoeconnected(int argc, char** argv);
int main_delpppoeconnected(int argc, char** argv);
int main_addpppoetime(int argc, char** argv);
// OpenVPN server (services/openvpn_server.cpp): the server follows the system start
// (openvpnserversys) or the WAN connection (openvpnserverwan) as openvpn_onwan says.
int start_openvpnserver();
int stop_openvpnserver();
int start_openvpnserversys();
int stop_openvpnserversys();
int start_openvpnserverwan();
int stop_openvpnserverwan();
// Starts `program` as a daemon with /tmp/<dir>/openvpn.conf; its exit status.
int run_openvpn(const char* program, const char* dir);

// OpenVPN client (services/openvpn_client.cpp).
int start_openvpn();
int stop_openvpn();
int stop_openvpn_wandone(); // the stop without forgetting the pushed DNS servers
