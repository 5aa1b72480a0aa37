// boot/migrate.cpp: clearing volatile settings and migrating settings of older firmware.
#include <cstdlib>
#include <string>

#include "boot/boot.h"
#include "boot/migration.h"
#include "platform/router/board.h"
#include "platform/system/log.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"

namespace {

constexpr const char* kDroppedAtBoot[] = {
        "filter_services0", "filter_services1", "filter_services2", "filter_services3", "filter_services4",
        "filter_services5", "filter_services6", "filter_services7", "3gcontrol",        "3gdata",
        "wan_3g_mode",      "wan_3g_signal",    "wan_3g_status",    "wan_3g_imsi"};

constexpr const char* kQueueDisciplines[] = {"codel", "fq_codel", "fq_codel_fast", "pie", "cake"};

// The most Ethernet-over-IP tunnels the configuration offers; a larger count is not a real
// configuration and would keep the boot writing keys for hours.
constexpr int kMaxTunnels = 32;

void reset_tunnel_failstates()
{
	int tunnels = nvram_count("oet_tunnels", kMaxTunnels);
	for (int i = 1; i <= tunnels; i++)
		if (nvram_nset("0", "oet%d_failstate", i) != 0)
			break; // a store that refuses one write refuses the rest
}

void clear_volatile_keys()
{
	nvram_unset("wl0_hwaddr");
	nvram_set("wan_get_dns", "");
	nvram_set("openvpn_get_dns", "");
	nvram_set("filter_id", "1");
	nvram_set("ddns_change", "");
	nvram_unset("action_service");
	nvram_set("wan_get_domain", "");
	nvram_set("ping_ip", "");
	nvram_set("ping_times", "");
	nvram_set("filter_port", "");
	reset_tunnel_failstates();
}

// Port forwards that an old messenger client opened through UPnP are stale after a reboot.
void clear_upnp_forwards()
{
	if (nvram_matchi("restore_defaults", 1) || nvram_matchi("upnpcas", 1)) {
		nvram_set("upnp_clear", "1");
		return;
	}
	for (int i = 0; i < 256; i++) {
		auto key = strprintf("forward_port%d", i);
		if (nvram_safe_get(key).find("msmsgs") != std::string::npos)
			nvram_unset(key);
	}
}

void replace_value(const char* key, const char* from, const char* to)
{
	if (nvram_match(key, from))
		nvram_set(key, to);
}

void migrate_simple_values()
{
	nvram_set("upnp_wan_proto", "");
	if (check_hw_type() == 6) {
		nvram_set("opo", "0");
		nvram_set("ag0", "0");
	}
	for (int port = 1; port <= 4; port++)
		replace_value(strprintf("svqos_port%dbw", port).c_str(), "full", "FULL");
	for (const char* k : kDroppedAtBoot)
		nvram_unset(k);
	for (const char* k : {"openvpn_lzo", "openvpncl_lzo"}) {
		replace_value(k, "0", "no");
		replace_value(k, "1", "adaptive");
	}
	nvram_unset("vdsl_state");
	nvram_unset("fromvdsl");
	nvram_unset("do_reboot");
	nvram_set("auth_time", "0");
	nvram_set("dist_type", "std");
	if (nvram_empty("hopseq") || nvram_empty("hopdwell")) {
		nvram_set("hopdwell", "1000");
		nvram_set("hopseq", "0");
	}
	nvram_unset("lasthour");
}

void migrate_qos()
{
	bool known = false;
	for (const char* q : kQueueDisciplines)
		known = known || nvram_match("svqos_aqd", q);
	if (!known)
		nvram_set("svqos_aqd", "sfq");
	auto macs = nvram_safe_get("svqos_macs");
	if (!macs.empty())
		nvram_set("svqos_macs", normalise_qos_records(macs, 6, true));
	auto ips = nvram_safe_get("svqos_ips");
	if (!ips.empty())
		nvram_set("svqos_ips", normalise_qos_records(ips, 5, false));
}

// Format 5: radios are named wlanN instead of athN. False when the store could not be listed;
// the remaining steps then wait for the next boot.
bool migrate_to_5()
{
	nvram_set("nvram_ver", "5");
	nvram_set("block_multicast", "1");
	if (!rename_wireless_interfaces())
		return false;
	rewrite_record_lists();
	nvram_async_commit();
	return true;
}

// Format 6: switch VLAN ids above 15 moved into the thousands.
void migrate_to_6()
{
	nvram_set("nvram_ver", "6");
	nvram_set("portvlan_count", "16");
	for (int port = 0; port <= 6; port++) {
		auto key = strprintf("port%dvlans", port);
		if (nvram_exists(key))
			nvram_set(key, rewrite_port_vlans(nvram_safe_get(key)));
	}
	nvram_set("portvlanlist", "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15");
}

void migrate_format()
{
	std::string text;
	if (nvram_read("nvram_ver", &text) == NvramRead::failed)
		return; // an unknown format is not migrated again
	int ver = atoi(text.c_str());
	if (ver <= 4 && !migrate_to_5())
		return;
	if (ver <= 5)
		migrate_to_6();
	if (ver <= 6) {
		nvram_set("nvram_ver", "7");
		nvram_set("wifi_display", "wlan0");
	}
	if (ver <= 8)
		nvram_set("nvram_ver", "9");
}

} // namespace

int start_nvram()
{
	// Every step below rewrites values it reads: none runs on a store that cannot be read.
	if (nvram_read("nvram_ver") == NvramRead::failed) {
		kr_logerror("nvram: the settings store cannot be read; no setting was migrated\n");
		return -1;
	}
	clear_volatile_keys();
	clear_upnp_forwards();
	migrate_simple_values();
	migrate_qos();
	migrate_format();
	return 0;
}
