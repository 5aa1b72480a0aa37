// platform/router/lan_query.cpp: bridge, port and MAC queries answered from the settings.
#include "platform/router/lan_query.h"

#include <cstdint>
#include <cstdio>
#include <optional>

#include "platform/system/files.h"
#include "platform/net/net.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"

namespace {

struct BridgeRecord {
	std::string mode;
	std::optional<std::string> forward_delay;
	std::optional<std::string> max_age;
};

// The `bridges` record of br; a record without name or mode ends the list.
std::optional<BridgeRecord> bridge_record(std::string_view br)
{
	for (const auto& word : words(nvram_safe_get("bridges"))) {
		auto name = getentrybyidx(word, 0);
		auto mode = getentrybyidx(word, 1);
		if (!name || !mode || name->empty() || mode->empty())
			break;
		if (*name == br)
			return BridgeRecord{*mode, getentrybyidx(word, 4), getentrybyidx(word, 5)};
	}
	return std::nullopt;
}

// A decimal field within [lo, hi], else dflt.
int number_or(const std::optional<std::string>& field, int lo, int hi, int dflt)
{
	if (!field || field->empty() || field->size() > 9 ||
	    field->find_first_not_of("0123456789") != std::string::npos)
		return dflt;
	int n = std::stoi(*field);
	return (n >= lo && n <= hi) ? n : dflt;
}

bool parse_mac(std::string_view text, uint64_t& out)
{
	if (!is_mac_text(text))
		return false;
	out = 0;
	for (size_t i = 0; i < 17; i += 3)
		out = out << 8 | std::stoul(std::string(text.substr(i, 2)), nullptr, 16);
	return true;
}

std::string mac_of(uint64_t v)
{
	v &= 0xffffffffffffULL;
	return strprintf("%02X:%02X:%02X:%02X:%02X:%02X", unsigned(v >> 40 & 255), unsigned(v >> 32 & 255),
	                 unsigned(v >> 24 & 255), unsigned(v >> 16 & 255), unsigned(v >> 8 & 255),
	                 unsigned(v & 255));
}

std::string mac_step(std::string_view mac, int64_t delta)
{
	uint64_t v = 0;
	return parse_mac(mac, v) ? mac_of(v + static_cast<uint64_t>(delta)) : std::string();
}

} // namespace

std::string getBridge(std::string_view ifname)
{
	for (const auto& word : words(nvram_safe_get("bridgesif"))) {
		auto br = getentrybyidx(word, 0);
		auto port = getentrybyidx(word, 1);
		if (!br || !port || br->empty() || port->empty())
			break;
		if (*port == ifname)
			return *br;
	}
	std::string lan = nvram_safe_get("lan_ifname");
	return lan.empty() ? "br0" : lan;
}

std::string getBridgeSTPType(std::string_view br)
{
	if (auto rec = bridge_record(br))
		return rec->mode;
	return (br == "br0" && nvram_matchi("lan_stp", 1)) ? "STP" : "Off";
}

int getBridgeSTP(std::string_view br) { return getBridgeSTPType(br) != "Off" ? 1 : 0; }

int getBridgeMaxAge(std::string_view br)
{
	auto rec = bridge_record(br);
	return number_or(rec ? rec->max_age : std::nullopt, 0, 1000, 20);
}

int getBridgeForwardDelay(std::string_view br)
{
	auto rec = bridge_record(br);
	return number_or(rec ? rec->forward_delay : std::nullopt, 0, 1000, 15);
}

std::string getMTU(std::string_view ifname)
{
	int mtu = number_or(nvram_nget("%.*s_mtu", int(ifname.size()), ifname.data()), 68, 65535, 1500);
	return std::to_string(mtu);
}

std::string getTXQ(std::string_view ifname)
{
	int current = get_txqueuelen(ifname);
	int txq = number_or(nvram_nget("%.*s_txq", int(ifname.size()), ifname.data()), 0, 1000000,
	                    current > 0 ? current : 1000);
	return std::to_string(txq);
}

bool is_mac_text(std::string_view mac)
{
	if (mac.size() != 17)
		return false;
	for (size_t i = 0; i < 17; i++) {
		char c = mac[i];
		bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
		if (i % 3 == 2 ? c != ':' : !hex)
			return false;
	}
	return true;
}

std::string getSystemMac()
{
	for (const char* key : {"et0macaddr_safe", "et0macaddr"}) {
		std::string mac = nvram_safe_get(key);
		if (is_mac_text(mac))
			return mac;
	}
	return {};
}

std::string MAC_ADD(std::string_view mac) { return mac_step(mac, 1); }
std::string MAC_SUB(std::string_view mac) { return mac_step(mac, -1); }

int getPortMapping(int logical) { return logical; }

std::string get_wdev() { return "wlan0"; }

int check_action()
{
	constexpr std::string_view kBusy[] = {"ACT_TFTP_UPGRADE", "ACT_WEB_UPGRADE", "ACT_WEBS_UPGRADE",
	                                      "ACT_SW_RESTORE", "ACT_HW_RESTORE"};
	// Only our own regular file counts: /tmp is shared with daemons running as nobody, and a
	// file, link or FIFO of theirs must neither stop every DHCP and PPP event nor block one.
	unique_fd fd(open_own_file("/tmp/action"));
	std::string text;
	if (!fd || !read_all(fd.get(), &text, 4096))
		return 0;
	for (const auto& w : words(text))
		for (auto busy : kBusy)
			if (w == busy)
				return 1;
	return 0;
}
