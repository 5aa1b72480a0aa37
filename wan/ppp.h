// wan/ppp.h: the PPP links of the WAN (PPPoE, PPPoE over an addressed port, PPTP, L2TP, the
// two-link PPPoE client), the redial daemon, the forced dial, the heartbeat login, the PPPoE
// relay, and pppd's link-up and link-down events. Included by wan/wan.h.
//
// Implemented in wan/ppp_options.cpp (option and secrets files), wan/ppp_links.cpp (L2TP,
// PPPoE over an addressed port, stops, redial, forced dial, relay), wan/ppp_pppoecd.cpp (the
// two-link client), wan/ppp_heartbeat.cpp (the heartbeat login and its hooks),
// wan/ppp_events.cpp (link-up and link-down), wan/ppp_wan.cpp (the bring-up of each PPP type).
#pragma once

#include <string>

// Which bring-up an options.pppoe is for: the WAN's own PPPoE link, or the "pppoe_dual" link.
enum class PppoeVariant { wan, dual };

// /tmp/ppp/options.pppoe for PPPoE on `nic`. -1, with nothing written, when a value would not
// stay one pppd word (a control character in the user, password or service, a nic that is no
// interface name) or the file cannot be written.
int write_pppoe_options(const std::string& nic, PppoeVariant variant);
// /tmp/ppp/options.pptp for a tunnel to `server` as `user`; without dial on demand it starts the
// redial daemon. -1 (nothing written) when the server is no host name or address, the user holds
// a control character, or the file cannot be written.
int write_pptp_options(const std::string& server, const std::string& user);
// /tmp/ppp/pap-secrets and /tmp/ppp/chap-secrets (0600) for the PPP user and password; 0 when
// both were written, else -1: after perror() of the path that failed, or (logged, no file
// written) when the user or password holds a control character.
int write_ppp_secrets(const std::string& user, const std::string& password);
// A value as one pppd word: quoted, with backslash and the quote escaped (pppd reads 'a\'b\\c'
// as a'b\c). Option files use single quotes, secrets files double quotes.
std::string ppp_word(const std::string& v, char quote = '\'');
// Dial on demand (ppp_demand "1"), and the idle time before a demand link hangs up, in seconds.
bool ppp_on_demand();
int ppp_idle_seconds();
// The WAN port: the station interface when the router is a wireless client, else wan_ifname.
std::string ppp_wan_port();
// ppp_username / ppp_passwd as the links use them: cut to 79 characters.
std::string ppp_user();
std::string ppp_password();
// True when a user, password, service or server name may go into a PPP file: no control
// character. A refused value is logged under its description.
bool ppp_text_ok(const char* what, const std::string& value);
// Appends text to /tmp/ppp/link, the mark of a link that is up: 0, or the error number after
// perror() when it cannot be written.
int append_link_file(const std::string& text);
// /tmp/ppp (0755) with ip-up and ip-down linked to /sbin/rc. 0 on success.
int prepare_ppp_dir(bool hook_links);

// Host routes via `gateway` on `port` to every IPv4 DNS server in use, added or deleted.
void dns_host_routes(bool add, const std::string& port, const std::string& gateway);
// A tunnel server's name resolved over a carrier that is not the default route yet: host
// routes to the DNS servers and a default route via the carrier's gateway for the length of
// the lookup. The address, "0.0.0.0" when the name does not resolve.
std::string resolve_over_carrier(const std::string& port, const std::string& gateway,
                                 const std::string& name);
// A tunnel's static carrier ("pptp", "l2tp"): the port addressed from wan_ipaddr/wan_netmask,
// the server <proto>_server_name resolved over <proto>_wan_gateway into <proto>_server_ip, and
// a host route to it via that gateway.
void static_tunnel_carrier(const std::string& port, const std::string& proto);
// The VDSL VLAN interfaces (VLANs 7 and 8 of the port, of eth0 for a switch VLAN) removed.
void remove_vdsl_vlans(const std::string& port);
// pppd launched on /tmp/ppp/options.pppoe: hook links, old logs gone, the DHCP client, a PPTP
// link and an older pppd (stopped under `description`) out of the way, PPP modules loaded.
void launch_pppoe(const char* description);
// The local or peer address of a demand link's interface, read a few times a second apart while
// the daemon sets it; "0.0.0.0" when it never appears.
std::string ppp_link_address(const std::string& ifname, bool peer);
// The demand trigger on the LAN side (`listen <lan_ifname>`): the next LAN packet dials.
void start_listen();

// The PPP connection types of the WAN bring-up (wan/ppp_wan.cpp), after start_wan has prepared
// the port; redial 1 reuses the files and the redial daemon of the first start.
void start_wan_pppoe(int redial);
void start_wan_pppoe_dual(int redial);
void start_wan_pptp(int redial);
void start_wan_l2tp(int redial);

int start_l2tp_link(int redial);
int start_l2tp_boot();
int start_l2tp_redial();
int start_pppoe_dual_link(int redial);
int start_pppoecd(int n);
int reset_pppoe_link(int n);
int main_disconnected_pppoe(int argc, char** argv);

int start_redial();
int stop_redial();
int start_force_to_dial();
int stop_force_to_dial();

int stop_pppoe();
int stop_pppoe_dual();
int stop_pptp();
int stop_l2tp();

int heartbeat_login(int redial);
int start_heartbeat_boot();
int start_heartbeat_redial();
int stop_heartbeat();
int stop_heartbeat_boot();
int stop_heartbeat_redial();
int main_hb_connect(int argc, char** argv);
int main_hb_disconnect(int argc, char** argv);

int start_pppoerelay();
int stop_pppoerelay();

// pppd's events through /tmp/ppp/ip-up and /tmp/ppp/ip-down.
int main_ipup(int argc, char** argv);
int main_ipdown(int argc, char** argv);
