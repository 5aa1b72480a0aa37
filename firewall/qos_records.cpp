// firewall/qos_records.cpp: the record walks of svqos_svcs, svqos_macs, svqos_ips, svqos_devs
// and svqos_pkts, with the check of every field against its type.
#include "firewall/qos_records.h"

#include <charconv>
#include <optional>

#include "firewall/fields.h"
#include "platform/router/lan_query.h"
#include "platform/system/text.h"

namespace {

constexpr size_t kMaxWord = 31; // the lists' words are at most 31 bytes

// The records of a list: the texts between "|", each split at blanks; empty ones are skipped.
std::vector<std::vector<std::string>> records(std::string_view list)
{
	std::vector<std::vector<std::string>> out;
	while (!list.empty()) {
		size_t bar = list.find('|');
		std::string_view rec = list.substr(0, bar);
		list = bar == std::string_view::npos ? std::string_view() : list.substr(bar + 1);
		auto fields = words(rec);
		if (!fields.empty()) // blanks after the last record, or a bare "|"
			out.push_back(std::move(fields));
	}
	return out;
}

std::optional<int> number(const std::string& s)
{
	int v = 0;
	auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
	if (ec != std::errc() || end != s.data() + s.size() || s.empty())
		return std::nullopt;
	return v;
}

// The leading fields of a record as text (t) and numbers (n) by the pattern ('s' word, 'd'
// number); how many were read, stopping at the first that does not read.
size_t scan(const std::vector<std::string>& f, std::string_view pattern, std::vector<std::string>& t,
            std::vector<int>& n)
{
	size_t i = 0;
	for (; i < pattern.size() && i < f.size(); i++) {
		if (f[i].size() > kMaxWord)
			break;
		if (pattern[i] == 'd') {
			auto v = number(f[i]);
			if (!v)
				break;
			n.push_back(*v);
		} else {
			t.push_back(f[i]);
		}
	}
	return i;
}

bool is_port_data(const std::string& type, const std::string& data)
{
	bool ports = type.find("udp") != std::string::npos || type.find("tcp") != std::string::npos ||
	             type.find("both") != std::string::npos;
	return !ports || valid_port_or_range(data);
}

bool is_type_word(const std::string& s)
{
	for (char c : s)
		if (!(c >= 'a' && c <= 'z') && !(c >= '0' && c <= '9'))
			return false;
	return !s.empty();
}

} // namespace

std::vector<QosService> parse_svqos_svcs(std::string_view list)
{
	std::vector<QosService> out;
	for (const auto& f : records(list)) {
		std::vector<std::string> t;
		std::vector<int> n;
		if (scan(f, "sssd", t, n) < 4)
			break;
		QosService s{t[0], t[1], t[2], n[0]};
		if (!is_plain_word(s.name) || !is_type_word(s.type) || !is_plain_word(s.data) ||
		    !is_port_data(s.type, s.data)) {
			log_skipped("svqos_svcs", s.name + " " + s.type + " " + s.data,
			            "not a service record");
			continue;
		}
		out.push_back(std::move(s));
	}
	return out;
}

std::vector<QosMacRecord> parse_svqos_macs(std::string_view list)
{
	std::vector<QosMacRecord> out;
	for (const auto& f : records(list)) {
		std::vector<std::string> t;
		std::vector<int> n;
		if (scan(f, "sddsdd", t, n) < 6)
			break;
		if (!is_mac_text(t[0])) {
			log_skipped("svqos_macs", t[0], "not a MAC address");
			continue;
		}
		out.push_back({t[0], n[0], n[1], t[1], n[2], n[3]});
	}
	return out;
}

std::vector<QosIpRecord> parse_svqos_ips(std::string_view list)
{
	std::vector<QosIpRecord> out;
	for (const auto& f : records(list)) {
		std::vector<std::string> t;
		std::vector<int> n;
		if (scan(f, "sdddd", t, n) < 5)
			break;
		if (!valid_addr_or_net(t[0])) {
			log_skipped("svqos_ips", t[0], "not an address or network");
			continue;
		}
		out.push_back({t[0], n[0], n[1], n[2], n[3]});
	}
	return out;
}

std::vector<QosDevRecord> parse_svqos_devs(std::string_view list)
{
	std::vector<QosDevRecord> out;
	for (const auto& f : records(list)) {
		std::vector<std::string> t;
		std::vector<int> n;
		size_t got = scan(f, "sdddds", t, n);
		if (got < 5)
			break;
		std::string service = got == 6 && t[1] != "none" ? t[1] : "";
		if (!valid_rule_ifname(t[0]) || (!service.empty() && !is_plain_word(service))) {
			log_skipped("svqos_devs", t[0], "not a device record");
			continue;
		}
		out.push_back({t[0], n[0], n[1], n[2], n[3], service});
	}
	return out;
}

std::vector<std::string> parse_svqos_pkts(std::string_view list)
{
	static constexpr std::string_view kKinds[] = {"ICMP", "ACK", "SYN", "FIN", "RST", "URG", "PSH"};
	std::vector<std::string> out;
	for (const auto& w : words(list)) {
		bool known = false;
		for (auto k : kKinds)
			known = known || w == k;
		if (known)
			out.push_back(w);
		else
			log_skipped("svqos_pkts", w, "not a packet kind");
	}
	return out;
}
