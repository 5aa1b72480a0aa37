/*
 * Prepares the nvram state and network links a firewall test starts from, then inspects what the
 * run left behind. Settings are ordered pairs written one after another, so a batch applied later
 * replaces earlier values of the same keys. A bridge link exists for as long as its object does.
 * The remaining helpers pick lines out of rule text and probe the lock file without waiting.
 */
#include "firewall_testing.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "platform/store/nvram.h"

Settings gateway_router()
{
	return {{"wk_mode", "gateway"},
	        {"lan_ifname", "br0"},
	        {"lan_ipaddr", "192.168.1.1"},
	        {"lan_netmask", "255.255.255.0"},
	        {"wan_proto", "dhcp"},
	        {"wan_ifname", "ixp1"},
	        {"wan_ipaddr", "10.99.0.5"},
	        {"filter", "on"},
	        {"block_wan", "1"},
	        {"block_ident", "1"},
	        {"block_loopback", "1"},
	        {"dnsmasq_enable", "1"},
	        {"http_wanport", "8080"},
	        {"sshd_port", "22"},
	        {"log_level", "0"},
	        {"dr_wan_rx", "0"},
	        {"dr_lan_rx", "0"}};
}

void apply(const Settings& settings)
{
	for (const auto& [k, v] : settings)
		nvram_set(k, v);
}

TestLink::TestLink(std::string name) : name_(std::move(name))
{
	std::string cmd = "ip link add " + name_ + " type bridge";
	// A bridge that cannot be created, say because its name is taken, ends the whole test program.
	if (system(cmd.c_str()) != 0)
		abort();
}

TestLink::~TestLink()
{
	std::string cmd = "ip link del " + name_;
	(void)!system(cmd.c_str());
}

std::vector<std::string> lines_with(const std::string& text, const std::vector<std::string>& words)
{
	std::vector<std::string> out;
	std::istringstream in(text);
	for (std::string line; std::getline(in, line);) {
		bool all = true;
		for (const auto& w : words)
			all = all && line.find(w) != std::string::npos;
		if (all)
			out.push_back(line);
	}
	return out;
}

bool firewall_lock_free()
{
	int fd = open("/tmp/.fw_lock", O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
	if (fd < 0)
		return true;
	// LOCK_NB makes a held lock fail at once instead of blocking; close then drops a lock gained
	// here.
	bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
	close(fd);
	return free;
}
