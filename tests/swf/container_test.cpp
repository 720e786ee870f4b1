/*
 * Tests reading SWF files in the plain, zlib and LZMA containers. SwfWriter builds a body and
 * wraps it in each container, read_swf unpacks it into a header, the data and a tag list, and tag
 * offsets point into that data. Errors carry a stage, container or tags, which tells whether
 * unpacking or walking the contents failed. Several tests override the declared length, which
 * counts the uncompressed body plus the 8-byte header.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/abc_builder.h"
#include "support/swf_writer.h"
#include "swf/abc_file.h"
#include "swf/decoder.h"
#include "swf/swf_file.h"
#include "swf/tag_records.h"

namespace orv::swf {
namespace {

using test::SwfContainer;
using test::SwfWriter;

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// A common body of five tags for most tests here. Sizes are in twips, 20 to a pixel, the negative
// edge makes the signed fields matter, and 0x0C80 is 12.5 frames per second in 8.8 fixed point.
SwfWriter sample_writer() {
  SwfWriter w;
  w.x_min = -40;
  w.x_max = 1280 * 20;
  w.y_max = 720 * 20;
  w.frame_rate = 0x0C80;
  w.frame_count = 3;
  // A short tag header holds lengths up to 62, so 300 bytes force the long form. ShowFrame below
  // uses the long form with length 0, which must be read just as well.
  std::vector<std::uint8_t> big(300, 0xAB);
  w.tag(tag_code::file_attributes, std::vector<std::uint8_t>{0x08, 0, 0, 0})
      .tag(tag_code::set_background_color, std::vector<std::uint8_t>{0x11, 0x22, 0x33})
      .tag(tag_code::define_binary_data, big)
      .tag(tag_code::show_frame, {}, /*long_header=*/true)
      .tag(tag_code::end, {});
  return w;
}

TEST(SwfContainer, RoundTripsInEveryContainer) {
  SwfWriter w = sample_writer();
  std::vector<Tag> reference;
  for (auto container : {SwfContainer::fws, SwfContainer::cws, SwfContainer::zws}) {
    SCOPED_TRACE(static_cast<int>(container));
    auto file = read_swf(w.bytes(container));
    ASSERT_TRUE(file) << file.error().message;
    EXPECT_EQ(file->header.version, 14);
    EXPECT_EQ(file->header.frame_size, (Rect{-40, 1280 * 20, 0, 720 * 20}));
    EXPECT_EQ(file->header.frame_rate, 0x0C80);
    EXPECT_EQ(file->header.frame_count, 3);
    EXPECT_EQ(file->data.size(), file->header.declared_length);
    ASSERT_EQ(file->tags.size(), 5u);
    EXPECT_EQ(file->tags[0].code, tag_code::file_attributes);
    EXPECT_EQ(file->tags[2].length, 300u);
    EXPECT_EQ(file->tags[3].length, 0u);
    EXPECT_EQ(file->tag_data(file->tags[1])[2], 0x33);
    EXPECT_EQ(file->tag_data(file->tags[2])[299], 0xAB);
    // The first container sets the reference; the later ones must give equal tags, as compression
    // may not change what is read.
    if (reference.empty()) reference = file->tags;
    EXPECT_EQ(file->tags, reference);
  }
}

// Follows nested data to its end: tags inside a sprite, and an ABC block down to its decoded
// instructions.
TEST(SwfContainer, CarriesAnAbcBlockAndSpriteTags) {
  test::AbcBuilder b;
  std::uint32_t m = b.method_with_body(test::CodeWriter().op(test::op::getlocal0).op(test::op::returnvoid).bytes());
  b.script(m);
  std::vector<std::uint8_t> abc = b.bytes();
  // DefineSprite: id 5, one frame, then ShowFrame and End of its own.
  std::vector<std::uint8_t> sprite = {5, 0, 1, 0, 0x40, 0x00, 0x00, 0x00};
  SwfWriter w;
  w.tag(tag_code::define_sprite, sprite)
      .tag(tag_code::do_abc, test::do_abc_data(1, "", abc))
      .tag(tag_code::symbol_class, test::symbol_class_data({{0, "Main"}}))
      .tag(tag_code::end, {});
  for (auto container : {SwfContainer::fws, SwfContainer::cws, SwfContainer::zws}) {
    auto file = read_swf(w.bytes(container));
    ASSERT_TRUE(file) << file.error().message;
    ASSERT_EQ(file->tags.size(), 4u);
    const Tag& s = file->tags[0];
    // Skips the sprite id and frame count, two bytes each. Offsets stay relative to the whole
    // file, so the inner ShowFrame data starts at 4 plus its 2-byte header, hence the 6 below.
    auto inner = parse_tag_list(file->data, s.offset + 4, s.offset + s.length);
    ASSERT_TRUE(inner) << inner.error();
    ASSERT_EQ(inner->size(), 2u);
    EXPECT_EQ((*inner)[0].code, tag_code::show_frame);
    EXPECT_EQ((*inner)[0].offset, s.offset + 6);

    auto block = parse_do_abc(file->tags[1].code, file->tag_data(file->tags[1]));
    ASSERT_TRUE(block) << block.error();
    auto parsed = parse_abc(block->abc);
    ASSERT_TRUE(parsed) << parsed.error();
    ASSERT_NE(parsed->method_body(m), nullptr);
    InstructionDecoder d(parsed->method_body(m)->code);
    EXPECT_EQ(d.next()->kind, InstructionKind::GetLocal);
    EXPECT_EQ(d.next()->kind, InstructionKind::ReturnVoid);
    EXPECT_TRUE(d.done());
  }
}

TEST(SwfContainer, StopsAtEndTagAndAcceptsMissingEnd) {
  SwfWriter w;
  // The bytes after End do not form a valid tag, so the read succeeds only if parsing stops there.
  // The End tag itself is kept in the list.
  w.tag(tag_code::show_frame, {}).tag(tag_code::end, {}).raw(std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF});
  auto file = read_swf(w.bytes(SwfContainer::fws));
  ASSERT_TRUE(file) << file.error().message;
  EXPECT_EQ(file->tags.size(), 2u);

  SwfWriter no_end;
  no_end.tag(tag_code::show_frame, {});
  auto plain = read_swf(no_end.bytes(SwfContainer::fws));
  ASSERT_TRUE(plain) << plain.error().message;
  EXPECT_EQ(plain->tags.size(), 1u);
}

TEST(SwfContainer, DeclaredLengthCapsTheBody) {
  SwfWriter w = sample_writer();
  auto body = w.body();
  // Declared shorter than the real body: the data stops there and the cut tag is reported.
  std::uint32_t cut = static_cast<std::uint32_t>(body.size() + 8 - 100);
  for (auto container : {SwfContainer::fws, SwfContainer::cws, SwfContainer::zws}) {
    auto file = read_swf(w.bytes(container, cut));
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().stage, SwfErrorStage::tags);
    EXPECT_NE(file.error().message.find("runs past the end"), std::string::npos) << file.error().message;
  }
}

struct ErrorCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  SwfErrorStage stage;
  std::string message;  // a prefix of the expected message
};

// Takes its input by value, so one good file can be damaged in many ways; i must lie inside it.
std::vector<std::uint8_t> with_byte(std::vector<std::uint8_t> v, std::size_t i, std::uint8_t b) {
  v[i] = b;
  return v;
}

std::vector<std::uint8_t> truncated(std::vector<std::uint8_t> v, std::size_t n) {
  v.resize(n);
  return v;
}

// Each row breaks one thing in a good file or supplies a tiny bad one, and checks the stage as
// well as the text.
TEST(SwfContainer, ErrorTable) {
  SwfWriter w = sample_writer();
  auto fws = w.bytes(SwfContainer::fws);
  auto cws = w.bytes(SwfContainer::cws);
  auto zws = w.bytes(SwfContainer::zws);
  SwfWriter past_end;
  // 0x033F is tag 12 with length field 63, which announces a 32-bit length. That length is 4096,
  // but three bytes follow.
  past_end.raw(std::vector<std::uint8_t>{0x3F, 0x03, 0x00, 0x10, 0x00, 0x00, 1, 2, 3});
  SwfWriter cut_header;
  cut_header.raw(std::vector<std::uint8_t>{0x40});
  // "FWS", version 10, a claimed length of 4 GiB - 1, and a few bytes.
  std::vector<std::uint8_t> huge_fws = {'F', 'W', 'S', 10, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

  // A dictionary of 4 GiB - 1 for a body claimed to be as large.
  std::vector<std::uint8_t> huge_dictionary = w.bytes(SwfContainer::zws, 0xFFFFFFFF);
  // Bytes 13 to 16 hold the dictionary size, after the 12-byte SWF header and the LZMA properties
  // byte.
  for (int i = 13; i < 17; ++i) huge_dictionary[i] = 0xFF;

  const ErrorCase cases[] = {
      {"empty", {}, SwfErrorStage::container, "Invalid SWF"},
      {"seven bytes", bytes_of("FWS\x0a\x10\x00\x00"), SwfErrorStage::container, "Invalid SWF"},
      {"unknown signature", with_byte(fws, 0, 'X'), SwfErrorStage::container, "Invalid SWF"},
      {"bad second letter", with_byte(fws, 1, 'X'), SwfErrorStage::container, "Invalid SWF"},
      {"version zero", with_byte(fws, 3, 0), SwfErrorStage::container, "Invalid SWF version"},
      {"length under 8", bytes_of(std::string("FWS\x0a\x07\x00\x00\x00", 8)), SwfErrorStage::container,
       "Malformed SWF length"},
      {"truncated LZMA header", truncated(zws, 12), SwfErrorStage::container, "truncated LZMA header"},
      {"corrupt zlib", with_byte(cws, 8, 0x00), SwfErrorStage::container, "corrupt zlib stream"},
      {"truncated zlib", truncated(cws, cws.size() - 20), SwfErrorStage::container, "truncated zlib stream"},
      {"bad LZMA properties", with_byte(zws, 12, 0xFF), SwfErrorStage::container, "corrupt LZMA stream"},
      {"corrupt LZMA", with_byte(zws, 17, 0xFF), SwfErrorStage::container, "corrupt LZMA stream"},
      {"truncated LZMA", truncated(zws, zws.size() - 20), SwfErrorStage::container, "truncated LZMA stream"},
      {"huge LZMA dictionary", huge_dictionary, SwfErrorStage::container, "LZMA dictionary too large"},
      {"truncated frame header", truncated(fws, 10), SwfErrorStage::tags, "truncated header"},
      {"truncated tag header", cut_header.bytes(SwfContainer::fws), SwfErrorStage::tags, "truncated tag header"},
      {"tag past the end", past_end.bytes(SwfContainer::fws), SwfErrorStage::tags, "tag 12 at offset"},
      {"4 GiB claim, plain", huge_fws, SwfErrorStage::tags, "truncated header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = read_swf(c.bytes);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().stage, c.stage);
    // Compares only the start, because some messages go on with details such as an offset.
    EXPECT_EQ(file.error().message.substr(0, c.message.size()), c.message) << file.error().message;
  }
}

// The same oversized dictionary as in the error table, but with an honest body length. It must
// load, since a dictionary larger than the whole output is of no use; only both claims together
// are refused.
TEST(SwfContainer, LzmaDictionaryIsHeldToTheBodySize) {
  SwfWriter w = sample_writer();
  auto zws = w.bytes(SwfContainer::zws);
  for (int i = 13; i < 17; ++i) zws[i] = 0xFF;
  auto file = read_swf(zws);
  ASSERT_TRUE(file) << file.error().message;
  EXPECT_EQ(file->tags.size(), 5u);
}

TEST(SwfContainer, FourGibClaimDecodesOnlyWhatIsThere) {
  // A compressed stream that ends before its claimed 4 GiB: the buffer matches the data.
  SwfWriter w = sample_writer();
  // The stream is complete and merely shorter than declared, unlike the cut streams in the error
  // table, so it is no error. declared_length keeps the claim, which means it can differ from
  // data.size().
  for (auto container : {SwfContainer::cws, SwfContainer::zws}) {
    auto bytes = w.bytes(container, 0xFFFFFFFF);
    auto swf = decompress_swf(bytes);
    ASSERT_TRUE(swf) << swf.error();
    EXPECT_EQ(swf->declared_length, 0xFFFFFFFFu);
    EXPECT_EQ(swf->data.size(), w.body().size() + 8);
    // The size alone would not show a huge reservation that was later left unused; the capacity
    // does.
    EXPECT_LT(swf->data.capacity(), 1u << 20);
  }
}

}  // namespace
}  // namespace orv::swf
