// platform/net/links.cpp: VLAN devices through SIOCSIFVLAN, bonding slaves through SIOCBONDENSLAVE.
#include "platform/net/links.h"

#include <linux/if_vlan.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

#include "platform/system/effects.h"
#include "platform/system/log.h"
#include "platform/net/net.h"
#include "platform/net/net_socket.h"
#include "platform/system/text.h"

namespace {

int vlan_ioctl(struct vlan_ioctl_args& args, const std::string& line)
{
	ControlSocket s;
	if (s.fd >= 0 && ioctl(s.fd, SIOCSIFVLAN, &args) == 0)
		return 0;
	kr_logerror("%s: %s", line.c_str(), strerror(errno));
	return -1;
}

struct vlan_ioctl_args vlan_args(int cmd, std::string_view dev)
{
	struct vlan_ioctl_args a {};
	a.cmd = cmd;
	memcpy(a.device1, dev.data(), std::min(dev.size(), sizeof a.device1 - 1));
	return a;
}

} // namespace

int vlan_set_name_type(VlanNameType type)
{
	bool dev = type == VlanNameType::DevPlusVidNoPad;
	std::string line = record_line(
	        {"vconfig", "set_name_type", dev ? "DEV_PLUS_VID_NO_PAD" : "VLAN_PLUS_VID_NO_PAD"});
	if (auto r = recorded_call(Effect::Local, line))
		return *r;
	struct vlan_ioctl_args a = vlan_args(SET_VLAN_NAME_TYPE_CMD, "");
	a.u.name_type = dev ? VLAN_NAME_TYPE_RAW_PLUS_VID_NO_PAD : VLAN_NAME_TYPE_PLUS_VID_NO_PAD;
	return vlan_ioctl(a, line);
}

int vlan_add(std::string_view dev, int vid)
{
	if (!is_ifname(dev) || vid < 0 || vid > 4094)
		return -1;
	std::string line = record_line({"vconfig", "add", std::string(dev), std::to_string(vid)});
	if (auto r = recorded_call(Effect::Local, line))
		return *r;
	struct vlan_ioctl_args a = vlan_args(ADD_VLAN_CMD, dev);
	a.u.VID = vid;
	return vlan_ioctl(a, line);
}

int vlan_rem(std::string_view name)
{
	if (!is_ifname(name))
		return -1;
	std::string line = record_line({"vconfig", "rem", std::string(name)});
	if (auto r = recorded_call(Effect::Local, line))
		return *r;
	struct vlan_ioctl_args a = vlan_args(DEL_VLAN_CMD, name);
	return vlan_ioctl(a, line);
}

int vlan_set_egress_map(std::string_view name, int skb_priority, int vlan_priority)
{
	if (!is_ifname(name) || skb_priority < 0 || skb_priority > 7 || vlan_priority < 0 ||
	    vlan_priority > 7)
		return -1;
	std::string line = record_line({"vconfig", "set_egress_map", std::string(name),
	                                std::to_string(skb_priority), std::to_string(vlan_priority)});
	if (auto r = recorded_call(Effect::Local, line))
		return *r;
	struct vlan_ioctl_args a = vlan_args(SET_VLAN_EGRESS_PRIORITY_CMD, name);
	a.u.skb_priority = static_cast<unsigned>(skb_priority);
	a.vlan_qos = static_cast<short>(vlan_priority);
	return vlan_ioctl(a, line);
}

int bond_enslave(std::string_view bond, std::string_view member)
{
	if (!is_ifname(bond) || !is_ifname(member))
		return -1;
	std::string line = record_line({"ifenslave", std::string(bond), std::string(member)});
	if (auto r = recorded_call(Effect::Local, line))
		return *r;
	// The bonding driver takes only slaves that are down.
	struct ifreq down = ifreq_for(member);
	if (if_ioctl(SIOCGIFFLAGS, down) == 0 && (down.ifr_flags & IFF_UP)) {
		down.ifr_flags = static_cast<short>(down.ifr_flags & ~IFF_UP);
		if_ioctl(SIOCSIFFLAGS, down);
	}
	struct ifreq ifr = ifreq_for(bond);
	memcpy(ifr.ifr_slave, member.data(), std::min(member.size(), sizeof ifr.ifr_slave - 1));
	if (if_ioctl(SIOCBONDENSLAVE, ifr) == 0)
		return 0;
	kr_logerror("%s: %s", line.c_str(), strerror(errno));
	return -1;
}
