// tests/unit/services/service_testing.h: what the daemons' tests share: settings applied as a
// table, and files compared whole with a copy kept under tests/unit/services/golden/ (the
// validators hand those copies to the real daemons; UPDATE_GOLDEN=1 rewrites the copies from
// what the code writes now).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "fixture.h"
#include "platform/store/nvram.h"

using Settings = std::vector<std::pair<std::string, std::string>>;

inline void apply_settings(const Settings& s)
{
	for (const auto& [k, v] : s)
		nvram_set(k, v);
}

inline std::string golden_file(const std::string& name)
{
	return std::string(TEST_DATA_DIR) + "/services/golden/" + name;
}

inline void expect_golden_file(const std::string& name, const std::string& got)
{
	if (getenv("UPDATE_GOLDEN"))
		std::ofstream(golden_file(name), std::ios::binary) << got;
	EXPECT_EQ(got, Fixture::file(golden_file(name))) << name;
}
