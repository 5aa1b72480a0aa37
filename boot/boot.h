// boot/boot.h: system start-up and housekeeping: initialisation, defaults and migration, kernel
// modules and tunables, housekeeping daemons and the user's script hooks.
//
// Implemented in the files each section names.
#pragma once

#include "boot/defaults.h"

// System initialisation: boot/devinit.cpp, boot/sysinit.cpp, boot/post_sysinit.cpp,
// boot/user_files.cpp, boot/jffs2.cpp, boot/hwmon.cpp, boot/detect_drivers.cpp.
int start_devinit();
int start_devinit_arch();
int start_sysinit();
int start_post_sysinit();
int start_mkfiles();
int start_jffs2();
int stop_jffs2();
int start_hwmon();
int stop_hwmon();
int start_detectdrivers();
int main_setpasswd(int argc, char** argv);
int main_setuserpasswd(int argc, char** argv);

// Settings defaults and migration: boot/restore_defaults.cpp, boot/migrate.cpp; the factory
// defaults themselves (load_defaults) in boot/defaults.h.
int start_defaults();
int start_restore_defaults();
int start_nvram();

// Kernel modules and tunables: boot/modules.cpp, boot/tunables.cpp.
int start_pppmodules();
int stop_pppmodules();
int start_vpn_modules();
int stop_vpn_modules();
const char* vpn_modules_deps();
int start_iptqueue();
int stop_iptqueue();
int start_ipv6();
int stop_ipv6();
int start_loadfwmodules();
int start_conntrack();
int stop_conntrack();
int apply_kernel_tunables();
int start_sysctl_config();
int start_sysctl_cleanup();
// The walk over the user-settable kernel tunables: the callback gets each one's directory,
// settings key and file name and the cleanup flag.
using sysctl_callback = void (*)(const char* directory, const char* key, const char* file, int cleanup);
void sysctl_apply(int cleanup, sysctl_callback callback);
// Writes a tunable's stored value to its file, or with cleanup set forgets the value.
void sysctl_file_callback(const char* directory, const char* key, const char* file, int cleanup);
int start_drivers();
int stop_drivers();
int start_drivers_net();
int start_overclocking();

// Housekeeping daemons: boot/cron.cpp, boot/syslog.cpp, boot/httpd.cpp, boot/housekeeping.cpp.
int start_cron();
int stop_cron();
int start_syslog();
int stop_syslog();
const char* syslog_deps();
const char* syslog_proc();
int start_httpd();
int stop_httpd();
int start_watchdog();
int stop_watchdog();
int start_process_monitor();
int stop_process_monitor();
int start_radio_timer();
int stop_radio_timer();
int start_ttraff();
int stop_ttraff();
const char* ttraff_deps();
const char* ttraff_proc();
int start_notifier();
int stop_notifier();
const char* notifier_deps();
const char* notifier_proc();
int start_resetbutton();
int stop_resetbutton();
int start_wland();
int stop_wland();
int start_nstxd();
int stop_nstxd();
int stop_ntpc();

// User script hooks: boot/script_hooks.cpp.
int start_modules();
int stop_modules();
int start_wanup();
int start_run_rc_startup();
int stop_run_rc_startup();
int start_run_rc_shutdown();
int stop_run_rc_shutdown();
int start_run_rc_usb();
int stop_run_rc_usb();
