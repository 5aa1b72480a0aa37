// boot/jffs2.cpp: the flash file system on /jffs.
#include <sys/mount.h>

#include "boot/boot.h"
#include "platform/router/board.h"
#include "platform/system/exec.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"

namespace {

constexpr const char* kPartition = "velmar";
constexpr const char* kMountPoint = "/jffs";
constexpr const char* kModules = "crc32 lzma_compress lzma_decompress lzo_compress lzo_decompress jffs2";
constexpr unsigned long kMountFlags = 0xC0ED0400; // magic value plus no access-time updates

// Erases the partition once; the flag is cleared and committed first so the next boot mounts
// without erasing.
int erase_partition(int part)
{
	nvram_set("clean_jffs2", "0");
	nvram_commit();
	eval_va("mtd", "erase", kPartition);
	return eval_va("flash_erase", strprintf("/dev/mtd%d", part), "0", "0");
}

} // namespace

int start_jffs2()
{
	int part = getMTD(kPartition);
	if (part < 0)
		return 0;
	nvram_set("jffs_mounted", "0");
	bool enabled = nvram_matchi("enable_jffs2", 1);
	bool clean = nvram_matchi("clean_jffs2", 1);
	if (!enabled || clean)
		umount_fs(kMountPoint, MNT_DETACH);
	if (!enabled)
		return 0;
	// Already mounted by an earlier start: a second mount would fail and clear the flag while the
	// file system stays mounted.
	if (!clean && jffs_mounted()) {
		nvram_set("jffs_mounted", "1");
		return 0;
	}
	insmod(kModules);
	int status = clean ? erase_partition(part) : eval_va("mtd", "unlock", kPartition);
	int mounted = mount_fs(strprintf("/dev/mtdblock/%d", part).c_str(), kMountPoint, "jffs2", kMountFlags,
	                       nullptr);
	// Mounted only when both the flash command and the mount succeeded.
	nvram_set("jffs_mounted", status == 0 && mounted == 0 ? "1" : "0");
	return 0;
}

int stop_jffs2()
{
	if (getMTD(kPartition) < 0)
		return 0;
	umount_fs(kMountPoint, MNT_DETACH);
	rmmod("jffs2");
	nvram_set("jffs_mounted", "0");
	return 0;
}
