// boot/detect_drivers.cpp: loading only the network drivers the hardware needs.
//
// A fingerprint of the PCI (or USB) device list is kept in the store together with the modules
// that created interfaces, so a boot with unchanged hardware loads those directly instead of
// probing the whole list.
#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "boot/boot.h"
#include "boot/init_steps.h"
#include "platform/router/board.h"
#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/net/net.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"

namespace {

constexpr const char* kPciDrivers[] = {
        "hv_netvsc",     "vmxnet3",
        "virtio_net",    "3c574_cs",
        "3c589_cs",      "3c59x",
        "8139cp",        "8139too",
        "8390",          "acenic",
        "altera_tse",    "alx",
        "amd8111e",      "atl1",
        "atl1c",         "atl1e",
        "atl2",          "axnet_cs",
        "be2net",        "bna",
        "bnx2x",         "bnxt_en",
        "cassini",       "cnic",
        "cpsw_ale",      "de2104x",
        "de4x5",         "dl2k",
        "dmfe",          "dnet",
        "e100",          "e1000",
        "e1000e",        "e1000gcu",
        "e1000gbe",      "ec_bhf",
        "enc28j60",      "encx24j600-regmap",
        "encx24j600",    "enic",
        "epic100",       "et131x",
        "ethoc",         "fealnx",
        "fm10k",         "fmvj18x_cs",
        "forcedeth",     "genet",
        "hamachi",       "hp100",
        "i40e",          "i40evf",
        "igb",           "igbvf",
        "ipg",           "ixgb",
        "ixgbe",         "jme",
        "ks8842",        "ks8851",
        "ks8851_mll",    "ksz884x",
        "macb",          "mlx4_core",
        "mlx4_en",       "myri10ge",
        "natsemi",       "nb8800",
        "ne2k-pci",      "netxen_nic",
        "niu",           "nmclan_cs",
        "ns83820",       "pcnet32",
        "pcnet_cs",      "qed",
        "qede",          "qla3xxx",
        "qlcnic",        "qlge",
        "r6040",         "r8169",
        "r8125",         "s2io",
        "samsung-sxgbe", "sc92031",
        "sfc",           "sis190",
        "sis900",        "skge",
        "sk98lin",       "smc91c92_cs",
        "smsc911x",      "smsc9420",
        "starfire",      "stmmac",
        "sundance",      "sungem",
        "sunhme",        "tehuti",
        "tg3",           "tlan",
        "tulip",         "typhoon",
        "uli526x",       "via-rhine",
        "via-velocity",  "vxge",
        "w5100",         "w5300",
        "winbond-840",   "xirc2ps_cs",
        "xircom_cb",     "yellowfin",
};

constexpr const char* kUsbDrivers[] = {
        "asix",    "ax88179_178a", "catc",   "ch9200",  "cx82310_eth", "dm9601",   "gl620a",
        "int51x1", "kalmia",       "kaweth", "lan78xx", "lg-vl600",    "mcs7830",  "net1080",
        "pegasus", "plusb",        "r8152",  "rtl8150", "sierra_net",  "smsc75xx", "smsc95xx",
        "sr9700",  "sr9800",       "usbnet", "zaurus",
};

// The USB core and the class drivers every USB network adapter needs.
constexpr const char* kUsbCore = "usb-common nls_base usbcore usbnet cdc_ether cdc_ncm cdc-wdm";

constexpr const char* kPciDevices = "/proc/bus/pci/devices";
// The USB device list moved to debugfs when usbfs lost it.
constexpr const char* kUsbDevices[] = {"/proc/bus/usb/devices", "/sys/kernel/debug/usb/devices"};

// The vendor and device ids of every PCI device, hashed.
std::string pci_fingerprint()
{
	std::string ids;
	FILE* f = fopen(hw_path(kPciDevices).c_str(), "r");
	if (f) {
		char line[512];
		while (fgets(line, sizeof line, f)) {
			unsigned slot = 0;
			unsigned id = 0;
			if (sscanf(line, "%x %x", &slot, &id) == 2)
				ids = strprintf("%s %x ", ids.c_str(), id).substr(0, 511);
		}
		fclose(f);
	}
	return hash_string(ids);
}

std::optional<std::string> fingerprint(const char* devices_file)
{
	if (devices_file == std::string_view(kPciDevices))
		return pci_fingerprint();
	return hash_file_string(hw_path(devices_file).c_str());
}

Argv load_command(const char* module, bool use_insmod)
{
	return use_insmod ? Argv{"insmod", module} : Argv{"modprobe", module};
}

int load_module(const char* module, bool use_insmod) { return eval_argv(load_command(module, use_insmod)); }

void unload_module(const char* module, bool use_insmod)
{
	if (use_insmod)
		eval_va("rmmod", module);
	else
		eval_va("modprobe", "-r", module);
}

int load_cached(const char* drivers_key, bool use_insmod)
{
	auto drivers = nvram_safe_get(drivers_key);
	for (const auto& m : words(drivers))
		if (is_module_name(m)) // a setting: only module names reach the module tools
			load_module(m.c_str(), use_insmod);
	return drivers.empty() ? 0 : 1;
}

// Each module is kept only when it adds an "eth" interface. Where module loads are only
// recorded, none can add one, and the interfaces are not counted at all.
int probe_modules(const char* drivers_key, std::span<const char* const> modules, bool use_insmod)
{
	const bool loads_run = runs_for_real(load_command("", use_insmod));
	int count = loads_run ? getifcount("eth") : 0;
	std::string kept;
	nvram_set(drivers_key, "");
	for (const char* m : modules) {
		if (load_module(m, use_insmod) != 0) {
			unload_module(m, use_insmod);
			continue;
		}
		int now = loads_run ? getifcount("eth") : count;
		if (now > count) {
			strspcattach(kept, m);
			nvram_set(drivers_key, kept);
			count = now;
		} else {
			unload_module(m, use_insmod);
		}
	}
	return kept.empty() ? 0 : 1;
}

int detect_drivers(const char* devices_file, const char* fingerprint_key, const char* drivers_key,
                   std::span<const char* const> modules, bool use_insmod)
{
	auto hash = fingerprint(devices_file);
	if (!hash)
		return 0;
	if (nvram_match(fingerprint_key, *hash))
		return load_cached(drivers_key, use_insmod);
	int found = probe_modules(drivers_key, modules, use_insmod);
	nvram_set(fingerprint_key, *hash);
	nvram_commit();
	return found;
}

const char* usb_devices_file()
{
	for (const char* f : kUsbDevices)
		if (f_exists(hw_path(f).c_str()))
			return f;
	return kUsbDevices[0];
}

} // namespace

int detect_ethernet_drivers()
{
	int pci = detect_drivers(kPciDevices, "pci_detected", "pcidrivers", kPciDrivers, false);
	insmod(kUsbCore);
	int usb = detect_drivers(usb_devices_file(), "usb_detected", "usbdrivers", kUsbDrivers, true);
	return pci == 1 || usb == 1 ? 1 : 0;
}

int start_detectdrivers()
{
	nvram_set("usb_detected", "0");
	nvram_set("pci_detected", "0");
	detect_ethernet_drivers();
	return 0;
}
