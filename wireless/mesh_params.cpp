// wireless/mesh_params.cpp: the kernel's 802.11s mesh parameters, applied to the mesh
// interfaces once they are up.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/router/board.h"
#include "platform/store/nvram.h"
#include "platform/system/exec.h"
#include "platform/system/log.h"
#include "platform/system/text.h"
#include "wireless/wireless.h"

namespace {

// Hands mesh settings from NVRAM to the kernel through iw. The entry point walks the radios and
// passes on the mesh interfaces that are not switched off; each table row is then looked up under
// the interface's own key, checked by kind and set. A bad value is logged and skipped, so the rows
// after it still apply. The wait before a radio's settings goes through a replaceable function
// pointer, the one piece of shared state.
enum class MeshValue { integer, power_mode };

struct MeshParam {
	const char* name; // as iw takes it
	const char* dflt;
	// Rows with numeric values can leave this out; a new row with a word as its value needs its
	// own kind and a branch in valid_value, or its default would be rejected.
	MeshValue kind = MeshValue::integer;
};

constexpr MeshParam kMeshParams[] = {
        {"mesh_fwding", "1"},
        {"mesh_retry_timeout", "100"},
        {"mesh_confirm_timeout", "100"},
        {"mesh_holding_timeout", "100"},
        {"mesh_max_peer_links", "255"},
        {"mesh_max_retries", "3"},
        {"mesh_ttl", "31"},
        {"mesh_element_ttl", "31"},
        {"mesh_auto_open_plinks", "1"},
        {"mesh_hwmp_max_preq_retries", "4"},
        {"mesh_path_refresh_time", "1000"},
        {"mesh_min_discovery_timeout", "100"},
        {"mesh_hwmp_active_path_timeout", "5000"},
        {"mesh_hwmp_preq_min_interval", "10"},
        {"mesh_hwmp_net_diameter_traversal_time", "50"},
        {"mesh_hwmp_rootmode", "0"},
        {"mesh_hwmp_rann_interval", "5000"},
        {"mesh_gate_announcements", "0"},
        {"mesh_sync_offset_max_neighor", "10"},
        {"mesh_rssi_threshold", "0"},
        {"mesh_hwmp_active_path_to_root_timeout", "6000"},
        {"mesh_hwmp_confirmation_interval", "5000"},
        {"mesh_power_mode", "active", MeshValue::power_mode},
        {"mesh_awake_window", "10"},
        {"mesh_plink_timeout", "0"},
        {"mesh_nolearn", "0"},
        {"mesh_connected_to_gate", "0"},
        {"mesh_connected_to_as", "0"},
};

void real_pause(unsigned seconds) { sleep(seconds); }
void (*g_pause)(unsigned) = real_pause;

// A decimal integer (the RSSI threshold may be negative) that fits in 32 bits.
bool plain_integer(const std::string& v)
{
	// Eleven characters is the length of "-2147483648"; the limit also keeps strtoll far from
	// overflow.
	if (v.empty() || v.size() > 11)
		return false;
	size_t i = v[0] == '-' ? 1 : 0;
	// A lone "-" has no digits and is refused.
	if (i == v.size())
		return false;
	for (size_t k = i; k < v.size(); k++)
		if (v[k] < '0' || v[k] > '9')
			return false;
	long long n = strtoll(v.c_str(), nullptr, 10);
	// Covers both signed and unsigned 32-bit values: "4294967295" passes, while "4294967296" gets
	// past the length test and fails here.
	return n >= -2147483648LL && n <= 4294967295LL;
}

bool valid_value(const MeshParam& p, const std::string& v)
{
	if (p.kind == MeshValue::power_mode)
		return v == "active" || v == "light" || v == "deep";
	return plain_integer(v);
}

bool disabled(const std::string& ifname)
{
	return nvram_match(ifname + "_net_mode", "disabled") || nvram_match(ifname + "_mode", "disabled");
}

} // namespace

// A null argument puts the real sleep back, so g_pause can be called without a check.
void set_mesh_params_pause(void (*pause)(unsigned)) { g_pause = pause ? pause : real_pause; }

void set_mesh_params(const char* ifname)
{
	kr_debug(0, "mac80211: start %s\n", __func__);
	for (const auto& p : kMeshParams) {
		// For wlan0 and mesh_ttl the key is "wlan0_mesh_ttl", with "31" as the fallback.
		std::string key = std::string(ifname) + "_" + p.name;
		std::string value = nvram_default_get(key, p.dflt);
		if (!valid_value(p, value)) {
			kr_loginfo("mesh", "%s: %s is not a valid value, left as the kernel has it\n",
			           key.c_str(), value.c_str());
			continue;
		}
		eval_va("iw", "dev", ifname, "set", "mesh_param", p.name, value);
	}
	kr_debug(0, "mac80211: leave %s\n", __func__);
}

int mesh_params_main(int, char**)
{
	kr_debug(0, "mac80211: start %s\n", __func__);
	int radios = getdevicecount();
	for (int i = 0; i < radios; i++) {
		std::string radio = strprintf("wlan%d", i);
		// A disabled radio takes its virtual interfaces with it and costs no wait.
		if (disabled(radio))
			continue;
		// One wait per enabled radio, spent even when none of its interfaces is a mesh point.
		g_pause(3);
		if (nvram_match(radio + "_mode", "mesh"))
			set_mesh_params(radio.c_str());
		for (const auto& vif : words(nvram_nget("wlan%d_vifs", i)))
			if (nvram_match(vif + "_mode", "mesh") && !disabled(vif))
				set_mesh_params(vif.c_str());
	}
	kr_debug(0, "mac80211: leave %s\n", __func__);
	return 0;
}
