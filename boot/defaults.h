// boot/defaults.h: the factory defaults of the settings store.
//
// Implemented in boot/defaults_table.cpp.
#pragma once

#include <span>

struct default_pair {
	const char* key;
	const char* value;
};

// Every factory default, grouped by area, in the order a full restore writes them.
std::span<const default_pair> load_defaults();
