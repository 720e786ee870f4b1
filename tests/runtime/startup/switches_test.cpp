/*
 * Checks how environment switches turn into typed values, from raw text up to the process-wide
 * readers. The first tests pass strings straight to the read functions and compare the results
 * with tables, so they touch no environment. The cell tests then cover the run-once cache that
 * holds a value after its first read. Because such a value stays for the life of the process, the
 * cached readers run in child processes that set a variable, read it, change it and read again.
 * The closing tests open the frame log in this process and compare the switch table with the names
 * found in the source tree.
 */
#include "runtime/startup/switches.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "support/paths.h"
#include "support/temp_dir.h"

namespace orv::startup {
namespace {

// Unset is an input of its own, not the same as a variable that holds some text; several readers
// below answer it differently.
const RawValue kUnset = std::nullopt;

// Both kinds turn off for the exact text "0" and for nothing else in the table, so "00" and
// "false" still mean on. They part ways on an unset variable: one answers true, the other gives no
// value.
TEST(SwitchRules, TruthKinds) {
  struct Case {
    RawValue raw;
    bool on_unless_zero;
    std::optional<bool> zero_off;
  };
  const Case cases[] = {
      {kUnset, true, std::nullopt}, {"", true, true},  {"0", false, false},  {"00", true, true},
      {"false", true, true},        {"1", true, true}, {"\xff", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw ? std::string(*c.raw) : "(unset)");
    EXPECT_EQ(read_on_unless_zero(c.raw), c.on_unless_zero);
    EXPECT_EQ(read_zero_off(c.raw), c.zero_off);
  }
}

// Unusable text has no common fallback. "-1" gives HordeDraw its default of 2500, "-5" gives
// MemStats 0, "x" leaves ProfileFrom without a value, and "junk" gives Seed 0 although an unset
// Seed has no value. A change to the shared parsing has to keep these apart.
TEST(SwitchRules, UnsignedKinds) {
  struct Case {
    Switch s;
    RawValue raw;
    std::optional<std::uint64_t> value;
  };
  // HiBudgetMb is given in MiB and returned in bytes: "2" becomes 2 * 1048576 = 2097152, and the
  // default 1610612736 is 1536 MiB. ParMin, ParPlanAhead and RenderRepeat raise 0 to 1, while
  // ParFail keeps 0. HordeDraw accepts 2^64 - 1, and one more overflows back to the default.
  const Case cases[] = {
      {Switch::HordeDraw, kUnset, 2500},
      {Switch::HordeDraw, "7", 7},
      {Switch::HordeDraw, "+0", 0},
      {Switch::HordeDraw, "", 2500},
      {Switch::HordeDraw, "-1", 2500},
      {Switch::HordeDraw, "12 ", 2500},
      {Switch::HordeDraw, "18446744073709551615", 18446744073709551615u},
      {Switch::HordeDraw, "18446744073709551616", 2500},
      {Switch::ParMin, "0", 1},
      {Switch::ParMin, kUnset, 256},
      {Switch::ParPlanAhead, "0", 1},
      {Switch::ParFail, "0", 0},
      {Switch::ParFail, kUnset, 0},
      {Switch::ParAhead, kUnset, 1},
      {Switch::WarmWindow, kUnset, 1024},
      {Switch::HiBudgetMb, "2", 2097152},
      {Switch::HiBudgetMb, kUnset, 1610612736},
      {Switch::HiBudgetMb, "17592186044416", 0},  // 2^44 MiB wraps to 0 bytes
      {Switch::MemStats, "30", 30},
      {Switch::MemStats, "-5", 0},
      {Switch::MemStats, "4294967296", 0},  // beyond 32 bits
      {Switch::RenderRepeat, "0", 1},
      {Switch::RenderRepeat, "abc", 1},
      {Switch::RenderRepeat, "5", 5},
      {Switch::ProfileFrom, kUnset, std::nullopt},
      {Switch::ProfileFrom, "x", std::nullopt},
      {Switch::ProfileFrom, "0", 0},
      {Switch::ProfileFrom, "4294967295", 4294967295u},
      {Switch::Seed, kUnset, std::nullopt},
      {Switch::Seed, "junk", 0},
      {Switch::Seed, "1\xff", std::nullopt},  // not Unicode: unset
      {Switch::Seed, "", 0},
      {Switch::Seed, "18446744073709551615", 18446744073709551615u},
  };
  for (const Case& c : cases) {
    const SwitchInfo& info = switch_info(c.s);
    SCOPED_TRACE(std::string(info.name) + "=" + (c.raw ? std::string(*c.raw) : "(unset)"));
    // The two trailing numbers are the processor count and the render thread count. They feed the
    // defaults of the thread switches, none of which is in this table, so fixed values do here.
    EXPECT_EQ(read_unsigned(info, c.raw, 8, 8), c.value);
  }
}

// The expected render default is the processor count, held to at most 16, with 4 for a count of 0.
// Draw follows the render count, and warm is a quarter of it rounded down: 32 processors give
// render 16 and warm 16 / 4 = 4, while 3 give render 3 and warm 0.
TEST(SwitchRules, ThreadCountDefaultsFollowTheProcessorCount) {
  struct Case {
    std::uint32_t processors;
    std::uint64_t render, warm;
  };
  const Case cases[] = {{0, 4, 1}, {3, 3, 0}, {8, 8, 2}, {32, 16, 4}};
  const SwitchInfo& render = switch_info(Switch::RenderThreads);
  const SwitchInfo& draw = switch_info(Switch::DrawThreads);
  const SwitchInfo& warm = switch_info(Switch::WarmThreads);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.processors);
    // Render is resolved first because its result is the last argument of the draw and warm reads
    // below. Its own reads get 0 there.
    const std::uint64_t r = *read_unsigned(render, kUnset, c.processors, 0);
    EXPECT_EQ(r, c.render);
    EXPECT_EQ(read_unsigned(render, "abc", c.processors, 0), c.render);
    EXPECT_EQ(read_unsigned(render, "0", c.processors, 0), 1u);
    // The limit of 16 belongs to the default; an explicit 40 is kept whatever the processor count.
    EXPECT_EQ(read_unsigned(render, "40", c.processors, 0), 40u);
    EXPECT_EQ(read_unsigned(draw, kUnset, c.processors, r), c.render);
    EXPECT_EQ(read_unsigned(draw, "0", c.processors, r), 1u);
    EXPECT_EQ(read_unsigned(warm, kUnset, c.processors, r), c.warm);
    // Unlike render and draw, warm accepts 0 instead of raising it to 1.
    EXPECT_EQ(read_unsigned(warm, "0", c.processors, r), 0u);
  }
}

// Kinds with a default return it for malformed text, as "4.0" does for the integer GpuSamples,
// which gives 16. Kinds without one, such as QuitAfter and the pairs, return nullopt, so a caller
// cannot tell bad text from an unset variable.
TEST(SwitchRules, SignedFloatTextAndPairKinds) {
  const SwitchInfo& samples = switch_info(Switch::GpuSamples);
  EXPECT_EQ(read_signed(samples, kUnset), 16);
  EXPECT_EQ(read_signed(samples, "4"), 4);
  EXPECT_EQ(read_signed(samples, "1"), 1);
  EXPECT_EQ(read_signed(samples, "-3"), 1);  // below 2 gives 1
  EXPECT_EQ(read_signed(samples, "4.0"), 16);

  const SwitchInfo& follow = switch_info(Switch::HordeFollow);
  // The default is 0.15 rounded to float and widened to double. EXPECT_EQ compares exactly, so a
  // plain 0.15 would not match.
  EXPECT_EQ(read_float(follow, kUnset), 0.15000000596046448);
  EXPECT_EQ(read_float(follow, "bad"), 0.15000000596046448);
  EXPECT_EQ(read_float(follow, "0.5"), 0.5);
  EXPECT_EQ(read_float(switch_info(Switch::HordeStay), kUnset), 2.0);
  EXPECT_EQ(read_float(switch_info(Switch::QuitAfter), kUnset), std::nullopt);
  EXPECT_EQ(read_float(switch_info(Switch::QuitAfter), "1,5"), std::nullopt);
  EXPECT_EQ(read_float(switch_info(Switch::BackingScale), "2e0"), 2.0);

  EXPECT_EQ(read_text(switch_info(Switch::SteamUnlock), "WIN_1"), "WIN_1");
  // The byte \xc3 opens a two-byte UTF-8 sequence that never ends, so SteamUnlock has no value.
  // SaveDir takes its bytes as they are, since a path need not be valid UTF-8.
  EXPECT_EQ(read_text(switch_info(Switch::SteamUnlock), "bad\xc3"), std::nullopt);
  EXPECT_EQ(read_text(switch_info(Switch::SaveDir), "dir\xff"), "dir\xff");
  EXPECT_EQ(read_text(switch_info(Switch::SaveDir), ""), "");
  EXPECT_EQ(read_text(switch_info(Switch::SaveDir), kUnset), std::nullopt);

  // Each pair switch has its own separator and sign rule: BenchDraws splits at a colon and refuses
  // a negative second number, HeadlessGpu splits at a lower-case x and accepts one.
  const SwitchInfo& bench = switch_info(Switch::BenchDraws);
  EXPECT_EQ(read_pair(bench, "10:3"), (SwitchPair{10, 3}));
  EXPECT_EQ(read_pair(bench, "10:-3"), std::nullopt);
  EXPECT_EQ(read_pair(bench, "10"), std::nullopt);
  EXPECT_EQ(read_pair(bench, kUnset), std::nullopt);
  const SwitchInfo& size = switch_info(Switch::HeadlessGpu);
  EXPECT_EQ(read_pair(size, "1280x-720"), (SwitchPair{1280, -720}));
  EXPECT_EQ(read_pair(size, "1280X720"), std::nullopt);
  EXPECT_EQ(read_pair(size, "1280x"), std::nullopt);

  // The split is at the first colon, so the one after the drive letter stays in the path. The path
  // must also be valid UTF-8, as the last case shows.
  EXPECT_EQ(read_frame_and_path("30:C:/shot.png"), (FrameAndPath{30, "C:/shot.png"}));
  EXPECT_EQ(read_frame_and_path("x:shot.png"), std::nullopt);
  EXPECT_EQ(read_frame_and_path("30"), std::nullopt);
  EXPECT_EQ(read_frame_and_path("30:shot\xff.png"), std::nullopt);
}

// Whichever comes first, a preset or a get, fills the cell for good. Presetting false shows that
// being filled is tracked apart from the value: the later reader returns true and is still
// ignored.
TEST(SwitchCell, PresetBeatsTheReaderAndOnlyTheFirstCounts) {
  SwitchCell<bool> cell;
  EXPECT_FALSE(cell.is_read());
  EXPECT_TRUE(cell.preset(false));
  EXPECT_FALSE(cell.preset(true));
  EXPECT_FALSE(cell.get([] { return true; }));

  SwitchCell<int> read;
  EXPECT_EQ(read.get([] { return 7; }), 7);
  EXPECT_FALSE(read.preset(9));
  EXPECT_EQ(read.get([] { return 8; }), 7);
}

// Each round uses a fresh cell, since a filled one has no first read left to race for. Sixteen
// threads wait on one flag so that they reach get close together.
TEST(SwitchCell, RacingFirstReadersRunTheReaderOnce) {
  for (int round = 0; round < 20; ++round) {
    SwitchCell<std::uint64_t> cell;
    std::atomic<int> runs{0};
    std::atomic<bool> go{false};
    std::vector<std::uint64_t> seen(16);
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
      threads.emplace_back([&, t] {
        while (!go.load()) std::this_thread::yield();
        // Each thread writes its own element of a vector sized beforehand, so the writes need no
        // lock, and the joins below come before the elements are read.
        seen[t] = cell.get([&] {
          runs.fetch_add(1);
          // The pause keeps the first reader busy long enough for other threads to arrive while
          // the cell is still being filled.
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          return std::uint64_t{0x1234567890};
        });
      });
    }
    go.store(true);
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(runs.load(), 1);
    for (std::uint64_t v : seen) EXPECT_EQ(v, 0x1234567890u);
  }
}

// The process readers, in a child process of their own: other code in this binary reads
// switches too, and a cached switch keeps the first value any of them saw.
#define REQUIRE(cond)                                         \
  do {                                                        \
    if (!(cond)) {                                            \
      std::fprintf(stderr, "line %d: %s\n", __LINE__, #cond); \
      std::_Exit(1);                                          \
    }                                                         \
  } while (false)

// Changing a variable between two reads shows whether a switch is cached. NoFast, Hitches, ParMin
// and BackingScale keep their first answer, whereas NoRegion, SaveDir, GpuSamples and Lanczos
// follow the environment. For the cached ones the setenv must come before the first read in the
// process.
void check_process_readers() {
  setenv("SWDM_NO_FAST", "", 1);
  REQUIRE(switches::present(Switch::NoFast));  // an empty value counts
  unsetenv("SWDM_NO_FAST");
  REQUIRE(switches::present(Switch::NoFast));  // cached at first use

  unsetenv("SWDM_NO_REGION");
  REQUIRE(!switches::present(Switch::NoRegion));
  setenv("SWDM_NO_REGION", "0", 1);
  REQUIRE(switches::present(Switch::NoRegion));  // read at every use
  unsetenv("SWDM_NO_REGION");

  setenv("SWDM_HITCHES", "", 1);
  REQUIRE(switches::present(Switch::Hitches));
  unsetenv("SWDM_HITCHES");
  // present_now looks at the environment itself and leaves the cached answer alone, which the next
  // check confirms.
  REQUIRE(!switches::present_now(Switch::Hitches));
  REQUIRE(switches::present(Switch::Hitches));

  setenv("SWDM_SAVE_DIR", "/tmp/a", 1);
  REQUIRE(switches::text(Switch::SaveDir) == "/tmp/a");
  setenv("SWDM_SAVE_DIR", "", 1);
  REQUIRE(switches::text(Switch::SaveDir) == "");  // never cached
  unsetenv("SWDM_SAVE_DIR");

  setenv("SWDM_PAR_MIN", "0", 1);
  REQUIRE(switches::number(Switch::ParMin) == 1u);
  setenv("SWDM_PAR_MIN", "9", 1);
  // Still 1, the 0 of the first read raised to the minimum; a fresh read would give 9.
  REQUIRE(switches::number(Switch::ParMin) == 1u);
  unsetenv("SWDM_PAR_MIN");

  setenv("SWDM_GPU_SAMPLES", "8", 1);
  REQUIRE(switches::signed_number(Switch::GpuSamples) == 8);
  unsetenv("SWDM_GPU_SAMPLES");
  REQUIRE(switches::signed_number(Switch::GpuSamples) == 16);

  setenv("SWDM_BACKING_SCALE", "1.5", 1);
  REQUIRE(switches::real(Switch::BackingScale) == 1.5);
  unsetenv("SWDM_BACKING_SCALE");
  REQUIRE(switches::real(Switch::BackingScale) == 1.5);

  setenv("SWDM_LANCZOS", "0", 1);
  // Comparing an optional with false fails when it is empty, so this tells a switch set to "0"
  // from an unset one.
  REQUIRE(switches::setting_override(Switch::Lanczos) == false);
  unsetenv("SWDM_LANCZOS");
  REQUIRE(switches::setting_override(Switch::Lanczos) == std::nullopt);
  // Ends the child at once with the status that the parent test expects, without running static
  // destructors. A failed REQUIRE leaves with 1 before this point.
  std::_Exit(0);
}

TEST(Switches, CachedAndDirectReadsOfTheEnvironment) {
  // The threadsafe style starts the test binary anew for the child and runs just this test in it.
  // Cells already filled in the parent process are therefore empty in the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(check_process_readers(), ::testing::ExitedWithCode(0), "");
}

// The preset fills the process-wide cell for good, so it runs in a child: the tests after it in
// this process read the cell unfilled.
void check_fps_mode_preset() {
  // The environment says on and the preset says off, so a reading of off can come from the preset
  // alone.
  setenv("SWDM_INTERP", "1", 1);
  REQUIRE(switches::preset_interp(false));
  REQUIRE(!switches::on(Switch::Interp));
  REQUIRE(!switches::preset_interp(true));
  REQUIRE(!switches::on(Switch::Interp));
  std::_Exit(0);
}

TEST(Switches, FpsModePresetBeatsTheEnvironment) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(check_fps_mode_preset(), ::testing::ExitedWithCode(0), "");
}

#undef REQUIRE

// The log's path is taken at the first call and the object is kept: the second call comes after
// the variable is gone and must still return the same pointer. This relies on nothing earlier in
// the process having opened the log.
TEST(Switches, FrameLogIsCreatedEmptyAtFirstUse) {
  test::TempDir dir;
  const std::filesystem::path log = dir.write("frames.log", "old contents\n");
  setenv("SWDM_FRAME_LOG", log.c_str(), 1);
  switches::FrameLog* f = switches::frame_log();
  // Removed before the assertion, which would otherwise return early on failure and leave the
  // variable set for later tests.
  unsetenv("SWDM_FRAME_LOG");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(switches::frame_log(), f);
  f->write("0 1.000 2.000\n");
  // The file is read while the log is still open, so write has to get its line to the file without
  // waiting for a close.
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "0 1.000 2.000\n");
}

TEST(SwitchTable, NamesAreUniqueAndEverySourceNameIsInTheTable) {
  std::set<std::string> names;
  for (const SwitchInfo& info : switch_table()) {
    EXPECT_TRUE(info.name.starts_with("SWDM_")) << info.name;
    EXPECT_TRUE(names.insert(std::string(info.name)).second) << "twice: " << info.name;
  }
  // A fixed count, to be changed together with the table whenever a switch is added or removed.
  EXPECT_EQ(names.size(), 104u);
  EXPECT_TRUE(names.contains("SWDM_TRACE_INPUTS"));

  // The source tree is found from the fixture folder: two levels up, then src. Moving either
  // folder breaks the scan, which the assertion below reports.
  const std::filesystem::path src = test::fixture_dir().parent_path().parent_path() / "src";
  ASSERT_TRUE(std::filesystem::is_directory(src)) << src;
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    ++files;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string body = text.str();
    // The scan works on raw text, so a switch named in a source comment must be in the table too.
    // A name is the longest run of capitals, digits and underscores after the five-character
    // prefix: SWDM_PAR_MIN followed by a quote ends at the quote.
    for (std::size_t at = body.find("SWDM_"); at != std::string::npos;
         at = body.find("SWDM_", at + 1)) {
      std::size_t end = at + 5;
      while (end < body.size() &&
             (std::isupper(static_cast<unsigned char>(body[end])) ||
              std::isdigit(static_cast<unsigned char>(body[end])) || body[end] == '_')) {
        ++end;
      }
      if (end == at + 5) continue;  // the bare prefix
      const std::string name = body.substr(at, end - at);
      EXPECT_TRUE(names.contains(name)) << name << " in " << entry.path();
    }
  }
  // Without this, a scan that matched no files would pass without having checked anything.
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace orv::startup
