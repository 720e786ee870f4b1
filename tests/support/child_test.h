#pragma once

// Runs the current test again in a child process with extra environment, for settings that a
// process reads once (SWDM_RENDER_THREADS, SWDM_NO_ASYNC).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "support/subprocess.h"

namespace orv::test {

inline constexpr const char* kChildTestVariable = "ORV_CHILD_TEST";

inline bool in_child_test() { return std::getenv(kChildTestVariable) != nullptr; }

inline RunResult run_in_child(std::map<std::string, std::optional<std::string>> env) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  env[kChildTestVariable] = "1";
  RunOptions options;
  options.env = std::move(env);
  options.timeout_seconds = 300;
  return run_process(std::filesystem::read_symlink("/proc/self/exe"),
                     {std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()}, options);
}

}  // namespace orv::test
