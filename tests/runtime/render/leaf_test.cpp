// Leaf content against hand-computed boxes: static text and text fields in a font whose glyphs
// are axis-aligned squares with known advances, opaqueBackground colours and their conversion
// on the game thread, and the GPU renderer's collecting entry.
#include "runtime/render/leaf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/builtins/harness.h"
#include "runtime/object/props.h"
#include "runtime/render/prepare.h"
#include "scene_fixture.h"
#include "support/text_writer.h"
#include "swf/tags_font.h"
#include "swf/tags_text.h"

namespace orv::render::testing {
namespace {

// Compares what leaf nodes draw with pictures painted box by box from numbers worked out by hand.
// Stage tests place nodes, call draw and compare with expected, while text field tests fill a
// TextFieldData and pass it to draw_text_field with a pixel buffer of their own. Background
// colours need prepare_for_render to run first, because drawing uses the colour that pass has
// converted and does no conversion itself. The last test reads the fills from collect_leaf_fills
// instead of pixels.
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::uint16_t kFont = 1200;  // "Sq": A a 10 x 10 square at size 10, B 5 x 10, * 4 x 4
constexpr std::uint16_t kText = 1210;
constexpr std::uint16_t kBadText = 1211;  // glyph indices past the font and a missing font only

// Lengths are in twips, 20 to the pixel. Leaving out the font also leaves the height at its
// default, and leaving out x does the same for y, so such a record continues from the style or pen
// position before it.
swf::TextRecord record(std::optional<std::uint16_t> font, std::optional<swf::TextColor> color,
                       std::optional<std::int16_t> x, std::vector<swf::GlyphEntry> glyphs) {
  swf::TextRecord r;
  r.font_id = font;
  if (font) r.height = 200;  // 10 pixels
  r.color = color;
  r.x_offset = x;
  if (x) r.y_offset = 400;  // baseline at y 20
  r.glyphs = std::move(glyphs);
  return r;
}

class Leaves : public SceneTest {
 protected:
  void add_definitions(test::SwfWriter& w) override {
    w.tag(swf::tag_code::define_font3, test::define_font_data(test::square_glyph_font(kFont, 18000, 2000, true)));

    swf::StaticTextDefinition t;
    t.id = kText;
    t.bounds = swf::Rect{0, 1280, 0, 960};
    // The pen starts at 40 twips and reaches 280 and 520 after the red pair. Glyph 9 has no
    // outline but still advances 120, to 640, and the blue A moves on to 880. Divided by 20 this
    // gives boxes at 2, 14, 32 and 44. If the advance of 2000 under font 1299 counted, the green B
    // would land at 144.
    t.records = {
        record(kFont, swf::TextColor{255, 0, 0, 255}, 40, {{0, 240}, {1, 240}}),  // red A at 2, B at 14
        record(std::nullopt, swf::TextColor{0, 0, 255, 255}, std::nullopt, {{9, 120}, {0, 240}}),  // blue A at 32
        record(1299, swf::TextColor{0, 0, 0, 255}, std::nullopt, {{0, 2000}}),  // missing font: x stays
        record(kFont, swf::TextColor{0, 160, 0, 255}, std::nullopt, {{1, 240}}),  // green B at 44
    };
    w.tag(swf::tag_code::define_text, test::define_text_data(t));
    swf::StaticTextDefinition bad;
    bad.id = kBadText;
    bad.records = {record(kFont, std::nullopt, 40, {{7, 240}}), record(1299, std::nullopt, 40, {{0, 240}})};
    w.tag(swf::tag_code::define_text, test::define_text_data(bad));
  }
  static AsObject* static_text(AsObject* parent, std::uint16_t id) {
    AsObject* o = rect(parent, id);
    // Set after placement, since it is the node's kind that marks this character as static text.
    node(o).kind = flash::kKindStaticText;
    return o;
  }
};

TEST_F(Leaves, StaticTextCarriesItsStyleFromRecordToRecord) {
  static_text(stage(), kText);
  ref::Picture want = expected(kWhite);
  // The baseline of 400 twips is y 20 and the squares of size 10 stand on it, so the four boxes
  // span y 10 to 20.
  paint(want, 2, 10, 12, 20, 0xFFFF0000u);
  paint(want, 14, 10, 19, 20, 0xFFFF0000u);
  paint(want, 32, 10, 42, 20, 0xFF0000FFu);
  paint(want, 44, 10, 49, 20, 0xFF00A000u);
  EXPECT_TRUE(same_pixels(draw(kWhite), want));
}

TEST_F(Leaves, BadTextRecordsDrawNothing) {
  static_text(stage(), kBadText);
  EXPECT_TRUE(same_pixels(draw(kWhite), expected(kWhite)));
}

// A format of "Sq" at size 10.
drawing::CharFormat sq(std::uint8_t align = drawing::kAlignLeft, double letter_spacing = 0, std::uint32_t color = 0,
                       const char* font = "Sq") {
  drawing::CharFormat f;
  f.font = font;
  f.size = 10;
  f.align = align;
  f.letter_spacing = letter_spacing;
  f.color = color;
  return f;
}

// A field of 60 x 40 with laid-out lines given by hand (ascent 10, descent 2 in the rows).
drawing::TextFieldData field(std::u16string text, std::vector<drawing::TextLine> lines,
                             drawing::CharFormat format = sq()) {
  drawing::TextFieldData d;
  d.width = 60;
  d.height = 40;
  d.text = std::move(text);
  d.lines = std::move(lines);
  d.default_format = format;
  // One run covers the whole text. The length is read from d.text because the text parameter has
  // already been moved from.
  d.runs = {{static_cast<std::uint32_t>(d.text.size()), format}};
  d.layout_dirty = false;
  return d;
}

TEST_F(Leaves, TextFieldLinesAlignmentAndGlyphs) {
  struct Box {
    std::int32_t x0, y0, x1, y1;
    std::uint32_t color;
  };
  // The numbers are first character, end character (exclusive), width, ascent, descent and
  // leading.
  const drawing::TextLine one{0, 1, 10, 10, 2, 0};
  // Text starts 2 pixels inside the field, which leaves 56 of its 60 pixels for a line. Alignment
  // uses the line's stored width of 16, not the 15 pixels its glyphs cover: centred text starts at
  // 2 + (56 - 16) / 2 = 22 and right-aligned text at 2 + 56 - 16 = 42.
  const struct Row {
    const char* name;
    drawing::TextFieldData field;
    // Counted from 1, so 3 skips two lines and brings characters 2 and 3 to the top.
    std::int32_t scroll_v;
    bool password;
    // Stars are 4 pixels high on the baseline at y 12, hence y 8 to 12, and the second sits at 12
    // because the hidden A still advances 10. With letterSpacing 1, A moves the pen from 2 to 13
    // and the unknown Z adds 5 + 1, which puts B at 19.
    std::vector<Box> boxes;
  } rows[] = {
      {"scrollV 3 starts at the third line at y 2",
       field(u"ABAB", {one, {1, 2, 5, 10, 2, 0}, {2, 4, 15, 10, 2, 0}}),
       3,
       false,
       {{2, 2, 12, 12, 0xFF000000u}, {12, 2, 17, 12, 0xFF000000u}}},
      {"lines follow each other by ascent, descent and leading",
       field(u"AB", {one, {1, 2, 5, 10, 2, 3}}),
       1,
       false,
       {{2, 2, 12, 12, 0xFF000000u}, {2, 14, 7, 24, 0xFF000000u}}},
      {"centre alignment", field(u"AB", {{0, 2, 16, 10, 2, 0}}, sq(drawing::kAlignCenter, 0, 0x0000FF)), 1, false,
       {{22, 2, 32, 12, 0xFF0000FFu}, {32, 2, 37, 12, 0xFF0000FFu}}},
      {"right alignment", field(u"AB", {{0, 2, 16, 10, 2, 0}}, sq(drawing::kAlignRight)), 1, false,
       {{42, 2, 52, 12, 0xFF000000u}, {52, 2, 57, 12, 0xFF000000u}}},
      {"password stars keep the real advances", field(u"AB", {{0, 2, 15, 10, 2, 0}}), 1, true,
       {{2, 8, 6, 12, 0xFF000000u}, {12, 8, 16, 12, 0xFF000000u}}},
      {"a carriage return draws nothing and takes no room", field(u"A\rB", {{0, 3, 15, 10, 2, 0}}), 1, false,
       {{2, 2, 12, 12, 0xFF000000u}, {12, 2, 17, 12, 0xFF000000u}}},
      {"a missing glyph advances half the size plus letterSpacing",
       field(u"AZB", {{0, 3, 26, 10, 2, 0}}, sq(drawing::kAlignLeft, 1)), 1, false,
       {{2, 2, 12, 12, 0xFF000000u}, {19, 2, 24, 12, 0xFF000000u}}},
      {"a font name the library lacks takes its first font",
       field(u"A", {one}, sq(drawing::kAlignLeft, 0, 0, "Nope")), 1, false, {{2, 2, 12, 12, 0xFF000000u}}},
  };
  for (const Row& r : rows) {
    drawing::TextFieldData v = r.field;
    v.scroll_v = r.scroll_v;
    v.display_as_password = r.password;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kWidth) * kHeight, kWhite);
    TargetView target{pixels.data(), pixels.size(), 0, 0, kWidth, kHeight, kWidth, 0, 0};
    RenderContext ctx = make_stage_context(1, 1);
    draw_text_field(ctx, v, Matrix{}, RenderColorTransform{}, target);
    ref::Picture want = expected(kWhite);
    for (const Box& b : r.boxes) paint(want, b.x0, b.y0, b.x1, b.y1, b.color);
    EXPECT_TRUE(same_pixels(pixels, want)) << r.name;
  }
}

TEST_F(Leaves, TextFieldBackgroundBorderAndClip) {
  // Eight glyphs need 80 pixels in a field 60 wide, so the line overruns the right side.
  drawing::TextFieldData v = field(u"AAAAAAAA", {{0, 8, 80, 10, 2, 0}});
  v.background = true;
  v.background_color = 0x00FF00;
  v.border = true;
  v.border_color = 0x000080;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kWidth) * kHeight, kWhite);
  TargetView target{pixels.data(), pixels.size(), 0, 0, kWidth, kHeight, kWidth, 0, 0};
  RenderContext ctx = make_stage_context(1, 1);
  // The translation puts the field's box at (2, 3) to (62, 43) and its text at (4, 5).
  draw_text_field(ctx, v, Matrix{1, 0, 0, 1, 2, 3}, RenderColorTransform{}, target);
  ref::Picture want = expected(kWhite);
  paint(want, 2, 3, 62, 43, 0xFF000080u);
  // Painting the background one pixel further in leaves the border as a frame. The glyphs go on
  // last and also cover the border column at x 61.
  paint(want, 3, 4, 61, 42, 0xFF00FF00u);
  // Glyphs from x 4 on every 10 pixels, cut at the field's right side (62).
  for (std::int32_t x = 4; x < 62; x += 10) paint(want, x, 5, std::min(x + 10, 62), 15, 0xFF000000u);
  EXPECT_TRUE(same_pixels(pixels, want));
}

TEST_F(Leaves, OpaqueBackgroundColours) {
  AsObject* group = container(stage());
  rect(group, 1001);
  rect(group, 1002);
  const abi::Value throwing = builtins::testing::construct("Object").value;
  object::set_dynamic_property(object::as_object(throwing), atom("valueOf"), listener(0, [](abi::Value) {
                                 object::throw_error(object::ErrorKind::kError, "boom");
                                 return object::native_threw();
                               }));
  // Values convert as ActionScript does to an unsigned integer, and the alpha byte is then forced
  // to FF: -1 wraps to 0xFFFFFFFF, and the string is read as hexadecimal. Null means no
  // background, whereas a failed conversion still gives one, in black.
  const struct {
    const char* name;
    abi::Value value;
    std::optional<std::uint32_t> color;
  } rows[] = {
      {"an int with alpha bits 0", abi::box_int(0x00336699), 0xFF336699u},
      {"null", abi::kNull, std::nullopt},
      {"a Number", builtins::testing::num(255), 0xFF0000FFu},
      {"a negative Number", builtins::testing::num(-1), 0xFFFFFFFFu},
      {"a String", builtins::testing::str("0xFF00"), 0xFF00FF00u},
      {"a valueOf that throws", throwing, 0xFF000000u},
  };
  for (const auto& r : rows) {
    node(group).opaque_background = r.value;
    prepare_for_render(stage());
    // The error thrown by valueOf has to end inside the preparation, or it would stay pending for
    // whatever runs next on this thread.
    EXPECT_FALSE(object::exception_pending()) << r.name;
    ref::Picture want = expected(kWhite);
    // The background spans the joint bounds of both children, (10, 10) to (40, 40), and lies
    // beneath them.
    if (r.color) paint(want, 10, 10, 40, 40, *r.color);
    paint_rect(want, 1001);
    paint_rect(want, 1002);
    EXPECT_TRUE(same_pixels(draw(kWhite), want)) << r.name;
  }
  // A value the preparation has not seen draws black.
  node(group).opaque_background = abi::box_int(0x123456);
  ref::Picture want = expected(kWhite);
  paint(want, 10, 10, 40, 40, 0xFF000000u);
  paint_rect(want, 1001);
  paint_rect(want, 1002);
  EXPECT_TRUE(same_pixels(draw(kWhite), want));
}

TEST_F(Leaves, ValueOfRunsOnTheGameThreadOncePerPass) {
  const std::thread::id game = std::this_thread::get_id();
  int calls = 0;
  bool elsewhere = false;
  const abi::Value colour = builtins::testing::construct("Object").value;
  object::set_dynamic_property(object::as_object(colour), atom("valueOf"), listener(1, [&](abi::Value) {
                                 ++calls;
                                 if (std::this_thread::get_id() != game) elsewhere = true;
                                 return object::native_value(abi::box_int(0xFF0000));
                               }));
  // Six nodes share one object, so six calls mean one conversion per node, with no result shared
  // between nodes.
  for (int i = 0; i < 6; ++i) node(rect(stage(), 1003)).opaque_background = colour;
  // This call runs the preparation itself, so no separate prepare_for_render is needed here.
  const Picture picture = render_stage_to_size(kWidth, kHeight, 8);
  EXPECT_EQ(calls, 6);
  EXPECT_FALSE(elsewhere);
  ASSERT_EQ(picture.size(), static_cast<std::size_t>(kWidth) * kHeight);
  EXPECT_EQ(picture[0], 0xFF00FF00u);  // green over red backgrounds
}

TEST_F(Leaves, AValueOfThatReordersTheTreeDrawsTheNewOrder) {
  AsObject* red = rect(stage(), 1001);
  AsObject* blue = rect(stage(), 1002);
  int calls = 0;
  const abi::Value colour = builtins::testing::construct("Object").value;
  object::set_dynamic_property(object::as_object(colour), atom("valueOf"), listener(1, [&](abi::Value) {
                                 // The first conversion puts blue under red, as the list's natives do.
                                 if (calls++ == 0) {
                                   // The counter guard matters: a second swap during a repeated
                                   // conversion would restore the old order. Swapping the list
                                   // directly reports nothing, hence the explicit note that
                                   // follows.
                                   std::swap(node(stage()).children[0], node(stage()).children[1]);
                                   flash::note_display_change();
                                 }
                                 return object::native_value(abi::box_int(0x0000FF));
                               }));
  node(red).opaque_background = colour;
  prepare_for_render(stage());
  const flash::ChildList& kept = node(stage()).children;
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].node(), &node(blue));
  EXPECT_EQ(kept[1].node(), &node(red));
  ref::Picture want = expected(kWhite);
  paint_rect(want, 1002);
  // The background belongs to red, so in the new order it is drawn after blue and hides the part
  // of blue inside red's box.
  paint(want, 10, 10, 30, 30, 0xFF0000FFu);
  paint_rect(want, 1001);
  EXPECT_TRUE(same_pixels(draw(kWhite), want));
}

TEST_F(Leaves, TheCollectingEntryYieldsFillsAndTouchesNoPixels) {
  AsObject* o = rect(stage(), 1001);
  node(o).opaque_background = abi::box_int(0x0000FF);
  prepare_for_render(stage());
  const std::vector<VectorFill> fills = collect_leaf_fills(o, Matrix{2, 0, 0, 2, 0, 0}, 2, false, {0, 0, 100, 100});
  ASSERT_EQ(fills.size(), 2u);  // the background rectangle, then the shape
  for (const VectorFill& f : fills) {
    EXPECT_EQ(f.clip, (PixelBounds{0, 0, 100, 100}));
    EXPECT_FALSE(f.edges.empty());
  }
  EXPECT_EQ(fills[0].paint.color, 0xFF0000FFu);
  EXPECT_EQ(fills[1].paint.color, 0xFFFF0000u);
  const std::vector<VectorFill> mask = collect_leaf_fills(o, Matrix{}, 1, true, {0, 0, 100, 100});
  ASSERT_EQ(mask.size(), 2u);
  // With the mask argument true, the shape's red gives way to opaque white, while the background
  // is still collected as a fill of its own.
  EXPECT_EQ(mask[1].paint.color, 0xFFFFFFFFu);
}

}  // namespace
}  // namespace orv::render::testing
