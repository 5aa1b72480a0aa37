// platform/net/net.h: interfaces, addresses, routes and bridges, done in process through ioctl,
// rtnetlink and sysfs (Effect::Local).
//
// Implemented in platform/net/net.cpp (interfaces, routes, host name), platform/net/bridge.cpp (bridges and
// their ports) and platform/net/net_addr.cpp (address arithmetic).
#pragma once

#include <optional>
#include <string>
#include <string_view>

// ifconfig flags as given by callers.
inline constexpr int IFUP = 4163;          // up, broadcast, running, multicast
inline constexpr int IFUP_ALLMULTI = 4675; // the same plus all-multicast

// A raw IPv4 socket (protocol 255), held while a bring-up changes interfaces: when it cannot be
// opened the process lacks the right to change them.
class RawInetSocket {
      public:
	RawInetSocket();
	~RawInetSocket();
	RawInetSocket(const RawInetSocket&) = delete;
	RawInetSocket& operator=(const RawInetSocket&) = delete;
	bool ok() const { return fd_ >= 0; }

      private:
	int fd_;
};

// flags 0 takes the interface down; a null address or mask is left alone; an address and mask
// the device already has are not set again. 0 on success.
int ifconfig(const char* name, int flags, const char* addr, const char* mask);
// `ifconfig <name> up|down|promisc`: one flag changed, the others kept.
int ifconfig_up(std::string_view name);
int ifconfig_down(std::string_view name);
int ifconfig_promisc(std::string_view name);
int ifconfig_allmulti(std::string_view name);
bool ifisup(std::string_view name);
int set_txqueuelen(std::string_view ifname, int len);
int get_txqueuelen(std::string_view ifname); // -1 when unreadable
int route_add(const char* ifname, int metric, const char* dst, const char* gateway, const char* mask);
int route_del(const char* ifname, int metric, const char* dst, const char* gateway, const char* mask);
// Every default route of a device, and nothing else of it: its connected and host routes (a
// tunnel's carrier routes among them) stay. Recorded as "ip route flush exact 0.0.0.0/0 dev IF".
int route_del_default(std::string_view ifname);

bool ifexists(std::string_view ifname);
std::string getIfList(std::string_view prefix); // names with that prefix, blank-separated
std::string getIfLists();                       // all names, blank-separated
int getifcount(std::string_view prefix);
std::optional<std::string> get_hwaddr(std::string_view ifname); // "xx:xx:xx:xx:xx:xx"
int set_hwaddr(std::string_view ifname, std::string_view mac);
std::string get_ipfrominterface(std::string_view ifname);       // "0.0.0.0" when none
// An address of the interface in that family (AF_INET, AF_INET6) as text, for IPv6 not a
// link-local one (it means nothing without its interface); nullopt when it has none
// (platform/net/if_addrs.cpp).
std::optional<std::string> getifaddr_any(std::string_view ifname, int family);
std::string get_netmask_of_interface(std::string_view ifname);  // "0.0.0.0" when none
std::string get_peer_of_interface(std::string_view ifname);     // point-to-point peer, "0.0.0.0"
int wl_hwaddr(std::string_view ifname, unsigned char bytes[6]); // 0, or -1 when unreadable
// The Ethernet interface among indexes 1..max_index whose MAC is mac (any case), "" when none.
std::string ether_with_mac(std::string_view mac, int max_index);
int set_mtu(std::string_view ifname, int mtu);

// Bridges. 0 on success.
int br_add_bridge(std::string_view br);
int br_del_bridge(std::string_view br);
int br_add_interface(std::string_view br, std::string_view dev);
int br_del_interface(std::string_view br, std::string_view dev);
int br_set_stp_state(std::string_view br, int on);
int br_set_bridge_forward_delay(std::string_view br, int seconds);
int br_set_bridge_max_age(std::string_view br, int seconds);
int br_set_bridge_prio(std::string_view br, int prio);
// Port settings; the port must be a member of br (sysfs brport/...).
int br_set_port_prio(std::string_view br, std::string_view port, int prio);
int br_set_port_hairpin(std::string_view br, std::string_view port, int on);
int br_set_path_cost(std::string_view br, std::string_view port, int cost);
int br_set_port_stp(std::string_view br, std::string_view port, int on); // through mstpctl
bool isbridge(std::string_view ifname);
// The bridge the kernel has the port in now, "" when none (getBridge in platform/router/lan_query.h
// answers which bridge the settings assign it to).
std::string port_bridge(std::string_view ifname);

// Address arithmetic on dotted text. The conversions report failure as -22.
int getmask(std::string_view netmask);           // prefix length of a dotted netmask
int get_single_ip(std::string_view addr, int i); // octet i (0..3), 0 when unreadable
int inet_cidr_to_addr(std::string_view cidr, unsigned* addr, unsigned* mask); // host order
std::string inet_addr_to_cidr(unsigned addr, unsigned mask);
std::string inet_ntoa_host(unsigned addr);
// The broadcast address of addr's network under netmask; "" when either is not a dotted quad.
std::string get_broadcast(std::string_view addr, std::string_view netmask);
bool is_dotted_quad(std::string_view text);
// Why addr/netmask is not an address an interface of ours can have: it must be a unicast host
// address (not 0.0.0.0, 127/8, multicast or above), the netmask contiguous with /1 to /32, and
// the address not its network's own or broadcast address. nullopt when it is usable.
std::optional<std::string> host_address_fault(std::string_view addr, std::string_view netmask);
int inet_aton_host(std::string_view text, unsigned* addr);

// The host name (UTS namespace in the sandbox): a plain word of at most 64 characters, without
// '/' and not starting with '-'; anything else is refused (logged, -1).
int set_hostname(std::string_view name);
// The domain name of the UTS namespace, the same rule ("" clears it).
int set_domainname(std::string_view name);
