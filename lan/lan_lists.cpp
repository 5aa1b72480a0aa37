// lan/lan_lists.cpp: records of the LAN's list settings.
#include "lan/lan_lists.h"

#include <algorithm>

#include "platform/store/nvram.h"
#include "platform/system/text.h"

namespace {

// Turns the '>'-separated words of the LAN's nvram lists into typed records. The parsers fetch
// fields through field(), which makes an empty field the same as a missing one, and check numbers
// with number_in(). A record without its leading names ends a list, while a bad optional number
// becomes unset or a default. VLAN tags and bondings are stricter and report malformed values as
// Invalid.
std::optional<std::string> field(std::string_view word, int n)
{
	auto f = getentrybyidx(word, n);
	if (f && f->empty())
		return std::nullopt;
	return f;
}

std::optional<int> number_field(std::string_view word, int n, int lo, int hi)
{
	auto f = field(word, n);
	return f ? number_in(*f, lo, hi) : std::nullopt;
}

// Port option flags of the switch's port lists.
constexpr int kTagged = 16000;
constexpr int kFixedMedia = 17000;
constexpr int kSlow = 18000;
constexpr int kTen = 19000;
constexpr int kHalfDuplex = 20000;
constexpr int kDisabled = 21000;

} // namespace

std::optional<int> number_in(std::string_view text, int lo, int hi)
{
	// Nine digits at most keep std::stoi within int, as 999999999 is below 2147483647. Signs and
	// spaces are refused, while leading zeros pass: "007" is 7.
	if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string_view::npos)
		return std::nullopt;
	int n = std::stoi(std::string(text));
	if (n < lo || n > hi)
		return std::nullopt;
	return n;
}

std::optional<BridgeRecord> parse_bridge_record(std::string_view word)
{
	auto name = field(word, 0);
	auto mode = field(word, 1);
	if (!name || !mode)
		return std::nullopt;
	// Out-of-range numbers count as missing: a forward delay of 1001 becomes 15. The MTU stays
	// text and is not checked here.
	return BridgeRecord{
	        .name = *name,
	        .mode = *mode,
	        .priority = number_field(word, 2, 0, 65535),
	        .mtu = field(word, 3),
	        .forward_delay = number_field(word, 4, 0, 1000).value_or(15),
	        .max_age = number_field(word, 5, 0, 1000).value_or(20),
	};
}

std::optional<PortRecord> parse_port_record(std::string_view word)
{
	auto br = field(word, 0);
	auto ifname = field(word, 1);
	if (!br || !ifname)
		return std::nullopt;
	return PortRecord{
	        .bridge = *br,
	        .ifname = *ifname,
	        .priority = number_field(word, 2, 0, 1023),
	        .hairpin = number_field(word, 3, 0, 1),
	        .stp = number_field(word, 4, 0, 1),
	        .path_cost = number_field(word, 5, 1, 200000000),
	};
}

std::vector<PortRecord> port_records()
{
	std::vector<PortRecord> out;
	for (const auto& word : words(nvram_safe_get("bridgesif"))) {
		auto r = parse_port_record(word);
		// The first incomplete record ends the list, so complete ones after it are not read.
		if (!r)
			break;
		out.push_back(std::move(*r));
	}
	return out;
}

ParseResult parse_vlan_tag(std::string_view word, VlanTag& out)
{
	auto ifname = field(word, 0);
	auto tag = field(word, 1);
	if (!ifname || !tag)
		return ParseResult::End;
	auto id = number_in(*tag, 1, 4094);
	auto prio = field(word, 2);
	// A missing priority is 0, but one that is present and bad, such as 9, makes the record
	// Invalid. out is written only on Ok.
	auto p = prio ? number_in(*prio, 0, 7) : std::optional<int>(0);
	if (!is_link_name(*ifname) || !id || !p)
		return ParseResult::Invalid;
	out = VlanTag{.ifname = *ifname, .tag = *id, .priority = *p};
	return ParseResult::Ok;
}

ParseResult parse_bonding(std::string_view word, Bonding& out)
{
	size_t gt = word.find('>');
	// Only the first '>' splits the word; with nothing after it, as in "bond0>", the list ends.
	if (gt == std::string_view::npos || gt + 1 >= word.size())
		return ParseResult::End;
	std::string_view bond = word.substr(0, gt);
	std::string_view member = word.substr(gt + 1);
	if (!is_link_name(bond) || !is_link_name(member))
		return ParseResult::Invalid;
	out = Bonding{std::string(bond), std::string(member)};
	return ParseResult::Ok;
}

PortVlans parse_port_vlans(std::string_view list)
{
	PortVlans p;
	for (const auto& w : words(list)) {
		auto v = number_in(w, 0, 99999);
		if (!v)
			continue;
		switch (*v) {
		case kTagged:
			p.tagged = true;
			break;
		case kFixedMedia:
			p.fixed_media = true;
			break;
		case kSlow:
			p.slow = true;
			break;
		case kTen:
			p.ten = true;
			break;
		case kHalfDuplex:
			p.half_duplex = true;
			break;
		case kDisabled:
			p.disabled = true;
			break;
		default:
			// Numbers below 16000 are slots and unknown ones above are dropped: "1 3 16000 18000"
			// gives slots 1 and 3, tagged and slow.
			if (*v < kTagged)
				p.slots.push_back(*v);
		}
	}
	return p;
}

std::string cpu_mask(int n)
{
	std::string out;
	for (int top = (n - 1) / 32; top >= 0; top--) {
		// The top group holds the remainder and is not zero-padded: n = 40 gives 8 bits, then 32,
		// so "ff,ffffffff". A full group is special-cased because shifting a 32-bit long by 32 is
		// undefined.
		int bits = std::min(32, n - top * 32);
		unsigned long group = bits == 32 ? 0xffffffffUL : ((1UL << bits) - 1);
		out += strprintf(out.empty() ? "%lx" : "%08lx", group);
		if (top > 0)
			out += ',';
	}
	return out;
}
