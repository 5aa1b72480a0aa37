// platform/net/net_link_dump.cpp: the namespace's interface names from one rtnetlink link dump, on
// one netlink socket a process keeps and reuses (an event asks for the list many times).
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/net/net_socket.h"

namespace {

int nl_fd = -1;
pid_t nl_owner = 0;
unsigned nl_seq = 0;

// The process's socket; a forked child opens its own so replies never cross between the two.
int route_socket()
{
	pid_t self = getpid();
	if (nl_fd >= 0 && nl_owner == self)
		return nl_fd;
	if (nl_fd >= 0)
		close(nl_fd);
	nl_fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
	nl_owner = self;
	return nl_fd;
}

void drop_route_socket()
{
	if (nl_fd >= 0)
		close(nl_fd);
	nl_fd = -1;
}

bool send_link_dump(int fd, unsigned seq)
{
	struct {
		nlmsghdr nh;
		ifinfomsg ifi;
	} req{};
	req.nh.nlmsg_len = sizeof req;
	req.nh.nlmsg_type = RTM_GETLINK;
	req.nh.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
	req.nh.nlmsg_seq = seq;
	req.ifi.ifi_family = AF_UNSPEC;
	sockaddr_nl kernel{};
	kernel.nl_family = AF_NETLINK;
	return sendto(fd, &req, sizeof req, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
	       static_cast<ssize_t>(sizeof req);
}

void add_link_name(const nlmsghdr* nh, std::vector<std::string>& names)
{
	auto* ifi = static_cast<const ifinfomsg*>(NLMSG_DATA(nh));
	int len = static_cast<int>(IFLA_PAYLOAD(nh));
	for (auto* a = IFLA_RTA(ifi); RTA_OK(a, len); a = RTA_NEXT(a, len))
		if (a->rta_type == IFLA_IFNAME)
			names.emplace_back(static_cast<const char*>(RTA_DATA(a)));
}

// 1 when the dump ended, 0 when more follows, -1 on an error reply.
int read_link_batch(const char* buf, ssize_t n, unsigned seq, std::vector<std::string>& names)
{
	int len = static_cast<int>(n);
	for (auto* nh = reinterpret_cast<const nlmsghdr*>(buf); NLMSG_OK(nh, len); nh = NLMSG_NEXT(nh, len)) {
		if (nh->nlmsg_seq != seq)
			continue; // a late reply to an earlier request that failed half way
		if (nh->nlmsg_type == NLMSG_DONE)
			return 1;
		if (nh->nlmsg_type == NLMSG_ERROR)
			return -1;
		if (nh->nlmsg_type == RTM_NEWLINK)
			add_link_name(nh, names);
	}
	return 0;
}

bool dump_links(int fd, std::vector<std::string>& names)
{
	unsigned seq = ++nl_seq;
	if (!send_link_dump(fd, seq))
		return false;
	alignas(nlmsghdr) char buf[16384];
	for (;;) {
		ssize_t n = recv(fd, buf, sizeof buf, 0);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return false;
		int r = read_link_batch(buf, n, seq, names);
		if (r != 0)
			return r > 0;
	}
}

} // namespace

// The namespace's interfaces in the order of their index, that is of their creation.
std::vector<std::string> interface_names()
{
	std::vector<std::string> names;
	int fd = route_socket();
	if (fd < 0)
		return names;
	if (!dump_links(fd, names)) {
		drop_route_socket();
		names.clear();
	}
	return names;
}
