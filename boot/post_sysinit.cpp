// boot/post_sysinit.cpp: settings, tunables, user database and host name once drivers are up.
#include <cstdio>
#include <string>

#include "boot/boot.h"
#include "build_config.h"
#include "platform/router/board.h"
#include "platform/system/files.h"
#include "platform/net/net.h"
#include "platform/store/nvram.h"
#include "services/services.h"
#include "platform/system/text.h"

namespace {

// LED 0 on, the others off, in this order.
constexpr int kLedsOff[] = {8, 9, 1, 6, 11, 12, 13, 4, 3, 7, 16, 17, 18};

constexpr const char* kLoginPrompt = "/tmp/loginprompt";

void reset_leds()
{
	led_control(0, 0);
	for (int led : kLedsOff)
		led_control(led, 1);
}

std::string host_name()
{
	for (const char* key : {"wan_hostname", "router_name"})
		if (auto v = nvram_safe_get(key); !v.empty())
			return v;
	return "velmar";
}

void write_login_prompt()
{
	auto board = nvram_exists("alternate_name") ? nvram_safe_get("alternate_name")
	                                            : nvram_safe_get("KR_BOARD");
	// The banner goes to every login's terminal: no line of its own, no terminal controls.
	std::erase_if(board, is_control);
	auto text = strprintf("VELMAR v3.0-r%s %s", FIRMWARE_REVISION, "std");
	text += " (c) the VELMAR developers\n";
	text += "Release: 10/05/22\n";
	text += strprintf("Board: %s\n", board.c_str());
	write_file_mode(kLoginPrompt, text, 0644);
}

} // namespace

int start_post_sysinit()
{
	int brand = getRouterBrand();
	nvram_set("ntp_done", "0");
	reset_leds();
	start_nvram();
	if (brand == 23318 || brand == 18199)
		nvram_set("vlan2hwname", "et0");
	start_restore_defaults();
	writeprocsysnet("ipv4/ip_forward", "1");
	apply_kernel_tunables();
	writeprocsys("vm/dirty_writeback_centisecs",
	             nvram_default_get("vm.dirty_writeback_centisecs", "1500"));
	start_speedchecker_init();
	start_mkfiles();
	set_hostname(host_name());
	stop_httpd();
	write_login_prompt();
	return 0;
}
