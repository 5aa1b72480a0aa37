// platform/router/names.h: host names: lookups with a time limit, the system's host and domain names,
// and the check for a DNS name.
//
// Implemented in platform/router/names.cpp.
#pragma once

#include <string>
#include <string_view>

// A host name or dotted address as dotted IPv4 text; "0.0.0.0" when it cannot be resolved
// within a few seconds or is no host name at all.
std::string getIPFromName(std::string_view name);

// Applies the host name (`wan_hostname`, else `router_name`) and the domain name (`wan_domain`,
// else `wan_get_domain`) to the system; a name that is not a plain DNS name is not applied.
void set_host_domain_name();

// Whether text is a DNS name: dot-separated labels of letters, digits, '-' and '_', none empty
// or starting with '-', at most 253 characters.
bool is_dns_name(std::string_view s);
