// Definition records cut at every byte and given counts, offsets and widths that their data
// cannot hold: each gives an error naming the tag and its id, or, cut inside a trailing byte
// span, a shorter span; nothing is read past the data and no large allocation is made.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "support/media_writer.h"
#include "support/shape_writer.h"
#include "support/text_writer.h"
#include "swf/tag.h"
#include "swf/tags_bitmap.h"
#include "swf/tags_edit_text.h"
#include "swf/tags_font.h"
#include "swf/tags_morph_shape.h"
#include "swf/tags_shape.h"
#include "swf/tags_sound.h"
#include "swf/tags_text.h"
#include "swf/tags_timeline.h"

// The replaced operator new below hands out malloc's memory, which its delete frees.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {
// The largest single allocation while `watching` is set.
std::atomic<bool> watching{false};
// Reset to 0 before each measured parse, so a failed limit points at one input and not at an
// earlier one.
std::atomic<std::size_t> largest{0};
}  // namespace

// Records the request before trying it, so a huge size that malloc refuses still counts. A size of
// 0 asks for 1 byte, because malloc(0) may return null and that would be thrown as bad_alloc. The
// vectors and strings of the parsers come through here too, as the standard allocator calls this
// function.
void* operator new(std::size_t n) {
  if (watching.load(std::memory_order_relaxed) && n > largest.load(std::memory_order_relaxed)) largest = n;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// The plain and the sized form are replaced together: whichever one the compiler picks, the
// pointer came from malloc and must go to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace orv::swf {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::curve_by;
using test::line_by;
using test::move_to;
using test::set_styles;

// Parses one definition tag; on success gives the size of its trailing byte span (0 without).
std::expected<std::size_t, std::string> parse(std::uint16_t code, std::span<const std::uint8_t> data) {
  // Shared end of every case: a parser's error text passes through unchanged, since the tests
  // compare it, and a success becomes the number that span_of takes from the parsed record.
  auto size_of = [](const auto& r, auto span_of) -> std::expected<std::size_t, std::string> {
    if (!r) return std::unexpected(r.error());
    return span_of(*r);
  };
  switch (code) {
    case tag_code::define_shape:
    case tag_code::define_shape2:
    case tag_code::define_shape3:
    // The 0 says only that the record parsed. Families without a trailing span have no length for
    // the tests to check.
    case tag_code::define_shape4: return size_of(parse_define_shape(code, data), [](auto&) { return 0; });
    case tag_code::define_morph_shape:
    case tag_code::define_morph_shape2: return size_of(parse_define_morph_shape(code, data), [](auto&) { return 0; });
    case tag_code::define_font2:
    case tag_code::define_font3: return size_of(parse_define_font(code, data), [](auto&) { return 0; });
    case tag_code::define_text:
    case tag_code::define_text2: return size_of(parse_define_text(code, data), [](auto&) { return 0; });
    case tag_code::define_edit_text: return size_of(parse_define_edit_text(data), [](auto&) { return 0; });
    case tag_code::define_bits:
    case tag_code::define_bits_jpeg2:
      return size_of(parse_define_bits_jpeg(code, data), [](const JpegBitmap& b) { return b.image.size(); });
    case tag_code::define_bits_jpeg3:
      // The trailing span here is the alpha data, not the image: the image's end is fixed by an
      // offset in the record, so only the alpha part can shrink with a cut. Absent alpha data
      // counts as 0 bytes.
      return size_of(parse_define_bits_jpeg(code, data),
                     [](const JpegBitmap& b) { return b.alpha ? b.alpha->size() : std::size_t{0}; });
    case tag_code::define_bits_lossless:
    case tag_code::define_bits_lossless2:
      return size_of(parse_define_bits_lossless(code, data), [](const LosslessBitmap& b) { return b.zlib.size(); });
    case tag_code::define_sound:
      return size_of(parse_define_sound(data), [](const SoundDefinition& s) { return s.data.size(); });
    // Only the id is read for this tag, so the payload's length is not reported and its sample has
    // trailing_span false.
    case tag_code::define_binary_data: return size_of(parse_character_id(data), [](auto) { return 0; });
  }
  // A sample whose code has no case above fails the intact parse at once, instead of having its
  // cuts pass as expected errors.
  return std::unexpected("no parser");
}

// One well-formed record with what its cuts must give. The name and id are also the prefix
// expected in error texts, so they must match what the parser prints.
struct Sample {
  const char* name;
  std::uint16_t code;
  std::uint16_t id;
  Bytes data;
  // Cuts at or after this byte are accepted: the bytes from there on are a trailing span or
  // read past (font kerning).
  std::size_t accepted_from;
  // When true, parse must return exactly the bytes from accepted_from to the end of the data. It
  // is false where cuts may be accepted but parse reports 0, as for the fonts.
  bool trailing_span;
};

// Builds each record with the test writers. An accepted_from of data.size() + 1 means that no cut
// may parse, since the cuts stop at size - 1.
std::vector<Sample> samples() {
  std::vector<Sample> out;
  for (unsigned version = 1; version <= 4; ++version) {
    ShapeDefinition s = test::rect_shape(3, Rect{-20, 400, 0, 400}, test::solid_fill(1, 2, 3), version);
    FillStyle g;
    g.kind = FillStyle::Kind::focal_gradient;
    g.record_count = 2;
    s.fill_styles.push_back(g);
    // Join value 2 is SWF's miter join, which brings a 16-bit limit with it, so version 4 has one
    // more field to cut through; 0x300 is 3.0 in 8.8 fixed point.
    s.line_styles.push_back(LineStyle{40, test::solid_fill(4, 5, 6), version == 4 ? std::uint16_t(2 << line_flag::join_shift) : std::uint16_t(0), version == 4 ? std::int16_t(0x300) : std::int16_t(0)});
    s.records.push_back(curve_by(100, 0, 0, 100));
    StyleChange c{};
    // This record changes nothing but the style tables, which makes the parser read a second set
    // of tables in the middle of the edge bits. The tables are the entry added to new_styles next,
    // and the line after them puts cuts beyond the tables as well.
    s.records.push_back(ShapeRecord::make(c, ShapeRecord::has_new_styles));
    s.new_styles.push_back(StyleTables{{test::solid_fill(7, 8, 9)}, {}});
    s.records.push_back(line_by(-5, 7));
    static constexpr const char* names[] = {"", "DefineShape", "DefineShape2", "DefineShape3", "DefineShape4"};
    const Bytes data = test::define_shape_data(s);
    out.push_back({names[version], test::shape_code(version), 3, data, data.size() + 1, false});
  }
  for (unsigned version = 1; version <= 2; ++version) {
    MorphShapeDefinition m;
    m.id = 4;
    m.version = static_cast<std::uint8_t>(version);
    FillStyle lin;
    lin.kind = FillStyle::Kind::linear_gradient;
    lin.record_count = 2;
    m.start.fill_styles = {test::solid_fill(1, 2, 3), lin};
    // Both ends need the same fill kinds and the same gradient record counts, because a morph fill
    // is stored as one record holding its start and end values.
    m.end.fill_styles = {test::solid_fill(3, 2, 1), lin};
    LineStyle l{20, test::solid_fill(1, 1, 1), 0, 0};
    // Only version 2 lines can carry a fill in place of a colour pair; version 1 keeps the solid
    // fill set above.
    if (version == 2) l.flags = line_flag::has_fill;
    l.fill = version == 2 ? lin : l.fill;
    m.start.line_styles = m.end.line_styles = {l};
    m.start.records = {move_to(0, 0), set_styles(0, 1, 1), line_by(100, 0), curve_by(0, 50, -50, 50)};
    // The end shape repeats the start's order of move, line and curve but has no style record, as
    // the styles are chosen by the start edges alone.
    m.end.records = {move_to(5, 5), line_by(200, 0), curve_by(0, 90, -90, 90)};
    const Bytes data = test::define_morph_shape_data(m);
    out.push_back({version == 2 ? "DefineMorphShape2" : "DefineMorphShape",
                   version == 2 ? tag_code::define_morph_shape2 : tag_code::define_morph_shape, 4, data, data.size() + 1,
                   false});
  }
  for (std::uint16_t code : {tag_code::define_font2, tag_code::define_font3}) {
    FontDefinition f;
    f.id = 5;
    f.version = code == tag_code::define_font3 ? 3 : 2;
    // Wide offsets are set for DefineFont3 only, so the cuts go through an offset table of 16-bit
    // entries in one font and of 32-bit entries in the other.
    f.flags = FontDefinition::flag_wide_codes | (code == tag_code::define_font3 ? FontDefinition::flag_wide_offsets : 0);
    f.name = "Font";
    f.glyphs = {{move_to(0, 0), set_styles(0, 1, 0), line_by(300, 300)}, {move_to(10, 0), curve_by(1, 2, 3, 4)}};
    f.codes = {'A', 'B'};
    f.layout = FontLayout{900, 200, 0, {500, -5}, {Rect{0, 300, 0, 300}, Rect{}}};
    const Bytes data = test::define_font_data(f);
    // The last two bytes are the kerning count. A font cut there still parses, hence size - 2 and
    // no trailing span.
    out.push_back({code == tag_code::define_font3 ? "DefineFont3" : "DefineFont2", code, 5, data, data.size() - 2, false});
  }
  for (std::uint16_t code : {tag_code::define_text, tag_code::define_text2}) {
    StaticTextDefinition t;
    t.id = 6;
    t.version = code == tag_code::define_text2 ? 2 : 1;
    t.bounds = Rect{0, 100, 0, 100};
    TextRecord r;
    r.font_id = 5;
    r.height = 240;
    r.color = TextColor{1, 2, 3, 255};
    r.x_offset = 4;
    r.glyphs = {{0, 100}, {1, -3}};
    // The same record twice, so that some cuts fall in a second record after a first one was read
    // whole.
    t.records = {r, r};
    const Bytes data = test::define_text_data(t);
    out.push_back({code == tag_code::define_text2 ? "DefineText2" : "DefineText", code, 6, data, data.size() + 1, false});
  }
  {
    EditTextDefinition e;
    e.id = 7;
    e.font_id = 5;
    e.font_class = "F";
    e.font_height = 240;
    // An empty TextColor, like the empty layout below, still makes its optional field present.
    // What matters is that the field has bytes to cut, not its value.
    e.color = TextColor{};
    e.max_length = 9;
    e.layout = EditTextLayout{};
    e.variable_name = "v";
    e.initial_text = "text";
    const Bytes data = test::define_edit_text_data(e);
    out.push_back({"DefineEditText", tag_code::define_edit_text, 7, data, data.size() + 1, false});
  }
  // JPEG start and end markers around filler. The same bytes also stand in for zlib and sound
  // data, so these samples parse only because the spans are handed on without being decoded.
  const Bytes blob = {0xFF, 0xD8, 9, 9, 9, 0xFF, 0xD9};
  out.push_back({"DefineBits", tag_code::define_bits, 8, test::define_bits_data(8, blob), 2, true});
  out.push_back({"DefineBitsJPEG2", tag_code::define_bits_jpeg2, 8, test::define_bits_jpeg2_data(8, blob), 2, true});
  // The id takes 2 bytes, the alpha offset 4 and the image 7, so cuts are accepted from byte 13.
  // An earlier cut leaves the offset pointing outside the tag.
  out.push_back({"DefineBitsJPEG3", tag_code::define_bits_jpeg3, 8, test::define_bits_jpeg3_data(8, blob, blob), 6 + blob.size(), true});
  // Id 2, format 1, width 2 and height 2 make 7 bytes. Format 3 adds one for the colour table
  // size, giving 8, while format 5 below has none.
  out.push_back({"DefineBitsLossless", tag_code::define_bits_lossless, 9, test::define_bits_lossless_data(9, 3, 2, 2, blob, 1), 8, true});
  out.push_back({"DefineBitsLossless2", tag_code::define_bits_lossless2, 9, test::define_bits_lossless_data(9, 5, 2, 2, blob), 7, true});
  // Id 2, one packed format byte and a 32-bit sample count make 7 bytes before the sound data.
  out.push_back({"DefineSound", tag_code::define_sound, 10, test::define_sound_data(10, 2, 22050, true, false, 1152, blob), 7, true});
  out.push_back({"definition tag", tag_code::define_binary_data, 11, test::define_binary_data_data(11, blob), 2, false});
  return out;
}

TEST(DefinitionTruncation, EveryCutOfEveryFamily) {
  for (const Sample& s : samples()) {
    ASSERT_TRUE(parse(s.code, s.data)) << s.name << ": " << parse(s.code, s.data).error();
    // Bytes after the last field are ignored (or lengthen a trailing span).
    Bytes longer = s.data;
    longer.insert(longer.end(), {0xFF, 0x00, 0xFF});
    const auto extended = parse(s.code, longer);
    ASSERT_TRUE(extended) << s.name << " with trailing bytes: " << extended.error();
    if (s.trailing_span) {
      // For DefineBits the 9 bytes grow to 12 and the span starts at 2, so 10 bytes are expected:
      // the blob's 7 and the 3 added.
      EXPECT_EQ(*extended, longer.size() - s.accepted_from) << s.name;
    }
    for (std::size_t k = 0; k < s.data.size(); ++k) {
      const Bytes cut(s.data.begin(), s.data.begin() + k);  // exactly k bytes, so ASan sees an over-read
      // The order matters: the copy above is made before watching starts, and watching ends before
      // the messages below are built, so only the parser's own requests are measured.
      largest = 0;
      watching = true;
      const auto r = parse(s.code, cut);
      watching = false;
      // The samples are small, so a request of 4096 bytes or more would mean memory sized from a
      // count and not from the data present.
      EXPECT_LT(largest.load(), 4096u) << s.name << " cut at " << k;
      if (k >= s.accepted_from) {
        ASSERT_TRUE(r) << s.name << " cut at " << k << ": " << r.error();
        if (s.trailing_span) {
          // DefineBits cut at 5 must give a span of 3, and cut at 2 an empty span that is still a
          // success.
          EXPECT_EQ(*r, k - s.accepted_from) << s.name << " cut at " << k;
        }
        continue;
      }
      ASSERT_FALSE(r) << s.name << " cut at " << k << " parsed";
      // Below 2 bytes the id cannot be read and the error starts "DefineShape:"; from 2 bytes on
      // it must name the id, as in "DefineShape 3:". Only the start is compared, as the rest
      // depends on where the cut fell.
      const std::string want = k < 2 ? std::string(s.name) + ":" : std::string(s.name) + " " + std::to_string(s.id) + ":";
      EXPECT_TRUE(r.error().starts_with(want)) << s.name << " cut at " << k << ": " << r.error();
    }
  }
}

TEST(DefinitionTruncation, CountsOffsetsAndWidthsLargerThanTheData) {
  struct Case {
    const char* what;
    std::uint16_t code;
    // Handmade, with the id in the first two bytes, low byte first. In the first case 0 is an
    // empty bounds record, 0xFF announces a 16-bit count and 0xFF 0xFF makes it 65535. One solid
    // fill of type and four colour bytes follows, then a second type byte without its colour, so
    // the error names style 2 of 65535.
    Bytes data;
    // Compared whole, unlike in the cut test: the position, the count and the offending value are
    // part of what is checked.
    const char* error;
  } cases[] = {
      {"fill count", tag_code::define_shape3, {1, 0, 0, 0xFF, 0xFF, 0xFF, 0x00, 1, 2, 3, 4, 0x00}, "DefineShape3 1: fill style 2 of 65535: truncated"},
      {"line count", tag_code::define_shape2, {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 1, 0}, "DefineShape2 1: line style 1 of 65535: truncated"},
      {"fill type", tag_code::define_shape, {1, 0, 0, 1, 0x11, 0, 0}, "DefineShape 1: fill style 1 of 1: unknown type 0x11"},
      {"move bits", tag_code::define_shape, {1, 0, 0, 0, 0, 0x00, 0x0F, 0xFF}, "DefineShape 1: shape record 1: truncated"},
      {"no end record", tag_code::define_shape, {1, 0, 0, 0, 0, 0x00, 0xF0}, "DefineShape 1: shape record 1: truncated"},
      {"glyph count", tag_code::define_font2, {2, 0, 0, 0, 0, 0xFF, 0xFF, 4, 0}, "DefineFont2 2: offset table: truncated"},
      {"glyph offset", tag_code::define_font2, {2, 0, 0, 0, 0, 1, 0, 200, 0, 4, 0, 0x10, 0}, "DefineFont2 2: glyph 1 of 1: offset 200 outside its table"},
      {"code table offset", tag_code::define_font3,
       {2, 0, 0x08, 0, 0, 1, 0, 8, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x10, 0}, "DefineFont3 2: code table offset 4294967295 outside the tag"},
      {"new styles in a glyph", tag_code::define_font2, {2, 0, 0, 0, 0, 1, 0, 4, 0, 7, 0, 0x10, 0x40, 0, 0, 0x10, 0, 0, 0x41},
       "DefineFont2 2: glyph 1 of 1: shape record 1: new style tables in a glyph"},
      {"end edges offset", tag_code::define_morph_shape, {3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0},
       "DefineMorphShape 3: end edges offset 4294967295 outside the tag"},
      {"new styles in a morph", tag_code::define_morph_shape, {3, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0x00, 0x40, 0, 0},
       "DefineMorphShape 3: start edges: shape record 1: new style tables in a morph's edges"},
      {"focal morph fill", tag_code::define_morph_shape, {3, 0, 0, 0, 0, 0, 0, 0, 1, 0x13}, "DefineMorphShape 3: fill style 1 of 1: unknown type 0x13"},
      {"glyph count", tag_code::define_text, {4, 0, 0, 0, 8, 8, 0x80, 0xFF, 1, 2}, "DefineText 4: text record 1: glyphs: truncated"},
      {"glyph bits", tag_code::define_text2, {4, 0, 0, 0, 33, 8, 0}, "DefineText2 4: glyph bits 33 or advance bits 8 above 32"},
      {"advance bits", tag_code::define_text2, {4, 0, 0, 0, 1, 200, 0}, "DefineText2 4: glyph bits 1 or advance bits 200 above 32"},
      {"edit text fields", tag_code::define_edit_text, {5, 0, 0, 0xFF, 0x7F, 1}, "DefineEditText 5: font, colour, length or layout: truncated"},
      {"alpha offset", tag_code::define_bits_jpeg3, {6, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2}, "DefineBitsJPEG3 6: alpha data offset 4294967295 outside the tag"},
  };
  for (const Case& c : cases) {
    largest = 0;
    watching = true;
    const auto r = parse(c.code, c.data);
    watching = false;
    // Counts such as 65535 must fail when the data runs out, not after storage for that many
    // entries was requested.
    EXPECT_LT(largest.load(), 4096u) << c.what;
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
  }
}

}  // namespace
}  // namespace orv::swf
