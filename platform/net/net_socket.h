// platform/net/net_socket.h: the control socket and interface request shared by the net helpers.
//
// Implemented in platform/net/net.cpp and platform/net/net_link_dump.cpp.
#pragma once

#include <net/if.h>

#include <string>
#include <string_view>
#include <vector>

// The process's AF_INET datagram socket for interface ioctls (opened on first use, kept open).
struct ControlSocket {
	int fd;
	ControlSocket();
	~ControlSocket();
	ControlSocket(const ControlSocket&) = delete;
	ControlSocket& operator=(const ControlSocket&) = delete;
};

// An ifreq naming the interface (the name must be a valid ifname).
struct ifreq ifreq_for(std::string_view ifname);
// 0 when the ioctl succeeded, -1 otherwise.
int if_ioctl(unsigned long request, struct ifreq& ifr);

// The namespace's interface names in the order of their index (empty when the kernel gave none).
std::vector<std::string> interface_names();
