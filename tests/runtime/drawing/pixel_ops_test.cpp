// This thread's queue of pixel operations: the clear-tile marks of zero fills, queue order in
// every band, where a flush runs, the flushes that writes of queued sources force, the copy
// blend on opaque targets (worked by hand), and the "[hiq]" statistics.

#include "runtime/drawing/pixel_ops.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include "runtime/drawing/bitmap_store.h"
#include "runtime/render/plane_batch.h"

namespace orv::drawing {
namespace {

std::unique_ptr<BitmapStore> store(std::uint32_t w, std::uint32_t h, bool transparent = true,
                                   std::uint32_t colour = 0xFF336699u) {
  auto s = std::make_unique<BitmapStore>();
  init_bitmap_data(*s, w, h, transparent, colour);
  return s;
}

void queue_fill(BitmapStore& s, PixelFill f) { queue_pixel_op(s, false, false, nullptr, f); }

std::uint32_t at(const BitmapStore& s, std::uint32_t x, std::uint32_t y) { return s.plane.v[std::size_t(y) * s.width + x]; }

class PixelOpsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (pixel_ops_pending()) flush_pixel_ops();
  }
};

TEST_F(PixelOpsTest, ZeroFillsMarkWholeTilesAndSkipThemAfterwards) {
  auto s = store(64, 64);
  queue_fill(*s, {0, 0, 64, 64, 0});
  flush_pixel_ops();
  ASSERT_TRUE(s->clear_tiles.has_value());
  EXPECT_EQ(*s->clear_tiles, (std::vector<std::uint8_t>{1, 1, 1, 1}));
  for (const std::uint32_t p : s->plane.v) ASSERT_EQ(p, 0u);
  // A guard under the marks: a second zero fill writes no pixel of a marked tile.
  s->plane.v[5 * 64 + 40] = 0x12345678u;
  queue_fill(*s, {0, 0, 64, 64, 0});
  flush_pixel_ops();
  EXPECT_EQ(at(*s, 40, 5), 0x12345678u);
  // Another colour unmarks the tiles it touches: (30, 30)-(34, 34) meets all four.
  queue_fill(*s, {30, 30, 34, 34, 0xFF00FF00u});
  queue_fill(*s, {40, 40, 41, 41, 0xFF0000FFu});
  flush_pixel_ops();
  EXPECT_EQ(*s->clear_tiles, (std::vector<std::uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(at(*s, 33, 33), 0xFF00FF00u);
}

TEST_F(PixelOpsTest, AZeroFillOfPartOfTheRowsMarksOnlyTheTilesItCoversWhole) {
  const struct Case {
    PixelFill fill;
    std::vector<std::uint8_t> marks;
  } cases[] = {
      {{0, 0, 64, 40}, {1, 1, 0, 0}},   // rows 0-40: the first tile row
      {{0, 0, 40, 64}, {1, 0, 1, 0}},   // columns 0-40: the first tile column
      {{1, 0, 64, 64}, {0, 1, 0, 1}},   // column 0 kept: the first column of tiles is not whole
  };
  for (const Case& c : cases) {
    auto s = store(64, 64);
    queue_fill(*s, c.fill);
    flush_pixel_ops();
    EXPECT_EQ(*s->clear_tiles, c.marks) << c.fill.x0 << "," << c.fill.y0 << "," << c.fill.x1 << "," << c.fill.y1;
    EXPECT_EQ(at(*s, 0, 63), c.fill.x0 == 0 && c.fill.y1 == 64 ? 0u : 0xFF336699u);
  }
  // A right edge tile narrower than 32 pixels counts as whole when the fill reaches the edge.
  auto s = store(40, 20);
  queue_fill(*s, {32, 0, 40, 20, 0});
  flush_pixel_ops();
  EXPECT_EQ(*s->clear_tiles, (std::vector<std::uint8_t>{0, 1}));
}

TEST_F(PixelOpsTest, FillsRunInQueueOrderInEveryBandAndThePoolTakesLargeFlushes) {
  const PixelFlushCounts before = pixel_flush_counts();
  auto small = store(10, 100);
  queue_fill(*small, {0, 0, 10, 100, 0xFF111111u});
  flush_pixel_ops();
  EXPECT_EQ(pixel_flush_counts().inline_runs, before.inline_runs + 1);  // one op, two bands

  auto s = store(30, 200);
  queue_fill(*s, {0, 0, 30, 200, 0xFF0000FFu});
  queue_fill(*s, {0, 50, 20, 180, 0xFF00FF00u});
  queue_fill(*s, {10, 0, 30, 200, 0xFFFF0000u});
  queue_fill(*s, {0, 63, 30, 65, 0xFF808080u});
  queue_fill(*s, {5, 190, 6, 191, 0xFFFFFFFFu});
  flush_pixel_ops();  // five ops over four bands
  EXPECT_EQ(pixel_flush_counts().pooled_runs, before.pooled_runs + 1);
  EXPECT_EQ(pixel_flush_counts().pooled_bands, before.pooled_bands + 4);
  for (std::uint32_t y = 0; y < 200; ++y) {
    for (std::uint32_t x = 0; x < 30; ++x) {
      std::uint32_t want = 0xFF0000FFu;
      if (x < 20 && y >= 50 && y < 180) want = 0xFF00FF00u;
      if (x >= 10) want = 0xFFFF0000u;
      if (y == 63 || y == 64) want = 0xFF808080u;
      if (x == 5 && y == 190) want = 0xFFFFFFFFu;
      ASSERT_EQ(at(*s, x, y), want) << x << "," << y;
    }
  }
}

MappedCopy contiguous_copy(BitmapStore& src, std::uint32_t sx, std::uint32_t sy, std::uint32_t w, std::uint32_t h,
                           std::int32_t dx, std::int32_t dy, bool blend, bool opaque) {
  MappedCopy c;
  c.columns = {sx};
  c.contiguous = 1;
  for (std::uint32_t j = 1; j < w; ++j) c.columns.push_back(sx + j);
  for (std::uint32_t i = 0; i < h; ++i) c.rows.push_back(sy + i);
  c.source = src.plane.v.data();
  c.source_stride = src.width;
  c.source_height = src.height;
  c.dx = dx;
  c.dy = dy;
  c.blend = blend;
  c.opaque = opaque;
  return c;
}

TEST_F(PixelOpsTest, WritingAQueuedSourceFlushesFirstAndAnUnrelatedWriteDoesNot) {
  auto src = store(8, 8, true, 0xFF0000FFu);
  auto dest = store(8, 8, true, 0);
  auto other = store(8, 8);
  queue_pixel_op(*dest, false, true, src.get(), contiguous_copy(*src, 0, 0, 8, 8, 0, 0, false, false));
  fill_rect_pixels(*other, {0, 0, 8, 8}, 0xFF00FF00u);
  EXPECT_TRUE(pixel_ops_pending());
  fill_rect_pixels(*src, {0, 0, 8, 8}, 0xFFFF0000u);
  EXPECT_FALSE(pixel_ops_pending());
  EXPECT_EQ(at(*dest, 3, 3), 0xFF0000FFu);  // the copy saw the source before the write
  EXPECT_EQ(at(*src, 3, 3), 0xFFFF0000u);
  // Queueing a write of a queued source runs the queue first: bands of different targets run
  // at once, so the copy and the write may not share a flush.
  queue_pixel_op(*dest, false, true, src.get(), contiguous_copy(*src, 0, 0, 8, 8, 0, 0, false, false));
  queue_fill(*src, {0, 0, 8, 8, 0xFF00FFFFu});
  EXPECT_EQ(at(*dest, 3, 3), 0xFFFF0000u);  // already copied, before the fill
  flush_pixel_ops();
  EXPECT_EQ(at(*dest, 3, 3), 0xFFFF0000u);
  EXPECT_EQ(at(*src, 3, 3), 0xFF00FFFFu);
  // flush_if_queued_source with the read check: a queued target that is read flushes.
  queue_pixel_op(*dest, false, true, src.get(), contiguous_copy(*src, 0, 0, 8, 8, 0, 0, false, false));
  flush_if_queued_source(*other, true, other.get());
  EXPECT_TRUE(pixel_ops_pending());
  flush_if_queued_source(*other, true, dest.get());
  EXPECT_FALSE(pixel_ops_pending());
}

TEST_F(PixelOpsTest, MappedCopiesBlendByTheRuleAndForceAlphaOnOpaqueTargets) {
  // s = 0x80402010 over d = 0x40102030, k = 128: red 8 + 0x40, green 16 + 0x20, blue 24 + 0x10,
  // alpha 128 + 32.
  const struct Case {
    bool blend, opaque;
    std::uint32_t want;
  } cases[] = {
      {true, false, 0xA0483028u},
      {true, true, 0xFF483028u},
      {false, false, 0x80402010u},
      {false, true, 0xFF402010u},
  };
  for (const Case& c : cases) {
    auto src = store(4, 4, true, 0);
    auto dest = store(4, 4, true, 0);
    std::fill(src->plane.v.begin(), src->plane.v.end(), 0x80402010u);
    src->plane.v[0] = 0;          // a source 0 leaves the destination when blending
    src->plane.v[1] = 0xFF010203u;  // alpha 255 replaces it
    std::fill(dest->plane.v.begin(), dest->plane.v.end(), 0x40102030u);
    queue_pixel_op(*dest, false, true, src.get(), contiguous_copy(*src, 0, 0, 4, 4, 0, 0, c.blend, c.opaque));
    flush_pixel_ops();
    EXPECT_EQ(at(*dest, 2, 2), c.want) << c.blend << c.opaque;
    const std::uint32_t force = c.opaque ? 0xFF000000u : 0;
    EXPECT_EQ(at(*dest, 0, 0), (c.blend ? 0x40102030u : 0u) | force);
    EXPECT_EQ(at(*dest, 1, 0), 0xFF010203u);
  }
  // A table of columns, clipped where it leaves the destination: (dx, dy) = (-1, 2).
  auto src = store(4, 4, true, 0);
  std::iota(src->plane.v.begin(), src->plane.v.end(), 0xFF000000u);
  auto dest = store(3, 3, true, 0);
  MappedCopy c = contiguous_copy(*src, 0, 0, 3, 2, -1, 2, false, false);
  c.contiguous = 0;
  c.columns = {3, 2, 1};
  c.rows = {1, 0};
  queue_pixel_op(*dest, false, true, src.get(), std::move(c));
  flush_pixel_ops();
  EXPECT_EQ(at(*dest, 0, 2), 0xFF000000u + 1 * 4 + 2);  // column 1 of the table, row 0 of it
  EXPECT_EQ(at(*dest, 1, 2), 0xFF000000u + 1 * 4 + 1);
  EXPECT_EQ(at(*dest, 2, 2), 0u);
}

TEST_F(PixelOpsTest, ABitmapDroppedWhileTheQueueNamesItIsFlushedFirst) {
  auto src = std::make_unique<BitmapStore>();
  init_bitmap_data(*src, 8, 8, true, 0xFF00FF00u);
  auto dest = store(8, 8, true, 0);
  queue_pixel_op(*dest, false, true, src.get(), contiguous_copy(*src, 0, 0, 8, 8, 0, 0, false, false));
  src.reset();  // its planes go; the copy ran first
  EXPECT_FALSE(pixel_ops_pending());
  EXPECT_EQ(at(*dest, 7, 7), 0xFF00FF00u);
}

TEST(PixelOpsStats, TheFirstLinesComeAtTheThreeHundredthFlush) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("SWDM_HIQ_STATS", "1", 1);
        auto s = store(64, 64);
        for (int i = 1; i <= 300; ++i) {
          if (i == 300) std::fputs("now the 300th\n", stderr);
          queue_fill(*s, {0, 0, 64, 64, 0xFF000000u});
          flush_pixel_ops();
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^now the 300th\n\\[hiq\\] 64x64 logical fill: 300 ops, 1\\.2 Mpx\n$");
}

// An object of the thread made before the queue outlives it: at thread exit its destructor runs
// after the queue's. The questions asked before a flush answer no; queueing is a fatal stop.
struct LateWriter {
  BitmapStore* target = nullptr;
  ~LateWriter() {
    if (target == nullptr) return;
    std::fprintf(stderr, "pending %d names %d\n", pixel_ops_pending() ? 1 : 0, pixel_ops_name(*target) ? 1 : 0);
    queue_fill(*target, {0, 0, 8, 8, 0xFF00FF00u});
  }
};

TEST(PixelOpsShutdown, QueueingWhileTheThreadEndsIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static auto s = store(8, 8);
        std::thread t([] {
          thread_local LateWriter late;
          late.target = s.get();
          queue_fill(*s, {0, 0, 4, 4, 0xFF0000FFu});  // the queue is made after the writer
          flush_pixel_ops();
        });
        t.join();
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "^pending 0 names 0\nerror: pixel-op queue used while its thread ends\n$");
}

}  // namespace
}  // namespace orv::drawing
