// boot/migrate_records.cpp: rewriting records written by older firmware.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "boot/migration.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"

namespace {

// A list record of the migrated format: its key, the number of fields, the interface field (from
// 0), and whether every field is followed by the separator (":") or fields are joined (">").
struct record_list {
	const char* key;
	int fields;
	int ifname_field;
	bool trailing_colons;
};

constexpr record_list kRecordLists[] = {
        {"bridgesif", 6, 1, false}, {"vlan_tags", 3, 0, false},         {"static_route", 5, 4, true},
        {"mdhcpd", 5, 0, false},    {"olsrd_interfaces", 10, 0, false},
};

// Fields 4 to 6 of a bridge port record: priority, path cost and hairpin defaults.
constexpr const char* kBridgesifDefaults[] = {"0", "1", "100"};

std::vector<std::string_view> split_blanks(std::string_view s)
{
	std::vector<std::string_view> out;
	size_t i = 0;
	while (i < s.size()) {
		while (i < s.size() && s[i] == ' ')
			i++;
		size_t j = i;
		while (j < s.size() && s[j] != ' ')
			j++;
		if (j > i)
			out.push_back(s.substr(i, j - i));
		i = j;
	}
	return out;
}

std::string join(const std::vector<std::string>& words)
{
	std::string out;
	for (const auto& w : words)
		strspcattach(out, w);
	return out;
}

bool old_radio_name(std::string_view word)
{
	return word.size() > 3 && word.starts_with("ath") && word[3] >= '0' && word[3] <= '9';
}

// "ath0_ssid" -> "wlan0_ssid", "bat_ath1" -> "bat_wlan1"; other keys stay.
std::string renamed_key(std::string_view key)
{
	if (old_radio_name(key))
		return "wlan" + std::string(key.substr(3));
	if (key.starts_with("bat_") && old_radio_name(key.substr(4)))
		return "bat_wlan" + std::string(key.substr(7));
	return std::string(key);
}

// The words of a value with "athN..." words renamed; changed tells whether any was.
std::string renamed_value(std::string_view value, bool* changed)
{
	std::vector<std::string> out;
	for (auto w : split_blanks(value)) {
		if (old_radio_name(w)) {
			out.push_back("wlan" + std::string(w.substr(3)));
			*changed = true;
		} else {
			out.emplace_back(w);
		}
	}
	return join(out);
}

std::string rewrite_record(std::string_view record, const record_list& list)
{
	std::string out;
	for (int i = 0; i < list.fields; i++) {
		auto field = getentrybyidx(record, i);
		std::string v = field ? *field : "";
		if (!field && list.key == std::string_view("bridgesif") && i >= 3)
			v = kBridgesifDefaults[i - 3];
		if (i == list.ifname_field && v.starts_with("ath"))
			v = "wlan" + v.substr(3);
		if (list.trailing_colons)
			out += v + ":";
		else
			out += (i ? ">" : "") + v;
	}
	return out;
}

bool parse_number(std::string_view word, long* n)
{
	std::string w(word);
	char* end = nullptr;
	*n = strtol(w.c_str(), &end, 10);
	return !w.empty() && end && *end == '\0';
}

int moved_vlan_id(int id)
{
	switch (id) {
	case 18:
		return 19000;
	case 19:
		return 20000;
	case 20:
		return 21000;
	case 21:
		return 18000;
	default:
		return id >= 16 && id <= 31 ? id * 1000 : id;
	}
}

} // namespace

std::string normalise_qos_records(std::string_view list, size_t fields, bool drop_daemons)
{
	std::vector<std::string> out;
	std::vector<std::string> record;
	auto finish = [&] {
		while (record.size() < fields)
			record.emplace_back("0");
		bool daemon = record[3] == "hostapd" || record[3] == "pppd";
		if (!(drop_daemons && daemon)) {
			record.emplace_back("|");
			out.push_back(join(record));
		}
		record.clear();
	};
	for (auto w : split_blanks(list)) {
		if (w != "|") {
			// Words past the last field up to the bar are not part of the record.
			if (record.size() < fields)
				record.emplace_back(w);
		} else if (record.size() + 2 < fields) {
			return join(out);
		} else {
			finish();
		}
	}
	// The last record may lack its bar when it is complete.
	if (record.size() == fields)
		finish();
	return join(out);
}

bool rename_wireless_interfaces()
{
	size_t size = nvram_size();
	std::vector<char> buf(size + 1);
	if (nvram_getall(buf.data(), buf.size()) != 0)
		return false;
	for (const char* p = buf.data(); *p; p += strlen(p) + 1) {
		std::string_view entry(p);
		auto eq = entry.find('=');
		if (eq == std::string_view::npos)
			continue;
		auto key = entry.substr(0, eq);
		auto value = entry.substr(eq + 1);
		auto new_key = renamed_key(key);
		bool changed = false;
		auto new_value = renamed_value(value, &changed);
		if (new_key == key && !changed)
			continue;
		if (!changed)
			new_value = value;
		if (new_key != key)
			nvram_unset(key);
		nvram_set(new_key, new_value);
	}
	return true;
}

void rewrite_record_lists()
{
	for (const auto& list : kRecordLists) {
		auto value = nvram_safe_get(list.key);
		if (value.empty())
			continue;
		std::vector<std::string> out;
		for (auto record : split_blanks(value))
			out.push_back(rewrite_record(record, list));
		nvram_set(list.key, join(out));
	}
}

std::string rewrite_port_vlans(std::string_view list)
{
	std::string out;
	bool first = true;
	for (auto w : split_blanks(list)) {
		long n = 0;
		int id = parse_number(w, &n) ? moved_vlan_id(static_cast<int>(n)) : 0;
		out = first ? strprintf("%d", id) : strprintf("%s %d", out.c_str(), id);
		first = false;
	}
	return out;
}
