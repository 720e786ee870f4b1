/*
 * Checks how many threads the render pool takes and how its loops cut their work. The count comes
 * from an environment switch or, failing that, from the processors the process may use, and the
 * pool starts one worker fewer because the calling thread works too. The loop tests use pools
 * without workers, where callbacks run in order on the caller and can fill plain vectors without a
 * lock. Tests of the global pool need a fresh process for each setting, so they run in death-test
 * children.
 */
#include "runtime/render/pool.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

namespace orv::render {
namespace {

TEST(RenderThreadCount, ParsesTheSwitchOrFallsBackToProcessors) {
  struct Case {
    std::optional<std::string_view> value;
    std::uint64_t processors;
    std::uint64_t k;
  };
  // Without a usable switch the processor count is taken, at most 16, and 4 if it is 0. A valid
  // number may exceed 16, one leading plus is accepted and 0 becomes 1. 18446744073709551615 is
  // the largest 64-bit value; one more overflows and falls back, as do spaces, signs without
  // digits and trailing letters.
  const Case cases[] = {
      {std::nullopt, 8, 8},
      {std::nullopt, 32, 16},
      {std::nullopt, 0, 4},
      {"0", 8, 1},
      {"1", 8, 1},
      {"+8", 4, 8},
      {"64", 8, 64},
      {"007", 8, 7},
      {"18446744073709551615", 8, 18446744073709551615u},
      {"18446744073709551616", 12, 12},
      {"", 6, 6},
      {"+", 6, 6},
      {"8x", 6, 6},
      {"-1", 40, 16},
      {" 8", 6, 6},
      {"++8", 6, 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_render_thread_count(c.value, c.processors), c.k)
        << (c.value ? *c.value : "<unset>") << " with " << c.processors << " processors";
  }
}

TEST(RenderThreadCount, GlobalPoolHasOneWorkerFewer) {
  EXPECT_GE(render_thread_count(), 1u);
  EXPECT_EQ(global_render_pool().worker_count(), render_thread_count() - 1);
  // Repeated calls must return the same pool, not start another.
  EXPECT_EQ(&global_render_pool(), &global_render_pool());
}

// The switch is read once per process, so each value is checked in a fresh child.
TEST(RenderThreadCountDeathTest, GlobalPoolFollowsTheSwitch) {
  // This style runs the test binary afresh for each child, so the pool has not been started there
  // before the switch is set.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* value;
    int workers;
  };
  // The worker count is passed back as the exit code, which carries only 8 bits, so the values
  // stay small.
  for (const Case& c : {Case{"0", 0}, Case{"1", 0}, Case{"+3", 2}, Case{"20", 19}}) {
    EXPECT_EXIT(
        {
          setenv("SWDM_RENDER_THREADS", c.value, 1);
          std::_Exit(static_cast<int>(global_render_pool().worker_count()));
        },
        testing::ExitedWithCode(c.workers), "")
        << c.value;
  }
}

// Without the switch the count follows the processors the process may run on: under an
// affinity of n processors (fewer than the machine's), the pool has n - 1 workers.
TEST(RenderThreadCountDeathTest, DefaultFollowsTheAllowedProcessors) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  for (int n : {1, 3}) {
    // An affinity of n processors cannot be set if fewer are allowed.
    if (CPU_COUNT(&allowed) < n) continue;
    EXPECT_EXIT(
        {
          unsetenv("SWDM_RENDER_THREADS");
          cpu_set_t some;
          CPU_ZERO(&some);
          for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < n; ++cpu) {
            // Takes the first n processors of the allowed set, since one outside it might be
            // refused.
            if (CPU_ISSET(cpu, &allowed)) {
              CPU_SET(cpu, &some);
              ++taken;
            }
          }
          if (sched_setaffinity(0, sizeof some, &some) != 0) std::_Exit(100);
          std::_Exit(static_cast<int>(global_render_pool().worker_count()));
        },
        testing::ExitedWithCode(n - 1), "")
        << n << " processors";
  }
}

using Range = std::pair<std::uint64_t, std::uint64_t>;

// Without workers every loop runs on the calling thread, in order.
TEST(RenderPoolInline, LoopsWithoutWorkersRunInOrder) {
  RenderPool& pool = start_render_pool(0);
  struct Case {
    std::uint64_t len, chunk;
    std::vector<Range> blocks;
  };
  // A chunk of 0 counts as 1, the last block may be short, and a length of 0 still makes one call
  // with the empty range 0 .. 0.
  const Case cases[] = {
      {5, 2, {{0, 2}, {2, 4}, {4, 5}}},
      {3, 0, {{0, 1}, {1, 2}, {2, 3}}},
      {4, 4, {{0, 4}}},
      {4, 9, {{0, 4}}},
      {0, 3, {{0, 0}}},
  };
  for (const Case& c : cases) {
    std::vector<Range> seen;
    par_for_chunks(pool, c.len, c.chunk, [&](std::uint64_t s, std::uint64_t e) {
      seen.emplace_back(s, e);
    });
    EXPECT_EQ(seen, c.blocks) << c.len << "/" << c.chunk;
  }

  // Unlike the chunked loop, a count of 0 makes no call at all.
  for (std::uint64_t count : {0u, 1u, 6u}) {
    std::vector<std::uint64_t> seen, expected;
    for (std::uint64_t i = 0; i < count; ++i) expected.push_back(i);
    par_for_each(pool, count, [&](std::uint64_t i) { seen.push_back(i); });
    EXPECT_EQ(seen, expected);
  }

  int runs = 0;
  run_on_render_pool(pool, [&] { ++runs; });
  EXPECT_EQ(runs, 1);
}

using PixelCall = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;  // offset, start, length

std::vector<PixelCall> pixel_calls(RenderPool& pool, std::uint64_t len, std::uint64_t chunk) {
  // Gives the callback's pointers a base to be measured from; len must not exceed 64.
  static std::uint32_t pixels[64];
  std::vector<PixelCall> calls;
  par_for_pixel_chunks(pool, pixels, len, chunk,
                       [&](std::uint64_t offset, std::uint32_t* start, std::uint64_t n) {
                         calls.emplace_back(offset, start - pixels, n);
                       });
  return calls;
}

TEST(RenderPoolInline, PixelChunksCutTheArray) {
  RenderPool& pool = start_render_pool(0);
  // 10 pixels in chunks of 4 leave a last chunk of 2. The offset and the pointer must advance
  // together.
  EXPECT_EQ(pixel_calls(pool, 10, 4),
            (std::vector<PixelCall>{{0, 0, 4}, {4, 4, 4}, {8, 8, 2}}));
  EXPECT_EQ(pixel_calls(pool, 3, 0), (std::vector<PixelCall>{{0, 0, 1}, {1, 1, 1}, {2, 2, 1}}));
  EXPECT_EQ(pixel_calls(pool, 7, 7), (std::vector<PixelCall>{{0, 0, 7}}));
  // No pixels mean no call, where par_for_chunks passes one empty range.
  EXPECT_TRUE(pixel_calls(pool, 0, 4).empty());
}

struct Row {
  std::uint64_t index, start, length;
  bool operator==(const Row&) const = default;
};

TEST(SplitChunkRows, CutsChunksIntoRows) {
  std::uint32_t pixels[32] = {};
  struct Case {
    std::uint64_t width, offset, start, length;
    std::vector<Row> rows;
  };
  // The row number is offset / width: offset 6 with width 3 starts at row 2, and 9 pixels make
  // rows 2, 3 and 4. If the length is no multiple of the width, the last row is short: 10 pixels
  // of width 4 give 4, 4 and 2.
  const Case cases[] = {
      {3, 6, 6, 9, {{2, 6, 3}, {3, 9, 3}, {4, 12, 3}}},
      {4, 0, 0, 4, {{0, 0, 4}}},
      {4, 8, 8, 0, {}},
      {4, 4, 4, 10, {{1, 4, 4}, {2, 8, 4}, {3, 12, 2}}},
      {1, 5, 5, 2, {{5, 5, 1}, {6, 6, 1}}},
  };
  for (const Case& c : cases) {
    std::vector<Row> rows;
    auto split = split_chunk_rows(c.width, [&](std::uint64_t row, std::uint32_t* p,
                                               std::uint64_t n) {
      rows.push_back({row, static_cast<std::uint64_t>(p - pixels), n});
    });
    split(c.offset, pixels + c.start, c.length);
    EXPECT_EQ(rows, c.rows) << "width " << c.width << " offset " << c.offset;
  }
}

TEST(SplitChunkRows, WorksAsAPixelChunkCallback) {
  RenderPool& pool = start_render_pool(0);
  std::uint32_t pixels[12] = {};
  std::vector<Row> rows;
  // A chunk of 6 is two whole rows of 3, so no row is torn between two callbacks.
  par_for_pixel_chunks(pool, pixels, 12, 6,
                       split_chunk_rows(3, [&](std::uint64_t row, std::uint32_t* p,
                                               std::uint64_t n) {
                         rows.push_back({row, static_cast<std::uint64_t>(p - pixels), n});
                       }));
  EXPECT_EQ(rows, (std::vector<Row>{{0, 0, 3}, {1, 3, 3}, {2, 6, 3}, {3, 9, 3}}));
}

TEST(SplitChunkRowsDeathTest, ZeroWidthIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::uint32_t pixels[4] = {};
  // Building the callback with width 0 is accepted; the process stops when it is called.
  auto split = split_chunk_rows(0, [](std::uint64_t, std::uint32_t*, std::uint64_t) {});
  // The anchors make the whole error output match, so any further text fails the test.
  EXPECT_EXIT(split(0, pixels, 4), testing::ExitedWithCode(1),
              "^error: chunk size must be non-zero\n$");
}

}  // namespace
}  // namespace orv::render
