// platform/net/bridge.cpp: bridges and their ports through the bridge ioctls, STP parameters and
// membership through sysfs (/sys/class/net/<br>/bridge, /sys/class/net/<port>/brport).
//
// Recorded as `ip link` lines: "ip link add br0 type bridge", "ip link set eth0 master br0",
// "ip link set br0 type bridge stp_state 1".
#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/system/effects.h"
#include "platform/system/exec.h"
#include "platform/net/net.h"
#include "platform/net/net_socket.h"
#include "platform/system/text.h"

namespace {

std::string sys_net(std::string_view ifname, std::string_view rest)
{
	return "/sys/class/net/" + std::string(ifname) + "/" + std::string(rest);
}

// The bridge attributes belong to the network namespace, so they are Local like the rest.
int write_attr(const std::string& path, int value)
{
	int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
	if (fd < 0)
		return -1;
	std::string v = std::to_string(value) + "\n";
	bool ok = write(fd, v.data(), v.size()) == static_cast<ssize_t>(v.size());
	return (close(fd) == 0 && ok) ? 0 : -1;
}

int bridge_name_ioctl(unsigned long request, std::string_view br, const char* verb)
{
	if (!is_ifname(br))
		return -1;
	std::vector<std::string> line{"ip", "link", verb, std::string(br)};
	if (request == SIOCBRADDBR) {
		line.push_back("type");
		line.push_back("bridge");
	}
	if (auto r = recorded_call(Effect::Local, record_line(line)))
		return *r;
	ControlSocket s;
	std::string name(br);
	return (s.fd >= 0 && ioctl(s.fd, request, name.c_str()) == 0) ? 0 : -1;
}

int port_ioctl(unsigned long request, std::string_view br, std::string_view dev)
{
	if (!is_ifname(br) || !is_ifname(dev))
		return -1;
	std::vector<std::string> line{"ip", "link", "set", std::string(dev)};
	if (request == SIOCBRADDIF) {
		line.push_back("master");
		line.push_back(std::string(br));
	} else {
		line.push_back("nomaster");
	}
	if (auto r = recorded_call(Effect::Local, record_line(line)))
		return *r;
	unsigned index = if_nametoindex(std::string(dev).c_str());
	if (index == 0)
		return -1;
	struct ifreq ifr = ifreq_for(br);
	ifr.ifr_ifindex = static_cast<int>(index);
	return if_ioctl(request, ifr);
}

int bridge_attr(std::string_view br, const char* attr, int value)
{
	if (!is_ifname(br))
		return -1;
	if (auto r = recorded_call(Effect::Local, record_line({"ip", "link", "set", std::string(br), "type",
	                                                       "bridge", attr, std::to_string(value)})))
		return *r;
	return write_attr(sys_net(br, std::string("bridge/") + attr), value);
}

// A port attribute is set only while the port is a member of that bridge.
int port_attr(std::string_view br, std::string_view port, const char* attr, const char* ip_word,
              std::string ip_value, int value)
{
	if (!is_ifname(br) || !is_ifname(port))
		return -1;
	if (auto r =
	            recorded_call(Effect::Local, record_line({"ip", "link", "set", std::string(port), "type",
	                                                      "bridge_slave", ip_word, std::move(ip_value)})))
		return *r;
	if (port_bridge(port) != br)
		return -1;
	return write_attr(sys_net(port, std::string("brport/") + attr), value);
}

} // namespace

int br_add_bridge(std::string_view br) { return bridge_name_ioctl(SIOCBRADDBR, br, "add"); }
int br_del_bridge(std::string_view br) { return bridge_name_ioctl(SIOCBRDELBR, br, "del"); }
int br_add_interface(std::string_view br, std::string_view dev) { return port_ioctl(SIOCBRADDIF, br, dev); }
int br_del_interface(std::string_view br, std::string_view dev) { return port_ioctl(SIOCBRDELIF, br, dev); }

int br_set_stp_state(std::string_view br, int on) { return bridge_attr(br, "stp_state", on ? 1 : 0); }

// The attribute counts hundredths of a second.
int br_set_bridge_forward_delay(std::string_view br, int seconds)
{
	return bridge_attr(br, "forward_delay", seconds * 100);
}

int br_set_bridge_max_age(std::string_view br, int seconds)
{
	return bridge_attr(br, "max_age", seconds * 100);
}

int br_set_bridge_prio(std::string_view br, int prio) { return bridge_attr(br, "priority", prio); }

int br_set_port_prio(std::string_view br, std::string_view port, int prio)
{
	return port_attr(br, port, "priority", "priority", std::to_string(prio), prio);
}

int br_set_port_hairpin(std::string_view br, std::string_view port, int on)
{
	return port_attr(br, port, "hairpin_mode", "hairpin", on ? "on" : "off", on ? 1 : 0);
}

int br_set_path_cost(std::string_view br, std::string_view port, int cost)
{
	return port_attr(br, port, "path_cost", "cost", std::to_string(cost), cost);
}

// The kernel bridge has no per-port switch for spanning tree; mstpd, which runs it, does: a port
// out of spanning tree filters BPDUs (neither sends nor heeds them).
int br_set_port_stp(std::string_view br, std::string_view port, int on)
{
	if (!is_ifname(br) || !is_ifname(port))
		return -1;
	return eval_argv(
	        {"mstpctl", "setportbpdufilter", std::string(br), std::string(port), on ? "no" : "yes"});
}

bool isbridge(std::string_view ifname)
{
	struct stat st;
	return is_ifname(ifname) && stat(sys_net(ifname, "bridge").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string port_bridge(std::string_view ifname)
{
	if (!is_ifname(ifname))
		return {};
	char buf[256];
	ssize_t n = readlink(sys_net(ifname, "brport/bridge").c_str(), buf, sizeof buf - 1);
	if (n <= 0)
		return {};
	std::string_view target(buf, static_cast<size_t>(n));
	size_t slash = target.rfind('/');
	return std::string(slash == std::string_view::npos ? target : target.substr(slash + 1));
}
