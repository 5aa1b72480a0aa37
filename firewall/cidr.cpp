// firewall/cidr.cpp: splitting an address range into CIDR blocks.
#include "firewall/cidr.h"

#include <cstdint>
#include <utility>

#include "platform/router/router_state.h"
#include "platform/system/text.h"

namespace {

// Turns both addresses into 32-bit numbers and cuts the range at the first bit where its ends
// differ, until each piece is a whole network. split handles the lower half before the upper, so
// the blocks come out in ascending order.
uint32_t mask_of(int len) { return len == 0 ? 0 : ~uint32_t{0} << (32 - len); }

void emit(std::string& out, uint32_t a, int len)
{
	out += strprintf("%u.%u.%u.%u/%d ", a >> 24, (a >> 16) & 0xff, (a >> 8) & 0xff, a & 0xff, len);
}

int common_prefix(uint32_t s, uint32_t e)
{
	uint32_t diff = s ^ e;
	// __builtin_clz is undefined for 0, so equal ends are answered here.
	return diff == 0 ? 32 : __builtin_clz(diff);
}

// One step: the whole /p network when the range fills it, else each half on its own.
void split(uint32_t s, uint32_t e, std::string& out)
{
	int p = common_prefix(s, e);
	// Relies on s <= e: at p 31 the ends differ in the last bit alone, so s is the network
	// address.
	if (p >= 31) {
		emit(out, s, p);
		return;
	}
	uint32_t net = s & mask_of(p);
	if (s == net && e == (net | ~mask_of(p))) {
		emit(out, net, p);
		return;
	}
	uint32_t half = mask_of(p + 1);
	uint32_t l1 = s & half, h1 = l1 | ~half;
	if (s == h1)
		emit(out, s, 32);
	else if (s == l1)
		emit(out, l1, p + 1);
	else
		split(s, h1, out);
	uint32_t l2 = e & half, h2 = l2 | ~half;
	if (e == l2)
		emit(out, e, 32);
	else if (e == h2)
		emit(out, l2, p + 1);
	else
		split(l2, e, out);
}

bool parse(std::string_view text, uint32_t& a)
{
	if (!sv_valid_ipaddr(text))
		return false;
	unsigned v = 0;
	std::string t(text);
	unsigned b[4];
	if (sscanf(t.c_str(), "%u.%u.%u.%u", &b[0], &b[1], &b[2], &b[3]) != 4)
		return false;
	for (unsigned x : b)
		v = v << 8 | x;
	a = v;
	return true;
}

} // namespace

std::string range_to_cidr_list(std::string_view first, std::string_view last)
{
	uint32_t s = 0, e = 0;
	if (!parse(first, s) || !parse(last, e))
		return "";
	if (s > e)
		std::swap(s, e);
	std::string out;
	split(s, e, out);
	return out;
}
