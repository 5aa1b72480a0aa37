// lan/stabridge.cpp: the relay daemon that lets a wireless client-bridge interface carry the
// LAN bridge's traffic.
#include "core/core.h"
#include "lan/lan.h"
#include "platform/system/exec.h"
#include "platform/router/lan_query.h"
#include "platform/system/log.h"
#include "platform/net/net.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"
#include "platform/net/wireless_query.h"

int start_stabridge()
{
	auto wet = getWET();
	if (!wet)
		return 0;
	// A running relay is replaced, not joined by a second one.
	stop_stabridge();
	std::string bridge = getBridge(*wet);
	std::string lan_ip = nvram_safe_get("lan_ipaddr");
	Argv relayd{"relayd", "-I", bridge, "-I", *wet};
	if (nvram_nmatch("0", "%s_relayd_gw_auto", wet->c_str())) {
		std::string gw = nvram_nget("%s_relayd_gw_ipaddr", wet->c_str());
		if (!is_dotted_quad(gw)) {
			kr_logwarn("relayd", "gateway %s is no IPv4 address, relay not started\n",
			           shell_quote(gw).c_str());
			return 0;
		}
		relayd.insert(relayd.end(), {"-G", gw});
	}
	if (!is_dotted_quad(lan_ip)) {
		kr_logwarn("relayd", "lan_ipaddr %s is no IPv4 address, relay not started\n",
		           shell_quote(lan_ip).c_str());
		return 0;
	}
	relayd.insert(relayd.end(), {"-L", lan_ip, "-D", "-B"});
	if (nvram_nmatch("1", "%s_relayd_debug", wet->c_str())) {
		relayd.push_back("-dd");
		eval_piped(relayd, {"/usr/bin/logger"});
		return 0;
	}
	pid_t pid = 0;
	launch_daemon_nowait(relayd, &pid);
	return 0;
}

int stop_stabridge()
{
	stop_daemon("relayd", "Client Bridge Relay Daemon", false);
	return 0;
}
