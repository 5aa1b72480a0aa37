// platform/net/net.cpp: interface flags, addresses, MAC, MTU, routes and the host name, in process.
//
// In record mode each change is recorded as the `ip` (or `hostname`) command line with the same
// effect, e.g. "ip addr add 192.168.1.1/24 dev br0", "ip link set br0 up".
#include "platform/net/net.h"

#include <arpa/inet.h>
#include <net/if_arp.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/system/effects.h"
#include "platform/system/log.h"
#include "platform/net/net_socket.h"
#include "platform/system/text.h"

namespace {

bool set_in_addr(struct sockaddr& sa, const char* text)
{
	struct sockaddr_in sin {};
	sin.sin_family = AF_INET;
	if (inet_pton(AF_INET, text, &sin.sin_addr) != 1)
		return false;
	memcpy(&sa, &sin, sizeof sin);
	return true;
}

bool is_unset_addr(const char* a) { return !a || !*a || strcmp(a, "0.0.0.0") == 0; }

// "192.168.1.1/24", or the bare address when the mask is missing or unreadable.
std::string addr_with_prefix(const char* addr, const char* mask)
{
	int bits = mask ? getmask(mask) : -1;
	return bits >= 0 ? strprintf("%s/%d", addr, bits) : std::string(addr);
}

// Each line recorded; -1 when a line is scripted to fail.
int record_ifconfig(const char* name, int flags, const char* addr, const char* mask)
{
	std::vector<std::string> lines;
	if (addr && is_unset_addr(addr))
		lines.push_back(record_line({"ip", "addr", "flush", "dev", name}));
	else if (addr)
		lines.push_back(
		        record_line({"ip", "addr", "add", addr_with_prefix(addr, mask), "dev", name}));
	std::vector<std::string> link{"ip", "link", "set", name, (flags & IFF_UP) ? "up" : "down"};
	if (flags & IFF_ALLMULTI) {
		link.push_back("allmulticast");
		link.push_back("on");
	}
	lines.push_back(record_line(link));
	int status = 0;
	for (const auto& line : lines)
		if (recorded_call(Effect::Local, line).value_or(0) != 0)
			status = -1;
	return status;
}

int set_addr_ioctl(unsigned long request, const char* name, const char* text)
{
	struct ifreq ifr = ifreq_for(name);
	if (!set_in_addr(ifr.ifr_addr, text))
		return -1;
	return if_ioctl(request, ifr);
}

bool parse_mac(std::string_view text, unsigned char out[6])
{
	unsigned b[6];
	char tail;
	std::string s(text);
	if (sscanf(s.c_str(), "%2x%*[:-]%2x%*[:-]%2x%*[:-]%2x%*[:-]%2x%*[:-]%2x%c", &b[0], &b[1], &b[2],
	           &b[3], &b[4], &b[5], &tail) != 6 ||
	    s.size() != 17)
		return false;
	for (int i = 0; i < 6; i++)
		out[i] = static_cast<unsigned char>(b[i]);
	return true;
}

struct rtentry route_entry(const char* ifname, int metric, const char* dst, const char* gateway,
                           const char* mask, bool& ok)
{
	struct rtentry rt {};
	ok = set_in_addr(rt.rt_dst, dst ? dst : "0.0.0.0") &&
	     set_in_addr(rt.rt_genmask, mask ? mask : "0.0.0.0");
	rt.rt_flags = RTF_UP;
	if (!is_unset_addr(gateway)) {
		ok = ok && set_in_addr(rt.rt_gateway, gateway);
		rt.rt_flags |= RTF_GATEWAY;
	}
	if (mask && strcmp(mask, "255.255.255.255") == 0)
		rt.rt_flags |= RTF_HOST;
	// The kernel stores rt_metric - 1 as the route's priority.
	rt.rt_metric = static_cast<short>(metric + 1);
	rt.rt_dev = const_cast<char*>(ifname);
	return rt;
}

std::string route_line(const char* verb, const char* ifname, int metric, const char* dst, const char* gateway,
                       const char* mask)
{
	std::string target = addr_with_prefix(dst ? dst : "0.0.0.0", mask ? mask : "0.0.0.0");
	std::vector<std::string> argv{"ip", "route", verb, target == "0.0.0.0/0" ? "default" : target};
	if (!is_unset_addr(gateway)) {
		argv.push_back("via");
		argv.push_back(gateway);
	}
	if (ifname && *ifname) {
		argv.push_back("dev");
		argv.push_back(ifname);
	}
	if (metric > 0) {
		argv.push_back("metric");
		argv.push_back(std::to_string(metric));
	}
	return record_line(argv);
}

int route_change(unsigned long request, const char* verb, const char* ifname, int metric, const char* dst,
                 const char* gateway, const char* mask)
{
	if (ifname && *ifname && !is_ifname(ifname))
		return -1;
	if (auto r = recorded_call(Effect::Local, route_line(verb, ifname, metric, dst, gateway, mask)))
		return *r;
	bool ok = false;
	struct rtentry rt = route_entry(ifname && *ifname ? ifname : nullptr, metric, dst, gateway, mask, ok);
	ControlSocket s;
	if (!ok || s.fd < 0)
		return -1;
	return ioctl(s.fd, request, &rt) == 0 ? 0 : -1;
}

} // namespace

namespace {

int control_fd = -1;

// Interface ioctls keep no state on the socket, so one a process serves them all (and a child
// that shares it after fork).
int control_socket()
{
	if (control_fd < 0)
		control_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	return control_fd;
}

} // namespace

ControlSocket::ControlSocket() : fd(control_socket()) {}
ControlSocket::~ControlSocket() = default;

RawInetSocket::RawInetSocket() : fd_(socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW)) {}
RawInetSocket::~RawInetSocket()
{
	if (fd_ >= 0)
		close(fd_);
}

struct ifreq ifreq_for(std::string_view ifname)
{
	struct ifreq ifr {};
	memcpy(ifr.ifr_name, ifname.data(), std::min(ifname.size(), sizeof ifr.ifr_name - 1));
	return ifr;
}

int if_ioctl(unsigned long request, struct ifreq& ifr)
{
	ControlSocket s;
	if (s.fd < 0)
		return -1;
	return ioctl(s.fd, request, &ifr) == 0 ? 0 : -1;
}

int ifconfig(const char* name, int flags, const char* addr, const char* mask)
{
	if (!name || !is_ifname(name))
		return -1;
	if (!effect_performed(Effect::Local))
		return record_ifconfig(name, flags, addr, mask);
	struct ifreq ifr = ifreq_for(name);
	ifr.ifr_flags = static_cast<short>(flags);
	if (if_ioctl(SIOCSIFFLAGS, ifr) != 0)
		return -1;
	// Setting the address a device already has is not harmless: on a point-to-point device it
	// drops the peer, and the default route via the peer fails afterwards.
	if (addr && !is_unset_addr(addr) && get_ipfrominterface(name) == addr) {
		if (mask && get_netmask_of_interface(name) != mask &&
		    set_addr_ioctl(SIOCSIFNETMASK, name, mask) != 0)
			return -1;
		return 0;
	}
	if (addr && set_addr_ioctl(SIOCSIFADDR, name, addr) != 0)
		return -1;
	if (mask && set_addr_ioctl(SIOCSIFNETMASK, name, mask) != 0)
		return -1;
	return 0;
}

namespace {

// Read-modify-write of one interface flag, recorded as the `ip link set` line.
int change_flag(std::string_view name, short flag, bool on, std::vector<std::string> words)
{
	if (!is_ifname(name))
		return -1;
	std::vector<std::string> line{"ip", "link", "set", std::string(name)};
	line.insert(line.end(), words.begin(), words.end());
	if (auto r = recorded_call(Effect::Local, record_line(line)))
		return *r;
	struct ifreq ifr = ifreq_for(name);
	if (if_ioctl(SIOCGIFFLAGS, ifr) != 0)
		return -1;
	ifr.ifr_flags = static_cast<short>(on ? (ifr.ifr_flags | flag) : (ifr.ifr_flags & ~flag));
	return if_ioctl(SIOCSIFFLAGS, ifr);
}

} // namespace

int ifconfig_up(std::string_view name) { return change_flag(name, IFF_UP, true, {"up"}); }
int ifconfig_down(std::string_view name) { return change_flag(name, IFF_UP, false, {"down"}); }
int ifconfig_promisc(std::string_view name)
{
	return change_flag(name, IFF_PROMISC, true, {"promisc", "on"});
}
int ifconfig_allmulti(std::string_view name)
{
	return change_flag(name, IFF_ALLMULTI, true, {"allmulticast", "on"});
}

bool ifisup(std::string_view name)
{
	if (!is_ifname(name))
		return false;
	struct ifreq ifr = ifreq_for(name);
	return if_ioctl(SIOCGIFFLAGS, ifr) == 0 && (ifr.ifr_flags & IFF_UP);
}

int set_txqueuelen(std::string_view ifname, int len)
{
	if (!is_ifname(ifname) || len < 0)
		return -1;
	if (auto r = recorded_call(Effect::Local, record_line({"ip", "link", "set", std::string(ifname),
	                                                       "txqueuelen", std::to_string(len)})))
		return *r;
	struct ifreq ifr = ifreq_for(ifname);
	ifr.ifr_qlen = len;
	return if_ioctl(SIOCSIFTXQLEN, ifr);
}

int get_txqueuelen(std::string_view ifname)
{
	if (!is_ifname(ifname))
		return -1;
	struct ifreq ifr = ifreq_for(ifname);
	if (if_ioctl(SIOCGIFTXQLEN, ifr) != 0)
		return -1;
	return ifr.ifr_qlen;
}

int route_add(const char* ifname, int metric, const char* dst, const char* gateway, const char* mask)
{
	return route_change(SIOCADDRT, "add", ifname, metric, dst, gateway, mask);
}

int route_del(const char* ifname, int metric, const char* dst, const char* gateway, const char* mask)
{
	return route_change(SIOCDELRT, "del", ifname, metric, dst, gateway, mask);
}

int route_del_default(std::string_view ifname)
{
	if (!is_ifname(ifname))
		return -1;
	std::string dev(ifname);
	if (auto r = recorded_call(Effect::Local,
	                           record_line({"ip", "route", "flush", "exact", "0.0.0.0/0", "dev", dev})))
		return *r;
	// A device has few default routes; the bound only keeps a kernel that refuses from looping.
	for (int i = 0; i < 64; i++)
		if (route_change(SIOCDELRT, "del", dev.c_str(), 0, "0.0.0.0", nullptr, "0.0.0.0") != 0)
			break;
	return 0;
}

bool ifexists(std::string_view ifname)
{
	if (!is_ifname(ifname))
		return false;
	struct ifreq ifr = ifreq_for(ifname);
	return if_ioctl(SIOCGIFINDEX, ifr) == 0 && ifr.ifr_ifindex > 0;
}

std::string getIfList(std::string_view prefix)
{
	std::string list;
	for (const auto& n : interface_names())
		if (std::string_view(n).starts_with(prefix))
			strspcattach(list, n);
	return list;
}

std::string getIfLists() { return getIfList(""); }

int getifcount(std::string_view prefix) { return static_cast<int>(words(getIfList(prefix)).size()); }

int wl_hwaddr(std::string_view ifname, unsigned char bytes[6])
{
	if (!is_ifname(ifname))
		return -1;
	struct ifreq ifr = ifreq_for(ifname);
	if (if_ioctl(SIOCGIFHWADDR, ifr) != 0)
		return -1;
	memcpy(bytes, ifr.ifr_hwaddr.sa_data, 6);
	return 0;
}

std::string ether_with_mac(std::string_view mac, int max_index)
{
	unsigned char want[6];
	if (!parse_mac(mac, want))
		return {};
	for (int i = 1; i <= max_index; i++) {
		char name[IF_NAMESIZE];
		if (!if_indextoname(static_cast<unsigned>(i), name))
			continue;
		struct ifreq ifr = ifreq_for(name);
		if (if_ioctl(SIOCGIFHWADDR, ifr) == 0 && ifr.ifr_hwaddr.sa_family == ARPHRD_ETHER &&
		    memcmp(ifr.ifr_hwaddr.sa_data, want, 6) == 0)
			return name;
	}
	return {};
}

std::optional<std::string> get_hwaddr(std::string_view ifname)
{
	unsigned char b[6];
	if (wl_hwaddr(ifname, b) != 0)
		return std::nullopt;
	return strprintf("%02X:%02X:%02X:%02X:%02X:%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
}

int set_hwaddr(std::string_view ifname, std::string_view mac)
{
	unsigned char b[6];
	if (!is_ifname(ifname) || !parse_mac(mac, b))
		return -1;
	if (auto r = recorded_call(Effect::Local, record_line({"ip", "link", "set", std::string(ifname),
	                                                       "address", std::string(mac)})))
		return *r;
	struct ifreq ifr = ifreq_for(ifname);
	ifr.ifr_hwaddr.sa_family = ARPHRD_ETHER;
	memcpy(ifr.ifr_hwaddr.sa_data, b, 6);
	return if_ioctl(SIOCSIFHWADDR, ifr);
}

namespace {

std::string interface_address(unsigned long request, std::string_view ifname)
{
	if (!is_ifname(ifname))
		return "0.0.0.0";
	struct ifreq ifr = ifreq_for(ifname);
	ifr.ifr_addr.sa_family = AF_INET;
	if (if_ioctl(request, ifr) != 0)
		return "0.0.0.0";
	char buf[INET_ADDRSTRLEN];
	auto* sin = reinterpret_cast<struct sockaddr_in*>(&ifr.ifr_addr);
	return inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf) ? buf : "0.0.0.0";
}

} // namespace

std::string get_ipfrominterface(std::string_view ifname) { return interface_address(SIOCGIFADDR, ifname); }
std::string get_netmask_of_interface(std::string_view ifname)
{
	return interface_address(SIOCGIFNETMASK, ifname);
}
std::string get_peer_of_interface(std::string_view ifname)
{
	return interface_address(SIOCGIFDSTADDR, ifname);
}

int set_mtu(std::string_view ifname, int mtu)
{
	if (!is_ifname(ifname) || mtu <= 0)
		return -1;
	if (auto r = recorded_call(Effect::Local, record_line({"ip", "link", "set", std::string(ifname),
	                                                       "mtu", std::to_string(mtu)})))
		return *r;
	struct ifreq ifr = ifreq_for(ifname);
	ifr.ifr_mtu = mtu;
	return if_ioctl(SIOCSIFMTU, ifr);
}

int set_hostname(std::string_view name)
{
	// A '/' would reach file names built from the host name; a leading '-' reads as an option.
	if (!is_plain_word(name) || name.size() > 64 || name.find('/') != std::string_view::npos ||
	    name.front() == '-') {
		kr_logerror("host name %s refused\n", std::string(name).c_str());
		return -1;
	}
	if (auto r = recorded_call(Effect::Local, record_line({"hostname", std::string(name)})))
		return *r;
	return sethostname(name.data(), name.size()) == 0 ? 0 : -1;
}

int set_domainname(std::string_view name)
{
	if (!name.empty() && (!is_plain_word(name) || name.size() > 64 ||
	                      name.find('/') != std::string_view::npos || name.front() == '-')) {
		kr_logerror("domain name %s refused\n", std::string(name).c_str());
		return -1;
	}
	if (auto r = recorded_call(Effect::Local, record_line({"domainname", std::string(name)})))
		return *r;
	return setdomainname(name.data(), name.size()) == 0 ? 0 : -1;
}
