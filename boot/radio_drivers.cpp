// boot/radio_drivers.cpp: the radio drivers of the wireless devices found on the PCI bus.
#include <cctype>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "boot/init_steps.h"
#include "platform/router/board.h"
#include "platform/system/exec.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"

namespace {

// Device ids as the kernel writes them to /sys/bus/pci/devices/<slot>/device.
constexpr std::string_view kHtDevices[] = {
        "0x0023", "0x0024", "0x0027", "0x0029", "0x002a", "0x002b", "0x002c", "0x002d", "0x002e", "0x0030",
        "0x0031", "0x0032", "0x0033", "0x0034", "0x0035", "0x0036", "0x0037", "0x0038", "0x000b", "0xabcd",
};
constexpr std::string_view kLegacyDevices[] = {
        "0x001b", "0x0013", "0x0207", "0x0007", "0xff16", "0x0012", "0x1014", "0x101a", "0x0015", "0x0016",
        "0x0017", "0x0018", "0x0019", "0x001a", "0x018a", "0x001c", "0x001d", "0x9013", "0xff1a",
};

constexpr const char* kMac80211Stack[] = {
        "xxhash",          "zstd_compress", "zstd_decompress",       "lzo_compress",
        "lzo_decompress",  "lz4_compress",  "lz4_decompress",        "lzma_compress",
        "lzma_decompress", "compat",        "compat_firmware_class", "cfg80211",
        "mac80211",        "ath",
};

// Phys seen so far in this process and the number of drivers that produced some.
struct phy_count {
	int largest = 0;
	int drivers = 0;
};

// Rate control parameters reach a module's command line: only plain names pass.
bool plain_parameter(std::string_view v)
{
	if (v.empty())
		return false;
	for (char c : v)
		if (!(isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'))
			return false;
	return true;
}

bool is_one_of(std::string_view id, std::span<const std::string_view> ids)
{
	for (auto i : ids)
		if (id == i)
			return true;
	return false;
}

// The first word of the device id file of PCI slot "0000:00:<slot>", "" when there is none.
std::string pci_device_id(const char* slot)
{
	char id[32] = "";
	FILE* f = fopen(hw_path(strprintf("/sys/bus/pci/devices/0000:00:%s/device", slot)).c_str(), "r");
	if (!f)
		return "";
	if (fscanf(f, "%31s", id) != 1)
		id[0] = '\0';
	fclose(f);
	return id;
}

int read_int_file(const std::string& path)
{
	FILE* f = fopen(hw_path(path).c_str(), "r");
	if (!f)
		return -1;
	int v = -1;
	if (fscanf(f, "%d", &v) != 1)
		v = -1;
	fclose(f);
	return v;
}

// 1 when more phys exist than ever seen before in this run.
int detect_new_phys(phy_count& phys)
{
	int count = 0;
	while (read_int_file(strprintf("/sys/class/ieee80211/phy%d/index", count)) >= 0)
		count++;
	if (count == 0 || count <= phys.largest)
		return 0;
	phys.largest = count;
	phys.drivers++;
	return 1;
}

void scan_slots(bool* ht, bool* legacy)
{
	constexpr const char* kDigits = "0123456789abcdef";
	for (int i = 0; i < 16; i++) {
		auto id = pci_device_id(strprintf("0%c.0", kDigits[i]).c_str());
		*ht = *ht || is_one_of(id, kHtDevices);
		*legacy = *legacy || is_one_of(id, kLegacyDevices);
	}
}

void load_with_rate_control(const char* module, const std::string& rate)
{
	if (rate.empty())
		insmod(module);
	else
		eval_va("insmod", module, strprintf("ratectl=%s", rate.c_str()));
}

void load_legacy_driver()
{
	fprintf(stderr, "load ATH 802.11 a/b/g Driver\n");
	insmod("ath_hal");
	auto rate = nvram_safe_get("rate_control");
	if (!rate.empty() && !plain_parameter(rate))
		rate.clear();
	load_with_rate_control("ath_pci", rate);
	load_with_rate_control("ath_ahb", rate);
}

// Loads a module and unloads it again unless it produced a phy.
void load_keep_if_phy(const char* module, const char* parameter, phy_count& phys)
{
	if (parameter)
		eval_va("insmod", module, parameter);
	else
		insmod(module);
	if (!detect_new_phys(phys))
		rmmod(module);
}

void load_mac80211_drivers(bool legacy_by_ath5k, phy_count& phys)
{
	fprintf(stderr, "load ATH9K 802.11n Driver\n");
	for (const char* m : kMac80211Stack)
		insmod(m);
	if (legacy_by_ath5k) {
		fprintf(stderr, "load ATH5K 802.11 Driver\n");
		load_keep_if_phy("ath5k", nullptr, phys);
	}
	if (!nvram_match("no_ath9k", "1")) {
		auto overdrive = strprintf("overdrive=%d", nvram_geti("power_overdrive"));
		load_keep_if_phy("ath9k", overdrive.c_str(), phys);
		load_keep_if_phy("ath9k_htc", nullptr, phys);
	}
	if (phys.drivers == 0)
		rmmod("ath");
}

} // namespace

void load_radio_drivers()
{
	bool ht = false;
	bool legacy = false;
	scan_slots(&ht, &legacy);
	bool ath5k = nvram_match("use_ath5k", "1");
	nvram_default_get("rate_control", "minstrel");
	if (legacy && !ath5k)
		load_legacy_driver();
	phy_count phys;
	if (ht || (legacy && ath5k))
		load_mac80211_drivers(legacy && ath5k, phys);
	if (phys.drivers == 0)
		rmmod("mac80211 cfg80211 compat_firmware_class compat");
}
