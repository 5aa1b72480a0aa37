// firewall/cidr.h: an inclusive IPv4 address range as CIDR blocks.
//
// Implemented in firewall/cidr.cpp.
#pragma once

#include <string>
#include <string_view>

// The blocks covering first..last, each "a.b.c.d/n " (a trailing blank after every block); a
// range given backwards is taken forwards. "" when either address does not parse.
std::string range_to_cidr_list(std::string_view first, std::string_view last);
