#include "support/fixture_swf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "swf/swf_file.h"
#include "swf/tag.h"
#include "swf/tag_records.h"

namespace orv::test {
namespace {

namespace code = swf::tag_code;
using Bytes = std::vector<std::uint8_t>;

// The builder keeps the fixture's attributes, code and links, and lays out the rest in order:
// definitions before the code, the test's links after the fixture's, frames, End.
TEST(FixtureSwf, KeepsTheFixtureCodeAroundTheTestsTags) {
  FixtureSwf f("hello");
  f.container = SwfContainer::zws;
  f.version = 19;
  f.x_max = 200;
  f.y_max = 100;
  f.frame_rate = 24 << 8;
  f.define(code::define_binary_data, Bytes{7, 0, 0, 0, 0, 0});
  f.link(7, "a.b.C");
  f.frame({tag_bytes(code::frame_label, frame_label_data("one"))});
  f.frame();
  auto swf = swf::read_swf(f.bytes());
  ASSERT_TRUE(swf) << swf.error().message;
  EXPECT_EQ(swf->header.compression, swf::Compression::lzma);
  EXPECT_EQ(swf->header.version, 19);
  EXPECT_EQ(swf->header.frame_size, (swf::Rect{0, 200, 0, 100}));
  EXPECT_EQ(swf->header.frame_rate, 24 << 8);
  EXPECT_EQ(swf->header.frame_count, 2);
  std::vector<std::uint16_t> codes;
  for (const swf::Tag& t : swf->tags) codes.push_back(t.code);
  EXPECT_EQ(codes, (std::vector<std::uint16_t>{code::file_attributes, code::define_binary_data, code::do_abc, code::symbol_class,
                                               code::symbol_class, code::frame_label, code::show_frame, code::show_frame,
                                               code::end}));
  auto links = swf::parse_symbol_class(swf->tag_data(swf->tags[4]));
  ASSERT_TRUE(links) << links.error();
  ASSERT_EQ(links->size(), 1u);
  EXPECT_EQ((*links)[0].character_id, 7);
  EXPECT_EQ((*links)[0].name, "a.b.C");

  // Without frames the main timeline has one empty frame.
  auto bare = swf::read_swf(FixtureSwf("hello").bytes());
  ASSERT_TRUE(bare) << bare.error().message;
  EXPECT_EQ(bare->header.frame_count, 1);
  EXPECT_EQ(bare->tags[bare->tags.size() - 2].code, code::show_frame);
}

}  // namespace
}  // namespace orv::test
