// boot/board_macs.cpp: the Ethernet MAC addresses stored on the board.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "boot/init_steps.h"
#include "platform/router/board.h"
#include "platform/system/exec.h"
#include "platform/net/net.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"

namespace {

// Takes the Ethernet port addresses from board storage and gives them to ixp0 and ixp1. There are
// three separate routes: an I2C EEPROM, fixed offsets in the RedBoot partition, and the setmac
// tool, after which the address of ixp0 is read back. The first port's address also goes into the
// settings store under two keys; the second is set on its interface only.
constexpr const char* kEeproms[] = {
        "/sys/devices/platform/IXP4XX-I2C.0/i2c-adapter:i2c-0/0-0051/eeprom",
        "/sys/devices/platform/IXP4XX-I2C.0/i2c-0/0-0051/eeprom",
};

// The RedBoot partition of a WP188 carries a marker and both port addresses.
constexpr long kRedbootMarkerAt = 0x1f800;
constexpr uint32_t kRedbootMarker = 0x20021103;
constexpr long kRedbootMac0At = 0x1f810;
constexpr long kRedbootMac1At = 0x1f818;

// Needs six readable bytes at b; a byte 0x0a becomes "0A", so the text always has 17 characters.
std::string mac_text(const unsigned char* b)
{
	return strprintf("%02X:%02X:%02X:%02X:%02X:%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
}

void set_first_mac(const std::string& mac)
{
	nvram_set("et0macaddr_safe", mac);
	nvram_set("et0macaddr", mac);
	set_hwaddr("ixp0", mac);
}

FILE* open_first_eeprom()
{
	for (const char* path : kEeproms)
		if (FILE* f = fopen(hw_path(path).c_str(), "rb"))
			return f;
	return nullptr;
}

// Seeks from the start of the file, so reads don't depend on each other's order; a short read
// counts as failure.
bool read_at(FILE* f, long offset, unsigned char* buf, size_t n)
{
	return fseek(f, offset, SEEK_SET) == 0 && fread(buf, 1, n, f) == n;
}

} // namespace

// A short read leaves the addresses as the driver set them.
void read_eeprom_macs()
{
	FILE* f = open_first_eeprom();
	if (!f)
		return;
	// Bytes 0 to 5 hold the first address and 6 to 11 the second.
	unsigned char buf[16];
	bool whole = fread(buf, 1, sizeof buf, f) == sizeof buf;
	fclose(f);
	if (!whole)
		return;
	set_first_mac(mac_text(buf));
	set_hwaddr("ixp1", mac_text(buf + 6));
}

void read_redboot_macs()
{
	int part = getMTD("RedBoot");
	if (part < 0)
		return;
	FILE* f = fopen(hw_path(strprintf("/dev/mtdblock/%d", part)).c_str(), "rb");
	if (!f)
		return;
	unsigned char marker[4];
	unsigned char mac0[6];
	unsigned char mac1[6];
	bool ok = read_at(f, kRedbootMarkerAt, marker, 4) && read_at(f, kRedbootMac0At, mac0, 6) &&
	          read_at(f, kRedbootMac1At, mac1, 6);
	fclose(f);
	// The marker is stored big-endian whatever the host order.
	uint32_t m =
	        uint32_t(marker[0]) << 24 | uint32_t(marker[1]) << 16 | uint32_t(marker[2]) << 8 | marker[3];
	// Marker bytes 20 02 11 03 combine to 0x20021103; on any other board nothing has been changed
	// yet.
	if (!ok || m != kRedbootMarker)
		return;
	fprintf(stderr, "Compex WP188 detected\n");
	// Both ports go down first, since many Linux drivers refuse a new address on a running
	// interface.
	ifconfig("ixp0", 0, "0.0.0.0", nullptr);
	ifconfig("ixp1", 0, "0.0.0.0", nullptr);
	auto first = mac_text(mac0);
	fprintf(stderr, "configure IXP0 to %s\n", first.c_str());
	set_first_mac(first);
	auto second = mac_text(mac1);
	fprintf(stderr, "configure IXP1 to %s\n", second.c_str());
	set_hwaddr("ixp1", second);
	ifconfig("ixp0", IFUP, "0.0.0.0", nullptr);
	ifconfig("ixp1", IFUP, "0.0.0.0", nullptr);
}

void read_pronghorn_macs()
{
	fprintf(stderr, "Pronghorn Metro detected\n");
	eval_va("setmac", "-f", "/dev/mtdblock/7", "-n", "1", "-i", "0", "-r", "npe_eth0_esa");
	eval_va("setmac", "-f", "/dev/mtdblock/7", "-n", "1", "-i", "1", "-r", "npe_eth1_esa");
	// With no address to read back, both keys keep their old values.
	if (auto mac = get_hwaddr("ixp0")) {
		nvram_set("et0macaddr", *mac);
		nvram_set("et0macaddr_safe", *mac);
	}
}
