// core/nfmark.cpp: packet marks of the services that classify traffic with netfilter marks.
//
// The 32-bit mark is shared: traffic shaping owns the low 20 bits, the hotspot the next 4 and
// port forwarding the 4 above those, so a rule matching one service's mark under its mask never
// sees another's. The text is the "mark/mask" form iptables takes.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/core.h"
#include "platform/system/text.h"

namespace {

struct mark_field {
	const char* service;
	int shift;
	uint32_t width_mask;
};

constexpr mark_field kMarkFields[] = {
        {"QOS", 0, 0xFFFFF},
        {"HOTSPOT", 20, 0xF},
        {"FORWARD", 24, 0xF},
};

} // namespace

std::string get_NFServiceMark(std::string_view service, unsigned long mark)
{
	for (const auto& f : kMarkFields) {
		if (service != f.service)
			continue;
		if (mark > f.width_mask)
			return "";
		uint32_t value = static_cast<uint32_t>(mark) << f.shift;
		uint32_t mask = f.width_mask << f.shift;
		return strprintf("0x%x/0x%x", value, mask);
	}
	return "";
}
