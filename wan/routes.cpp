// wan/routes.cpp: the default route, the user's static routes and policy rules, and the route
// scripts the DHCP clients leave behind.
//
// Every field of a `static_route` or `pbr_rule` entry (and of /tmp/pbr_old) is checked before
// it becomes a word of an `ip` argument vector; an entry with a field that fails its check is
// skipped whole, so a half-read entry never installs a different route or rule.
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/system/exec.h"
#include "platform/system/files.h"
#include "platform/system/log.h"
#include "platform/net/net.h"
#include "platform/store/nvram.h"
#include "platform/system/text.h"
#include "wan/checks.h"
#include "wan/wan.h"

namespace {

constexpr const char* kPbrOld = "/tmp/pbr_old";
// Route scripts of the IPTV and the WAN DHCP clients, run again after every bring-up.
constexpr const char* kRouteScripts[] = {"/tmp/tvrouting", "/tmp/udhcpstaticroutes"};
constexpr int kPolicyTable = 10;
constexpr int kMaxRuleDeletes = 1000;

// Options of a static route: flag bit, field, `ip route` keyword, check.
struct RouteOption {
	unsigned bit;
	int field;
	const char* keyword;
	bool (*check)(std::string_view);
};

bool is_route_number(std::string_view s) { return is_decimal(s, 5); }

constexpr RouteOption kRouteOptions[] = {
        {0x1, 7, "src", is_ipv4},
        {0x2, 8, "scope", is_table_word},
        {0x4, 9, "table", is_table_word},
        {0x8, 10, "mtu", is_route_number},
        {0x10, 11, "advmss", is_route_number},
};

// Selectors of a policy rule, in the order the rule text lists them: flag bit, field, keyword.
struct RuleSelector {
	unsigned bit;
	int field;
	const char* keyword;
	bool (*check)(std::string_view);
};

bool is_rule_type(std::string_view s)
{
	for (auto t : {"unicast", "blackhole", "unreachable", "prohibit", "nat"})
		if (s == t)
			return true;
	return false;
}

bool is_priority(std::string_view s) { return is_decimal(s, 10); }
bool is_prefixlength(std::string_view s) { return is_decimal(s, 2); }

constexpr RuleSelector kRuleSelectors[] = {
        {0x2, 1, "from", is_ipv4_prefix},
        {0x4, 2, "to", is_ipv4_prefix},
        {0x8, 3, "priority", is_priority},
        {0x10, 4, "tos", is_mark},
        {0x20, 5, "fwmark", is_mark},
        {0x40, 6, "realms", is_table_word},
        {0x80, 7, "table", is_table_word},
        {0x100, 8, "suppress_prefixlength", is_prefixlength},
        {0x200, 9, "iif", is_ifname},
        {0x8000, 15, "oif", is_ifname},
        {0x400, 10, "nat", is_ipv4},
        {0x800, 11, "type", is_rule_type},
        {0x1000, 12, "ipproto", is_table_word},
        {0x2000, 13, "sport", is_port_range},
        {0x4000, 14, "dport", is_port_range},
};
constexpr unsigned kRuleNot = 0x1;

unsigned hex_flags(std::string_view entry, int field)
{
	auto f = entry_field(entry, field);
	if (!f)
		return 0;
	if (f->size() > 8 || f->find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
		return ~0u; // unreadable flags: the entry is skipped
	return static_cast<unsigned>(std::stoul(*f, nullptr, 16));
}

int run_logged(const Argv& argv)
{
	std::string line;
	for (const auto& w : argv)
		strspcattach(line, shell_quote(w));
	kr_debug(0, "%s\n", line.c_str());
	return eval_argv(argv);
}

void replace_default_route(const std::string& gateway)
{
	route_del(nullptr, 0, "0.0.0.0", nullptr, "0.0.0.0");
	route_add(nullptr, 0, "0.0.0.0", gateway.c_str(), "0.0.0.0");
}

std::string wan_gateway()
{
	std::string proto = nvram_safe_get("wan_proto");
	if (proto == "pptp")
		return nvram_safe_get("pptp_get_ip");
	if (proto == "l2tp")
		return nvram_safe_get("l2tp_get_ip");
	return nvram_safe_get("wan_gateway");
}

void default_routes()
{
	std::string lan_gw = nvram_safe_get("lan_gateway");
	if (lan_gw != "0.0.0.0" && is_ipv4(lan_gw))
		replace_default_route(lan_gw);
	std::string gw = wan_gateway();
	if (gw != "0.0.0.0" && is_ipv4(gw) && !nvram_match("wan_proto", "disabled"))
		replace_default_route(gw);
}

// The `ip route add` vector of one entry, or nothing when the entry is to be skipped.
std::optional<Argv> static_route_argv(std::string_view entry)
{
	std::optional<std::string> f[5];
	for (int i = 0; i < 5; i++)
		if (!(f[i] = entry_field(entry, i)))
			return std::nullopt;
	const auto &dst = *f[0], &mask = *f[1], &gw = *f[2], &metric = *f[3], &dev = *f[4];
	if (!is_ipv4(dst) || !is_netmask(mask) || !is_ipv4(gw) || !is_route_number(metric) ||
	    (dev != "any" && !is_ifname(dev)))
		return std::nullopt;
	unsigned flags = hex_flags(entry, 6);
	if (flags == ~0u)
		return std::nullopt;
	if (dst == "0.0.0.0" && gw == "0.0.0.0")
		return std::nullopt;
	Argv argv{"ip", "route", "add", "to", strprintf("%s/%d", dst.c_str(), getmask(mask))};
	if (gw != "0.0.0.0")
		argv.insert(argv.end(), {"via", gw});
	if (dev != "any")
		argv.insert(argv.end(), {"dev", dev});
	if (metric != "0")
		argv.insert(argv.end(), {"metric", metric});
	for (const auto& o : kRouteOptions) {
		if (!(flags & o.bit))
			continue;
		auto v = entry_field(entry, o.field);
		if (!v)
			continue;
		if (!o.check(*v))
			return std::nullopt;
		argv.insert(argv.end(), {o.keyword, *v});
	}
	// A default route of the main table replaces the one there.
	if (dst == "0.0.0.0" && !(flags & 0x4))
		replace_default_route(gw);
	return argv;
}

void static_routes()
{
	for (const auto& entry : words(nvram_safe_get("static_route")))
		if (entry.size() <= 511)
			if (auto argv = static_route_argv(entry))
				run_logged(*argv);
}

// The selector words of a policy rule; empty when the entry selects nothing or is malformed.
std::vector<std::string> rule_selectors(std::string_view entry)
{
	std::vector<std::string> out;
	unsigned flags = hex_flags(entry, 0);
	if (flags == ~0u)
		return {};
	if (flags & kRuleNot)
		out.emplace_back("not");
	for (const auto& s : kRuleSelectors) {
		if (!(flags & s.bit))
			continue;
		auto v = entry_field(entry, s.field);
		if (!v)
			continue;
		if (!s.check(*v))
			return {};
		out.insert(out.end(), {s.keyword, *v});
	}
	// "not" alone selects nothing: the entry enables no field that is present.
	if (out.size() == 1)
		return {};
	return out;
}

void run_old_rules()
{
	// Only a file root wrote: someone else's file would make us delete rules for them.
	if (is_own_file(kPbrOld))
		if (auto text = read_file(kPbrOld); text && !text->empty())
			apply_pbr_rules("del", *text);
	unlink(kPbrOld);
}

void run_route_scripts()
{
	for (const char* script : kRouteScripts)
		if (f_exists(script) && is_own_file(script))
			eval_va("sh", script);
}

} // namespace

void apply_pbr_rules(std::string_view action, std::string_view list)
{
	if (action != "add" && action != "del")
		return;
	for (const auto& entry : words(list)) {
		if (entry.size() > 511)
			continue;
		auto selectors = rule_selectors(entry);
		if (selectors.empty())
			continue;
		Argv del{"ip", "rule", "del"};
		del.insert(del.end(), selectors.begin(), selectors.end());
		run_logged(del);
		if (action == "add") {
			Argv add{"ip", "rule", "add"};
			add.insert(add.end(), selectors.begin(), selectors.end());
			run_logged(add);
		}
	}
}

int start_set_routes()
{
	default_routes();
	static_routes();
	run_old_rules();
	apply_pbr_rules("add", nvram_safe_get("pbr_rule"));
	run_route_scripts();
	return 0;
}

void flush_policy_routes()
{
	std::string table = std::to_string(kPolicyTable);
	eval_va("ip", "route", "flush", "table", table);
	for (int i = 0; i < kMaxRuleDeletes; i++)
		if (eval_va("ip", "rule", "delete", "from", "0/0", "to", "0/0", "table", table) != 0)
			break;
}
