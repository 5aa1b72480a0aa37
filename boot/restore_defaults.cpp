// boot/restore_defaults.cpp: writing the factory defaults, at a reset and at every boot.
#include <glob.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "boot/boot.h"
#include "boot/defaults.h"
#include "build_config.h"
#include "core/core.h"
#include "platform/router/board.h"
#include "platform/system/log.h"
#include "platform/net/net.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"

namespace {

// This board's interface names win over the generic defaults of the same keys.
constexpr default_pair kInterfaceDefaults[] = {
        {"lan_ifname", "br0"},   {"lan_ifnames", "ixp0 wlan0 wlan1 wlan2 wlan3"},
        {"wan_ifname2", "ixp1"}, {"wan_ifname", "ixp1"},
        {"wan_default", "ixp1"}, {"wan_ifnames", "ixp1"},
};

// Keys of features that a full restore always drops.
constexpr const char* kFullRestoreDrops[] = {
        "ppp_username_1",     "ppp_passwd_1",        "ppp_idletime_1",       "ppp_demand_1",
        "ppp_redialperiod_1", "ppp_service_1",       "mpppoe_enable",        "mpppoe_dname",
        "hsiab_mode",         "hsiab_provider",      "hsiab_device_id",      "hsiab_device_password",
        "hsiab_admin_url",    "hsiab_registered",    "hsiab_configured",     "hsiab_register_ops",
        "hsiab_session_ops",  "hsiab_config_ops",    "hsiab_manual_reg_ops", "hsiab_proxy_host",
        "hsiab_proxy_port",   "hsiab_conf_time",     "hsiab_stats_time",     "hsiab_session_time",
        "hsiab_sync",         "hsiab_config",        "artemis_enable",       "artemis_SVCGLOB",
        "artemis_HB_DB",      "artemis_provisioned",
};

// Run-time state that never survives a boot.
constexpr const char* kStaleState[] = {"shutdown", "cert_running", "probe_working", "probe_blacklist"};
constexpr const char* kStaleIpv6[] = {"rc_opt_run", "ipv6_get_dns", "ipv6_get_domain", "ipv6_get_sip_name",
                                      "ipv6_get_sip_servers"};
constexpr const char* kZeroedFlags[] = {"service_running", "ntp_success", "wanup", "sysup"};

const char* interface_default(std::string_view key)
{
	for (const auto& d : kInterfaceDefaults)
		if (key == d.key)
			return d.value;
	return nullptr;
}

// Decided inside the write that clears the store, so that a value which cannot be read never
// counts as missing: such a batch fails and nothing is cleared.
bool wants_full_restore(NvramBatch& b)
{
	bool full = !b.match("sv_restore_defaults", "0");
	if (b.match("product_name", "INSPECTION")) {
		b.unset("product_name");
		full = true;
	}
	return full || !b.exists("router_name");
}

int radio_count(int brand)
{
	if (brand == 43797 || brand == 46106)
		return 2;
	return getdevicecount();
}

// Per-radio keys of radios the board does not have are left out.
bool key_for_missing_radio(std::string_view key, int radios)
{
	if (radios <= 1 && (key.starts_with("wl1_") || key.starts_with("wl2_")))
		return true;
	return radios == 2 && key.starts_with("wl2_");
}

void fill_defaults(NvramBatch& b, bool full, int radios)
{
	for (const auto& d : load_defaults()) {
		if (!full && b.exists(d.key))
			continue;
		if (const char* v = interface_default(d.key)) {
			b.set(d.key, v);
			continue;
		}
		if (!key_for_missing_radio(d.key, radios))
			b.set(d.key, d.value);
	}
}

void set_factory_credentials_if_missing(NvramBatch& b)
{
	auto user = b.safe_get("http_username");
	if (!user.empty() && user != "admin")
		return;
	b.set("http_username", FACTORY_HTTP_USERNAME_HASH);
	b.set("http_passwd", FACTORY_HTTP_PASSWD_HASH);
}

void set_port_vlans(NvramBatch& b)
{
	if (b.exists("port0vlans"))
		return;
	bool two_vlans = !b.exists("vlan2ports") && b.exists("vlan1ports") && b.exists("vlan0ports");
	b.set("port0vlans", two_vlans ? "1" : "2");
	for (int port = 1; port <= 4; port++)
		b.set(strprintf("port%dvlans", port), two_vlans ? "0" : "1");
	b.set("port5vlans", two_vlans ? "0 1 16000" : "1 2 16000");
}

void clear_boot_state(NvramBatch& b)
{
	b.set("os_version", FIRMWARE_REVISION);
	for (const char* k : kStaleState)
		b.unset(k);
	if (!b.exists("overclocking") && b.exists("clkfreq")) {
		auto clk = b.safe_get("clkfreq");
		b.set("overclocking", clk.substr(0, clk.find(',')));
	}
	b.unset("flash_active");
	for (const char* k : kZeroedFlags)
		b.set(k, "0");
	for (const char* k : kStaleIpv6)
		b.unset(k);
}

// A start address that holds only the last byte gets the LAN's first three bytes. An empty value
// stays empty: it would otherwise become the bare "a.b.c." prefix.
void repair_dhcp_start(NvramBatch& b)
{
	auto start = b.safe_get("dhcp_start");
	if (start.empty() || start.size() > 3)
		return;
	auto lan = b.safe_get("lan_ipaddr");
	b.set("dhcp_start", strprintf("%d.%d.%d.%s", get_single_ip(lan, 0), get_single_ip(lan, 1),
	                              get_single_ip(lan, 2), start.c_str()));
}

// Every default and every repair of a boot in one store transaction: a crash leaves all of them
// or none.
int write_defaults(bool full, int radios)
{
	NvramBatch b;
	fill_defaults(b, full, radios);
	set_factory_credentials_if_missing(b);
	if (full) {
		b.set("lan_ipaddr", "192.168.1.1");
		set_port_vlans(b);
	}
	clear_boot_state(b);
	repair_dhcp_start(b);
	if (check_now_boot())
		b.set("portprio_support", "0");
	return b.commit();
}

// The web style must name an installed style; otherwise the first one that is not "pwc" is taken.
void repair_router_style(bool full)
{
	glob_t g{};
	if (glob("/www/style/*", 0, nullptr, &g) != 0) {
		globfree(&g);
		return;
	}
	std::string style;
	if (nvram_read("router_style", &style) == NvramRead::failed)
		return; // a style that cannot be read is not replaced
	std::string candidate;
	bool found = false;
	for (size_t i = 0; i < g.gl_pathc; i++) {
		auto name = base_name(g.gl_pathv[i]);
		if (name == style)
			found = true;
		if (candidate.empty() && name != "pwc")
			candidate = name;
	}
	globfree(&g);
	if (found || candidate.empty())
		return;
	nvram_set("router_style", candidate);
	if (!full)
		nvram_async_commit();
}

void finish_full_restore()
{
	for (const char* k : kFullRestoreDrops)
		nvram_safe_unset(k);
	nvram_async_commit();
}

} // namespace

int start_defaults()
{
	fprintf(stderr, "restore nvram to defaults\n");
	NvramBatch b;
	b.clear();
	for (const auto& d : load_defaults())
		b.set(d.key, d.value);
	if (b.commit() != 0) {
		kr_logerror("defaults: the settings store cannot be written; nothing was changed\n");
		return -1;
	}
	nvram_commit();
	return 0;
}

int start_restore_defaults()
{
	int brand = getRouterBrand(); // before a clear: the board code may be a setting
	NvramBatch decision;
	bool full = wants_full_restore(decision);
	if (full)
		decision.clear();
	if (decision.commit() != 0) {
		kr_logerror("restore_defaults: the settings store cannot be read; nothing was changed\n");
		return -1;
	}
	int radios = radio_count(brand);
	run_custom_scripts(".pf");
	if (write_defaults(full, radios) != 0) {
		kr_logerror("restore_defaults: the settings store cannot be written; no default was set\n");
		return -1;
	}
	repair_router_style(full);
	if (full)
		finish_full_restore();
	return 0;
}
