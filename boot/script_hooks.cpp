// boot/script_hooks.cpp: the user's script hooks: the start-up, WAN-up and shutdown scripts of
// the configuration directories, and the scripts stored in settings (start-up, shutdown, USB).
#include <string>

#include "boot/boot.h"
#include "core/core.h"
#include "platform/router/board.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"

int start_modules()
{
	run_custom_scripts(".startup");
	return 0;
}

int stop_modules() { return 0; }

int start_wanup()
{
	run_custom_scripts(".wanup");
	return 0;
}

int start_run_rc_startup()
{
	run_rc_script("rc_startup");
	run_scripts_in_dir("/opt/etc/init.d", "S**");
	return 0;
}

int stop_run_rc_startup() { return 0; }

int start_run_rc_shutdown()
{
	led_control(1, 0);
	run_custom_scripts("K**");
	run_rc_script("rc_shutdown");
	return 0;
}

int stop_run_rc_shutdown() { return 0; }

int start_run_rc_usb()
{
	run_rc_script("rc_usb", {nvram_safe_get("usb_reason"), nvram_safe_get("usb_dev")});
	nvram_unset("usb_reason");
	nvram_unset("usb_dev");
	return 0;
}

int stop_run_rc_usb() { return 0; }
