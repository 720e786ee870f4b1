// Font records read by several threads at once, as the renderers' band workers read them. Also
// run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "runtime/flash/asset_library.h"
#include "runtime/flash/swf_tags.h"
#include "swf/tag.h"

namespace orv::flash {
namespace {

using namespace testing;
namespace code = swf::tag_code;

TEST(FontDataThreads, FirstCallsRacingGiveTheSameRecords) {
  test::SwfWriter w;
  // The id goes into the third code as well, so each font has a code of its own at glyph index 2
  // and a record handed out for the wrong id fails the lookup below.
  for (std::uint16_t id = 1; id <= 40; ++id)
    w.tag(code::define_font3, font_tag(id, 3, "F", {'a', 'b', std::uint16_t(0x100 + id)}, std::vector<std::int16_t>{1, 2, 3},
                                       900, 100));
  w.tag(code::define_shape, empty_shape(41));
  const AssetLibrary& lib = load_library(w);

  constexpr int kThreads = 4;
  // Sized before the threads start, so each one fills its own slot without a lock.
  std::vector<std::vector<const FontRecord*>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&lib, &out = seen[t], t] {
      // Even threads prepare everything while odd ones ask for single fonts at once.
      if (t % 2 == 0) lib.prepare_all_fonts();
      for (std::uint16_t id = 1; id <= 41; ++id) out.push_back(lib.font_data(id));
    });
  }
  for (std::thread& t : threads) t.join();
  // These are pointers: all threads must get the same record objects, not equal copies.
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t], seen[0]) << t;
  for (std::uint16_t id = 1; id <= 40; ++id) {
    ASSERT_NE(seen[0][id - 1], nullptr) << id;
    EXPECT_EQ(seen[0][id - 1]->glyph(std::uint16_t(0x100 + id)), 2u) << id;
  }
  EXPECT_EQ(seen[0][40], nullptr);  // the shape
}

}  // namespace
}  // namespace orv::flash
