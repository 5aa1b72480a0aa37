// boot/devinit.cpp: virtual file systems, device nodes and run-time directories of a bare kernel.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "boot/boot.h"
#include "boot/init_steps.h"
#include "platform/router/board.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/store/nvram.h"

namespace {

constexpr unsigned long kMountMagic = 0xC0ED0000;

struct fs_mount {
	const char* source;
	const char* target;
	const char* type;
};

constexpr fs_mount kEarlyMounts[] = {
        {"proc", "/proc", "proc"},
        {"sysfs", "/sys", "sysfs"},
        {"debugfs", "/sys/kernel/debug", "debugfs"},
        {"ramfs", "/tmp", "ramfs"},
};

constexpr fs_mount kLateMounts[] = {
        {"devpts", "/dev/pts", "devpts"},
        {"usbfs", "/proc/bus/usb", "usbfs"},
};

struct dev_node {
	const char* path;
	mode_t mode;
	int major;
	int minor;
};

// /dev/null must be writable by every user; the settings and watchdog devices are root's alone.
constexpr dev_node kEarlyNodes[] = {
        {"/dev/console", 0644, 5, 1},
        {"/dev/null", 0666, 1, 3},
};
constexpr dev_node kLateNodes[] = {
        {"/dev/nvram", 0600, 229, 0},
        {"/dev/watchdog", 0600, 10, 130},
};

struct run_dir {
	const char* path;
	mode_t mode;
};

// Root runs programs and scripts from these and writes its daemons' files into them, so only
// /var/tmp is open to every user (sticky). Made here, before any daemon runs, so none can
// make one of them first; every later use checks them again (ensure_dir).
constexpr run_dir kRunDirs[] = {
        {"/tmp/www", 0700},        {"/tmp/nvram", 0700},          {"/tmp/var", 0755},
        {"/tmp/services", 0755},   {"/tmp/eap_identities", 0755}, {"/tmp/etc", 0700},
        {"/tmp/etc/config", 0700}, {"/tmp/root", 0700},           {"/tmp/root/.ssh", 0700},
        {"/tmp/cron.d", 0700},     {"/tmp/mycron.d", 0700},       {"/tmp/ppp", 0755},
        {"/var/lock", 0755},       {"/var/lock/subsys", 0755},    {"/var/log", 0755},
        {"/var/run", 0755},        {"/var/tmp", 01777},
};

struct queue_discipline {
	const char* setting;
	const char* module;
};

constexpr queue_discipline kQueueDisciplines[] = {
        {"codel", "sch_codel"}, {"fq_codel", "sch_fq_codel"}, {"fq_codel_fast", "sch_fq_codel_fast"},
        {"pie", "sch_pie"},     {"cake", "sch_cake"},
};

// The default queueing discipline follows svqos_aqd, except that BBR wants fq_codel.
void select_default_qdisc()
{
	auto aqd = nvram_safe_get("svqos_aqd");
	const char* name = "sfq";
	const char* module = "sch_sfq";
	for (const auto& q : kQueueDisciplines)
		if (aqd == q.setting) {
			name = q.setting;
			module = q.module;
		}
	insmod(module);
	writeprocsysnet("core/default_qdisc", name);
	if (nvram_match("tcp_congestion_control", "bbr"))
		writeprocsysnet("core/default_qdisc", "fq_codel");
}

void mount_all(const fs_mount* mounts, size_t n)
{
	for (size_t i = 0; i < n; i++)
		mount_fs(mounts[i].source, mounts[i].target, mounts[i].type, kMountMagic, nullptr);
}

void make_nodes(const dev_node* nodes, size_t n)
{
	for (size_t i = 0; i < n; i++)
		mknod_dev(nodes[i].path, S_IFCHR | nodes[i].mode, nodes[i].major, nodes[i].minor);
}

} // namespace

int start_devinit()
{
	unlink("/etc/nvram/.lock");
	mount_all(kEarlyMounts, std::size(kEarlyMounts));
	// No kernel hotplug helper; /dev is a small RAM file system of its own.
	writeprocsys("kernel/hotplug", "\n");
	mount_fs("none", "/dev", "tmpfs", kMountMagic, "size=512K");
	make_nodes(kEarlyNodes, std::size(kEarlyNodes));
	mkdir_p("/dev/pts", 0700); // /dev is a fresh RAM file system of root's: made only when missing
	make_nodes(kLateNodes, std::size(kLateNodes));
	mount_all(kLateMounts, std::size(kLateMounts));
	unlink("/tmp/nvram/.lock");
	for (const auto& d : kRunDirs)
		ensure_dir(d.path, d.mode);
	fprintf(stderr, "starting hotplug\n");
	kr_system("/etc/hotplug2.startup");
	fprintf(stderr, "start MSTP Daemon\n");
	eval_va("/sbin/mstpd");
	select_default_qdisc();
	fprintf(stderr, "done\n");
	return 0;
}

int start_devinit_arch() { return 0; }
