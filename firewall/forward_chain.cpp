// firewall/forward_chain.cpp: the FORWARD block of the filter section.
//
// It carries the accept rules the port forwards queued while the nat section was written, at
// their place in the FORWARD chain, and the trigger_out chain of the port triggers. The access
// restrictions (lan2wan, grp_N, advgrp_N) and the FORWARD chain's own rules are written around
// these two pieces.
#include "firewall/generation.h"
#include "firewall/rules.h"
#include "platform/nvram.h"

void build_forward_rules(const Generation& /*g*/)
{
	std::string queued = take_forward_accept_rules();
	if (!queued.empty())
		add_raw_text(queued);
	add_port_triggers(nvram_safe_get("port_trigger"));
}
