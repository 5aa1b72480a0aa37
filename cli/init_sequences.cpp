// cli/init_sequences.cpp: the boot sequence after the initialisation services, the shutdown
// sequence, and the small services around them.
//
// No step's failure stops a sequence: each service start and stop, script and command of the
// boot environment runs in turn whatever the one before it did. The steps of subsystems that
// are not built yet (radios) are not called.
#include "cli/init_sequences.h"

#include <signal.h>

#include "boot/boot.h"
#include "core/core.h"
#include "lan/lan.h"
#include "platform/router/board.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/store/nvram.h"
#include "platform/system/proc.h"
#include "services/services.h"
#include "wan/wan.h"

namespace {

constexpr const char* kRcCustom = "/tmp/.rc_custom";

// The boot environment's start-up scripts, run in this order at the end of boot.
constexpr const char* kRcsScripts[] = {
        "/etc/init.d/rcS",
        "/opt/etc/init.d/rcS",
        "/jffs/etc/init.d/rcS",
        "/mmc/etc/init.d/rcS",
};

void copy_lazy_wds() { nvram_set("wl0_lazy_wds", nvram_safe_get("wl_lazy_wds")); }

// Switch VLANs, bridges and the LAN; the VLANs once more, since the LAN's bring-up may have
// replaced the ports they were set on.
void lan_up()
{
	start_setup_vlans();
	start_bridging();
	start_lan();
	start_setup_vlans();
}

// What builds on the LAN: the load balancer, bonding, the user files, the client-bridge relay,
// VLAN tagging and the bridge ports.
void after_lan_up()
{
	start_ipvs();
	start_bonding();
	start_mkfiles();
	start_stabridge();
	start_vlantagging();
	start_bridgesif();
}

} // namespace

int start_init_start()
{
	apply_kernel_tunables();
	copy_lazy_wds();
	start_jffs2();
	start_syslog();
	start_ipv6();
	start_resetbutton();
	lan_up();
	after_lan_up();
	eval_va("startservices");
	nvram_seti("sysup", 1);
	start_wan_boot();
	start_ttraff();
	// The radios are switched on (or kept off by the radio button) here once they are built.
	start_radio_timer();
	start_chilli();
	start_wifidog();
	kr_system("/etc/postinit&");
	start_httpd();
	led_control(1, 1);
	stop_resetbutton();
	start_resetbutton();
	eval_va("startservice_f", "modules_wait");
	return 0;
}

int start_init_stop()
{
	killall("udhcpc", SIGKILL);
	eval_va("stopservices");
	stop_radio_timer();
	stop_ttraff();
	stop_wan();
	stop_stabridge();
	stop_ipvs();
	stop_bridging();
	stop_bonding();
	stop_bridgesif();
	stop_vlantagging();
	stop_lan();
	stop_resetbutton();
	stop_ipv6();
	start_run_rc_shutdown();
	return 0;
}

int start_init_restart()
{
	copy_lazy_wds();
	return 0;
}

int start_init_user()
{
	eval_va("start_single_service");
	start_chilli();
	start_wifidog();
	return 0;
}

int start_modules_wait()
{
	for (const char* script : kRcsScripts)
		eval_va(script);
	start_modules();
	std::string custom = nvram_safe_get("rc_custom");
	if (!custom.empty())
		write_file_mode(kRcCustom, custom, 0700);
	start_run_rc_startup();
	return 0;
}
