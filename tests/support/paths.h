#pragma once

#include <filesystem>

namespace orv::test {

// The checked-in fixtures folder (tests/fixtures).
std::filesystem::path fixture_dir();

// The built orvantis executable.
std::filesystem::path orvantis_binary();

}  // namespace orv::test
