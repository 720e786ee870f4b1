// The filter memo: its text forms character for character, its key lanes against the answers
// of filter_key_lanes.py, and its store, hit, ageing and eviction rules.
#include "runtime/render/filter_cache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "filter_reference.h"
#include "runtime/render/filters.h"
#include "runtime/startup/mem_report.h"

namespace orv::render::testing {
namespace {

using Plane = std::vector<std::uint32_t>;
using drawing::RenderFilter;

// Each call starts from an empty string, so a comparison sees the text of one filter and nothing
// else.
std::string text_of(const RenderFilter& f) {
  std::string s;
  render_filter_text(f, s);
  return s;
}

TEST(FilterText, EveryVariantCharacterForCharacter) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // Sizes are doubles and keep a decimal part even when whole (4 prints as 4.0), while the quality
  // is an integer and prints without one.
  EXPECT_EQ(text_of(drawing::RenderBlur{4, 4, 2}), "Blur { bx: 4.0, by: 4.0, q: 2 }");
  // Both sizes lie in the exponent range. The last blur case below holds the plain side of the
  // same two limits: 9999999999999998.0 and 0.0001 are still written out in full.
  EXPECT_EQ(text_of(drawing::RenderBlur{1e16, 1.5e-5, 0}), "Blur { bx: 1e16, by: 1.5e-5, q: 0 }");
  EXPECT_EQ(text_of(drawing::RenderBlur{nan, -inf, 15}), "Blur { bx: NaN, by: -inf, q: 15 }");
  // Negative zero equals zero as a number but must keep its sign in the text.
  EXPECT_EQ(text_of(drawing::RenderBlur{inf, -0.0, 1}), "Blur { bx: inf, by: -0.0, q: 1 }");
  EXPECT_EQ(text_of(drawing::RenderBlur{-2.25, 123456789.5, 3}), "Blur { bx: -2.25, by: 123456789.5, q: 3 }");
  EXPECT_EQ(text_of(drawing::RenderBlur{9999999999999998.0, 0.0001, 3}),
            "Blur { bx: 9999999999999998.0, by: 0.0001, q: 3 }");
  drawing::RenderShadow s;
  // Colours print as unsigned decimal, so 0xFF000000 becomes 4278190080. The test leaves composite
  // alone, so the expected "composite: true" also pins its default.
  s.color = 0xFF000000u;
  s.bx = 4;
  s.by = 0.5;
  s.strength = 1;
  s.q = 1;
  s.inner = true;
  s.dx = 2.5;
  s.dy = -3;
  EXPECT_EQ(text_of(s),
            "Shadow { color: 4278190080, bx: 4.0, by: 0.5, strength: 1.0, q: 1, inner: true, knockout: false, "
            "composite: true, dx: 2.5, dy: -3.0 }");
  drawing::RenderBevel b;
  b.hi = 0xFFFFFFFFu;
  b.sh = 0;
  b.bx = b.by = 4;
  b.strength = 1;
  b.q = 1;
  b.kind = 2;
  b.knockout = true;
  b.dx = 2.8284271247461903;
  b.dy = 1e-7;
  EXPECT_EQ(text_of(b),
            "Bevel { hi: 4294967295, sh: 0, bx: 4.0, by: 4.0, strength: 1.0, q: 1, kind: 2, knockout: true, "
            "dx: 2.8284271247461903, dy: 1e-7 }");
  drawing::RenderMatrix m;
  m.m[0] = m.m[6] = m.m[12] = m.m[18] = 1;
  // Matrix entries are floats and print with the digits a float needs: 0.33333334, not the longer
  // expansion the same value has as a double.
  m.m[4] = 1.0f / 3.0f;
  m.m[19] = -0.0f;
  EXPECT_EQ(text_of(m),
            "Matrix([1.0, 0.0, 0.0, 0.0, 0.33333334, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, "
            "1.0, -0.0])");
  // A list is the single texts joined by a comma and a space inside square brackets; the reference
  // form below gives the bare text with no brackets.
  const RenderFilter list[] = {drawing::RenderBlur{2, 2, 1}, drawing::RenderBlur{3, 3, 1}};
  std::string lt;
  filter_list_text(list, lt);
  EXPECT_EQ(lt, "[Blur { bx: 2.0, by: 2.0, q: 1 }, Blur { bx: 3.0, by: 3.0, q: 1 }]");
  std::string ref;
  render_filter_ref_text(&list[0], ref);
  EXPECT_EQ(ref, "Blur { bx: 2.0, by: 2.0, q: 1 }");
}

// Answers printed by tests/runtime/render/filter_key_lanes.py.
TEST(FilterKey, KeyLanesKnownAnswers) {
  // The arguments are the pixels, their count, the width and the filter text. The counts used here
  // are 3, 4, 5 and 37, so both even and odd lengths are covered.
  const Plane p1 = {0xFF000000u, 0x12345678u, 0xDEADBEEFu};
  EXPECT_EQ(filter_cache_key(p1.data(), 3, 3, "[]"), (FilterKey{0x298a59944a633416ull, 0xdbb0154bf3e48601ull}));
  const Plane p2 = {1, 2, 3, 4};
  EXPECT_EQ(filter_cache_key(p2.data(), 4, 2, "[Blur { bx: 4.0, by: 4.0, q: 2 }]"),
            (FilterKey{0xf6d67468b3021823ull, 0x9b909afcc38bef84ull}));
  Plane p3(5);
  for (std::uint32_t i = 0; i < 5; ++i) p3[i] = i * 0x01010101u;
  EXPECT_EQ(filter_cache_key(p3.data(), 5, 5, "x"), (FilterKey{0x2a30c0677d119850ull, 0x510c1559c9339fdcull}));
  Plane p4(37);
  // The product wraps modulo 2^32, which is well defined for unsigned values: for i = 2 it is
  // 0x3C6EF362. The script must wrap in the same way to reach the same key.
  for (std::uint32_t i = 0; i < 37; ++i) p4[i] = i * 0x9E3779B1u;
  EXPECT_EQ(filter_cache_key(p4.data(), 37, 7, "[]"), (FilterKey{0xbfd9d6e4b198fd68ull, 0xdd43edfb1b47bd6eull}));
}

// The memo outlives a single test, so it is emptied on both sides of each one; entries left behind
// would upset the exact entry and byte counts below.
class FilterMemo : public ::testing::Test {
 protected:
  void SetUp() override { reset_filter_cache(); }
  void TearDown() override { reset_filter_cache(); }
};

// Makes a repeatable plane in which roughly one pixel in three is opaque and the rest are zero, so
// every pixel is valid premultiplied colour. The standard fixes the output of mt19937, so equal
// seeds give equal planes, in a child process too.
Plane pattern(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Plane p(n);
  for (auto& v : p) v = rng() % 3 == 0 ? 0xFF000000u | (rng() & 0xFFFFFF) : 0;
  return p;
}

// A shadow with both offsets zero, which is a glow. The values follow the order of the text form:
// color, bx, by, strength, q, inner, knockout, composite, dx, dy.
const RenderFilter kGlow[] = {
    drawing::RenderShadow{0xFFFF0000u, 4, 4, 2, 1, false, false, true, 0, 0}};

TEST_F(FilterMemo, SmallPlanesAreNeverStoredAndA4096PlaneHits) {
  Plane small = pattern(4095, 1);
  // 63 x 65 is 4095 pixels, one short of the smallest plane that is stored.
  apply_filters_memo(kGlow, small.data(), 63, 65);
  EXPECT_TRUE(filter_cache_entries().empty());
  EXPECT_EQ(filter_cache_bytes(), 0u);

  const Plane src = pattern(4096, 2);
  Plane want = src;
  // The expected pixels come from the filter called directly, so both the storing call and the hit
  // are compared with a result that never passed through the memo.
  apply_filter(kGlow[0], want.data(), 64, 64);
  Plane first = src, second = src;
  apply_filters_memo(kGlow, first.data(), 64, 64);
  ASSERT_EQ(filter_cache_entries().size(), 1u);
  // An entry is charged four bytes a pixel, 16384 here.
  EXPECT_EQ(filter_cache_bytes(), 4u * 4096);
  EXPECT_EQ(startup::render_cache_figures().filter_memo_bytes, 4u * 4096) << "the memory report's filter memo";
  apply_filters_memo(kGlow, second.data(), 64, 64);
  EXPECT_EQ(filter_cache_entries().size(), 1u) << "the second call is a hit";
  EXPECT_EQ(first, want);
  EXPECT_EQ(second, want);
}

// A piece of a larger layer (a band's rows of it) is kept by the whole layer's size: a small
// piece of a layer of 4096 pixels or more is stored, a piece of a layer too large to store is not.
TEST_F(FilterMemo, APieceIsKeptByItsWholeLayersSize) {
  // The pairs stand on both sides of each limit: 4096 and 6291456 pixels are both still stored,
  // one less or one more is not.
  struct Case {
    std::uint64_t whole;
    std::size_t entries;
  } cases[] = {{4095, 0}, {4096, 1}, {6291456, 1}, {6291457, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.whole);
    reset_filter_cache();
    // The piece has 1280 pixels, too few to be stored on its own account, so an entry can only
    // come from the whole size passed as the last argument.
    const Plane src = pattern(64 * 20, 4);
    Plane want = src, got = src;
    apply_filter(kGlow[0], want.data(), 64, 20);
    apply_filters_memo(kGlow, got.data(), 64, 20, c.whole);
    EXPECT_EQ(got, want);
    EXPECT_EQ(filter_cache_entries().size(), c.entries);
    if (c.entries == 0) continue;
    Plane again = src;
    apply_filters_memo(kGlow, again.data(), 64, 20, c.whole);
    EXPECT_EQ(filter_cache_entries().size(), c.entries) << "a hit";
    EXPECT_EQ(again, want);
  }
}

TEST_F(FilterMemo, WidthAndFilterTextTakeTheirOwnEntries) {
  // Both shapes have 8192 pixels with the same contents, so only the width tells them apart. If
  // the key left it out, the second call would be handed the result of the first.
  const Plane src = pattern(64 * 128, 3);
  Plane a = src, b = src;
  apply_filters_memo(kGlow, a.data(), 64, 128);
  apply_filters_memo(kGlow, b.data(), 128, 64);
  EXPECT_EQ(filter_cache_entries().size(), 2u);
  Plane c = src;
  // Differs from kGlow only in bx, 4.5 against 4, which is enough to change the text and with it
  // the key.
  const RenderFilter other[] = {drawing::RenderShadow{0xFFFF0000u, 4.5, 4, 2, 1, false, false, true, 0, 0}};
  apply_filters_memo(other, c.data(), 64, 128);
  EXPECT_EQ(filter_cache_entries().size(), 3u);
}

TEST_F(FilterMemo, EntriesAgeAfterThreeFramesAndHitsRefresh) {
  const Plane src = pattern(4096, 4);
  for (const bool hit_at_three : {false, true}) {
    reset_filter_cache();
    for (int i = 0; i < 5; ++i) advance_filter_cache_frame();
    // Frames are counted from the value read here, so the checks below hold wherever the counter
    // stands after the reset.
    const std::uint64_t n = filter_cache_frame();
    Plane p = src;
    apply_filters_memo(kGlow, p.data(), 64, 64);
    // The entry is now three frames old, the greatest age that is kept.
    for (int i = 0; i < 3; ++i) advance_filter_cache_frame();
    ASSERT_EQ(filter_cache_entries().size(), 1u) << "still there at n + 3";
    if (hit_at_three) {
      p = src;
      apply_filters_memo(kGlow, p.data(), 64, 64);
      // A hit moves last_used forward, so the three-frame allowance starts again from n + 3 and
      // the entry lasts through n + 6.
      EXPECT_EQ(filter_cache_entries()[0].last_used, n + 3);
      for (int i = 0; i < 3; ++i) advance_filter_cache_frame();
      ASSERT_EQ(filter_cache_entries().size(), 1u) << "kept until n + 7";
    }
    // The fourth frame since the last use drops the entry: n + 4 without the hit, n + 7 with it.
    advance_filter_cache_frame();
    EXPECT_TRUE(filter_cache_entries().empty());
    EXPECT_EQ(filter_cache_bytes(), 0u);
  }
}

TEST_F(FilterMemo, BudgetEvictsSmallestLastUsedEarliestFirst) {
  // 6291456 pixels is 24 MiB; four fill the 96 MiB budget, a fifth evicts one.
  const std::uint32_t w = 2048, h = 3072;
  // An identity colour matrix. The test looks at keys, order and bytes only, not at the filtered
  // pixels.
  const RenderFilter matrix[] = {drawing::RenderMatrix{{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0}}};
  std::vector<FilterKey> keys;
  const auto store = [&](std::uint32_t seed) {
    // The seed fills the whole plane, so each store has different pixels and therefore its own
    // key.
    Plane p(std::size_t{w} * h, seed);
    apply_filters_memo(matrix, p.data(), w, h);
  };
  store(1);  // frame 0
  advance_filter_cache_frame();
  store(2);  // frame 1
  store(3);  // frame 1
  store(4);  // frame 1
  EXPECT_EQ(filter_cache_bytes(), 100663296u);
  // The list is in storing order here, so before[0] is the frame 0 entry and before[3] is the
  // plane of seed 4.
  const auto before = filter_cache_entries();
  // By seed the list goes from 1, 2, 3, 4 to 4, 2, 3, 5: the last entry fills the gap and the new
  // one is appended.
  store(5);  // evicts the frame-0 entry
  auto after = filter_cache_entries();
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(after[0].key, before[3].key) << "the last entry moves into the freed place";
  EXPECT_EQ(after[0].last_used, 1u);
  // With equal ages the first place loses, which now holds seed 4, so the list becomes 5, 2, 3, 6.
  // Removal does not keep storing order.
  store(6);  // all at frame 1: the earliest in list order goes
  const auto third = filter_cache_entries();
  ASSERT_EQ(third.size(), 4u);
  EXPECT_EQ(third[0].key, after[3].key);
  EXPECT_EQ(third[1].key, after[1].key);
  EXPECT_EQ(filter_cache_bytes(), 100663296u);
}

TEST(FilterMemoDeathTest, SwitchedOffStaysEmpty) {
  // The threadsafe style runs the statement in a newly started process, so the variable is set
  // before this test touches the memo and the parent's environment stays as it was.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("SWDM_NO_FILTER_CACHE", "", 1);
        Plane p = pattern(4096, 5);
        apply_filters_memo(kGlow, p.data(), 64, 64);
        p = pattern(4096, 5);
        apply_filters_memo(kGlow, p.data(), 64, 64);
        std::_Exit(filter_cache_bytes() == 0 && filter_cache_entries().empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(FiltersDeathTest, NoAvx2DrawsTheSamePixels) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const RenderFilter list[] = {drawing::RenderBlur{5, 3, 2},
                               drawing::RenderShadow{0xC0204080u, 6, 6, 1.5, 2, false, false, true, 3, -2},
                               drawing::RenderBevel{0xFFFFFFFFu, 0xFF000000u, 4, 4, 2, 2, 2, false, 2, 2}};
  // Rows of 93 pixels are eleven groups of eight and five left over, so code that works on eight
  // pixels at a time also has row ends to handle.
  Plane want = pattern(93 * 61, 6);
  for (const auto& f : list) apply_filter(f, want.data(), 93, 61);
  std::uint64_t sum = 0;
  // The running sum depends on the order of the pixels as well as their values, and wraps modulo
  // 2^64 in both processes alike.
  for (const std::uint32_t v : want) sum = sum * 31 + v;
  // An exit status carries only eight bits, so the sum is folded into 1 to 200; zero is left out,
  // so a plain successful exit cannot pass for a match.
  const int code = static_cast<int>(sum % 200) + 1;
  EXPECT_EXIT(
      {
        setenv("SWDM_NO_AVX2", "", 1);
        Plane p = pattern(93 * 61, 6);
        for (const auto& f : list) apply_filter(f, p.data(), 93, 61);
        std::uint64_t s = 0;
        for (const std::uint32_t v : p) s = s * 31 + v;
        std::_Exit(static_cast<int>(s % 200) + 1);
      },
      ::testing::ExitedWithCode(code), "");
}

}  // namespace
}  // namespace orv::render::testing
