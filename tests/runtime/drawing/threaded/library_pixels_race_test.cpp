// Threads racing for one library bitmap's shared copy; also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "runtime/drawing/library_pixels.h"
#include "runtime/flash/asset_library.h"
#include "runtime/flash/predecode.h"
#include "runtime/flash/swf_tags.h"
#include "support/media_writer.h"
#include "support/swf_writer.h"
#include "swf/tag.h"

namespace orv::drawing {
namespace {

TEST(LibraryPixelsRace, EightThreadsShareOneEntry) {
  reset_library_pixels();
  std::vector<std::uint8_t> data(4 * 300 * 200, 0x7F);
  test::SwfWriter w;
  w.tag(swf::tag_code::define_bits_lossless2, test::define_bits_lossless_data(9, 5, 300, 200, data));
  w.tag(swf::tag_code::show_frame, {});
  flash::testing::load_library(w);

  std::atomic<int> ready{0};
  std::vector<const DecodedBitmap*> got(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < got.size(); ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < static_cast<int>(got.size())) {
      }
      got[t] = library_bitmap_pixels(9);
    });
  }
  // The predecode side races the users too.
  flash::PredecodeBackend& backend = library_predecode_backend();
  if (!backend.held_or_claimed(9)) backend.store_unless_claimed(9, std::vector<std::uint32_t>(300 * 200, 1));
  for (std::thread& t : threads) t.join();

  ASSERT_NE(got[0], nullptr);
  for (const DecodedBitmap* d : got) EXPECT_EQ(d, got[0]);
  EXPECT_EQ(got[0]->pixels.size(), 300u * 200u);
  const startup::CacheFigures f = library_cache_figures();
  // One shared entry; a vector stored ahead was taken by the first miss, or refused as claimed.
  EXPECT_EQ(f.decoded_library_bitmaps, 1u);
  EXPECT_EQ(f.decoded_library_bytes, 4u * 300 * 200);
  EXPECT_EQ(library_bitmap_pixels(9), got[0]);
  flash::reset_asset_library();
  reset_library_pixels();
}

}  // namespace
}  // namespace orv::drawing
