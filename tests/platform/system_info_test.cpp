/*
 * Compares the platform layer's answers on CPU features, processor count, executable path and
 * monotonic time with the compiler's, the standard library's or hand-worked values.
 */
#include "platform/system_info.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/clock.h"
#include "platform/process.h"

namespace orv::platform {
namespace {

TEST(SystemInfo, AgreesWithTheCompilersView) {
  EXPECT_EQ(cpu_has_avx2(), __builtin_cpu_supports("avx2") != 0);
  EXPECT_EQ(cpu_has_sse41(), __builtin_cpu_supports("sse4.1") != 0);
  EXPECT_EQ(logical_processor_count(), std::thread::hardware_concurrency());
}

TEST(Process, ExecutablePathNamesThisProgram) {
  auto exe = executable_path();
  ASSERT_TRUE(exe.has_value());
  EXPECT_TRUE(exe->is_absolute());
  EXPECT_TRUE(std::filesystem::is_regular_file(*exe));
}

TEST(MonotonicClock, DifferencesNeverNegative) {
  const MonotonicInstant a = monotonic_now();
  const MonotonicInstant b = monotonic_now();
  EXPECT_EQ(nanoseconds_between(b, a), 0u);  // b is not earlier than a
  // The difference carries across the second: 1 ns up to 6 s and 1 ns past it give 2.
  EXPECT_EQ(nanoseconds_between({5, 999'999'999}, {6, 1}), 2u);
  // With the instants swapped the result is 0, not a huge unsigned wraparound.
  EXPECT_EQ(nanoseconds_between({6, 1}, {5, 999'999'999}), 0u);
}

}  // namespace
}  // namespace orv::platform
