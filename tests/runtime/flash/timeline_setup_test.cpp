/*
 * Builds a small in-memory library of characters and checks what placing them on a timeline
 * produces: filter objects from filter records, text fields from edit-text definitions and bitmap
 * data from library images. The fixture writes the library once per test, binds a clip to one of
 * its sprites and places a frame, after which tests look up the placed child by depth and read its
 * node. The later tests call native getters, setters and constructors directly, so conversion,
 * copying and error order can be checked without running script. Hooks that a test replaces are
 * global state and are put back in the fixture's teardown.
 */
#include "runtime/flash/timeline_setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "../drawing/throwing_object.h"
#include "runtime/builtins/installer.h"
#include "runtime/builtins/vector_classes.h"
#include "runtime/object/calls.h"
#include "runtime/drawing/bitmap_store.h"
#include "runtime/drawing/install.h"
#include "runtime/drawing/textfield.h"
#include "runtime/flash/asset_library.h"
#include "runtime/flash/bitmap.h"
#include "runtime/flash/display_node.h"
#include "runtime/flash/display_object_natives.h"
#include "runtime/flash/movie_clip.h"
#include "runtime/flash/player_fixture.h"
#include "runtime/flash/sprite.h"
#include "runtime/flash/swf_tags.h"
#include "runtime/flash/timeline.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/props.h"
#include "runtime/object/strings.h"
#include "support/filter_writer.h"
#include "support/media_writer.h"

namespace orv::flash {
namespace {

using builtins::testing::get;
using builtins::testing::gives_text;
using builtins::testing::str;
using builtins::testing::text;
using namespace testing;

// Character ids shared by the tags SetUp writes and the tests that place them. They have one id
// space, so a new constant must not reuse a number.
constexpr std::uint16_t kFont = 1;
constexpr std::uint16_t kShape = 2;
// Four images that differ in their class link alone: one is linked to a BitmapData subclass, one
// has no link, one is linked to a class that is no BitmapData, and one to a name whose lookup a
// test makes throw.
constexpr std::uint16_t kPic = 40, kPlainImage = 41, kNotPic = 42, kThrowing = 43;
constexpr std::uint16_t kImages = 50, kThrowingImage = 51, kFiltered = 52, kFields = 53;
constexpr std::uint16_t kField = 60;

// Fields other than the kind keep the record's own defaults. The expected rows for the sparsely
// filled records count on those defaults being zero.
swf::SwfFilter filter(std::uint8_t kind) {
  swf::SwfFilter f;
  f.kind = kind;
  return f;
}

class TimelineSetupTest : public PlayerTest {
 protected:
  // The base fixture comes first, then the hooks, then the library. Linked class names are not
  // resolved here: the tests define those classes after SetUp, before they place a frame.
  void SetUp() override {
    PlayerTest::SetUp();
    install_movie_clip_hooks();
    install_display_object_hooks();
    drawing::install_drawing_hooks();
    test::SwfWriter w;
    w.tag(swf::tag_code::define_font2, font_tag(kFont, 2, "TestFont", {'A'}, std::nullopt, 0, 0,
                                                 swf::FontDefinition::flag_bold));
    w.tag(swf::tag_code::define_shape, empty_shape(kShape));
    // 4 x 4 pixels of four bytes make 64 bytes, all of them 0xFF. Opaque source data lets a store
    // that is still transparent be told apart from a decoded one.
    const std::vector<std::uint8_t> pixels(4 * 4 * 4, 0xFF);
    for (std::uint16_t id : {kPic, kPlainImage, kNotPic, kThrowing}) {
      w.tag(swf::tag_code::define_bits_lossless2, test::define_bits_lossless_data(id, 5, 4, 4, pixels));
    }
    // One frame with three images at depths 1 to 3, so a single placement covers the linked, the
    // unlinked and the wrongly linked case.
    w.tag(swf::tag_code::define_sprite,
          test::define_sprite_data(kImages, 1, join({place2(place_at(1, kPic)), place2(place_at(2, kPlainImage)),
                                                     place2(place_at(3, kNotPic)), show_frame()})));
    // The shape sits at a lower depth than the throwing image, so a test can see that what was
    // placed before the failure stays.
    w.tag(swf::tag_code::define_sprite,
          test::define_sprite_data(kThrowingImage, 1,
                                   join({place2(place_at(1, kShape)), place2(place_at(2, kThrowing)), show_frame()})));
    // Two frames, so that a jump back re-creates the filtered shape.
    swf::SwfFilter glow = filter(swf::SwfFilter::glow);
    // Red, green and blue fill the upper 24 bits and alpha the low byte: colour 0x112233 with
    // alpha 0x80.
    glow.color = 0x11223380;
    // The second record is of a kind that yields no filter object but a note on stderr, so the
    // placed shape ends up with one filter from two records.
    const swf::SwfFilter filters[] = {glow, filter(swf::SwfFilter::gradient_glow)};
    test::PlaceSpec filtered = place_at(1, kShape);
    filtered.filters = test::filter_list_data(filters);
    w.tag(swf::tag_code::define_sprite,
          test::define_sprite_data(kFiltered, 2, join({place3(filtered), show_frame(), remove2(1), show_frame()})));
    swf::EditTextDefinition field;
    field.id = kField;
    // Twips in the order x min, x max, y min, y max, at 20 to the pixel: x is 20 / 20 = 1, the
    // width (2020 - 20) / 20 = 100 and the height (440 - 40) / 20 = 20.
    field.bounds = {20, 2020, 40, 440};
    field.flags = swf::edit_text_flag::html | swf::edit_text_flag::border;
    field.max_length = 6;
    field.initial_text = "hi <b>x</b>";
    w.tag(swf::tag_code::define_edit_text, test::define_edit_text_data(field));
    // The instance name travels in the placement, not in the edit-text definition; the placed
    // field is checked for it.
    test::PlaceSpec named = place_at(1, kField);
    named.name = "field";
    w.tag(swf::tag_code::define_sprite, test::define_sprite_data(kFields, 1, join({place2(named), show_frame()})));
    // kPlainImage is left out on purpose of the checks: without a link its data must be a plain
    // BitmapData.
    w.tag(swf::tag_code::symbol_class,
          test::symbol_class_data({{kPic, "fixtures.Pic"}, {kNotPic, "test.NotPic"}, {kThrowing, "test.Throws"}}));
    load_library(w);
  }
  // Undoes the global hooks that single tests replace, whether or not this test did, so nothing
  // leaks into the next one. The base teardown runs last, after the library is gone.
  void TearDown() override {
    object::property_hooks().find_script_trait = saved_find_;
    set_library_pixels_entry(nullptr);
    reset_asset_library();
    PlayerTest::TearDown();
  }

  // Does by hand what binding a clip to a library sprite needs: the character id, the definition
  // and the frame count, then places frame 1. The id must name a sprite, as the definition is
  // dereferenced. place_timeline_frame returns true when an exception is pending, hence the
  // EXPECT_FALSE.
  static AsObject* bound_clip(std::uint16_t id) {
    AsObject* clip = new_display_object(flash_classes().movie_clip);
    DisplayNode& n = display_node_of(clip);
    n.character_id = id;
    TimelineRecord& t = *n.timeline;
    t.definition = asset_library().timeline(id);
    // A definition with no frames would give 0; the clip still counts as having one frame.
    t.total_frames = std::max<std::uint16_t>(t.definition->frame_count(), 1);
    EXPECT_FALSE(place_timeline_frame(clip, 1, false));
    return clip;
  }
  // Searches direct children and gives null for an empty depth, which tests use to show that a
  // frame removed its object.
  static AsObject* at_depth(AsObject* clip, std::int32_t depth) {
    for (AsObject* c : display_node_of(clip).children) {
      if (display_node_of(c).depth == depth) return c;
    }
    return nullptr;
  }
  static const drawing::TextFieldData& field_of(AsObject* o) {
    const drawing::TextFieldData* d = drawing::text_field_data_of(display_node_of(o));
    EXPECT_NE(d, nullptr);
    return *d;
  }

  // The initializer runs when the fixture object is made, before SetUp, so it holds the hook as it
  // was before this test touched anything.
  decltype(object::property_hooks().find_script_trait) saved_find_ = object::property_hooks().find_script_trait;
};

// Slot i of a filter object as text.
std::string slot(Value filter, std::size_t i) { return text(object::as_object(filter)->slots[i]); }

// Converts one list of records in a single call and compares the results by index. None of these
// kinds is dropped, so the output must have as many entries as the input and the indexes line up.
TEST_F(TimelineSetupTest, FilterRecordsGiveTheirObjects) {
  swf::SwfFilter shadow = filter(swf::SwfFilter::drop_shadow);
  // The low five bits hold the quality, here 1. Bit 0x20 is set, which makes hideObject false; the
  // inner and knockout bits are clear.
  shadow.flags = 0x21;
  // An angle in radians as 16.16 fixed point: 102943 / 65536 is about 1.5708, which becomes just
  // under 90 degrees in the filter object.
  shadow.angle = 0x0001921F;
  shadow.distance = 0x00028000;  // 2.5
  shadow.strength = 0x0180;      // 1.5
  shadow.color = 0x11223380;
  swf::SwfFilter inner_shadow = filter(swf::SwfFilter::drop_shadow);
  // 0x80 is inner and 0x40 is knockout. Bit 0x20 is clear, so hideObject comes out true: that flag
  // is the inverse of the stored bit.
  inner_shadow.flags = 0xC0;
  swf::SwfFilter blur = filter(swf::SwfFilter::blur);
  // A blur keeps its quality in the bits above the lowest three, unlike the shadow: 0x08 >> 3 = 1.
  blur.flags = 0x08;
  // 16.16 fixed point: 0x00040000 / 65536 = 4.
  blur.blur_x = 0x00040000;
  swf::SwfFilter bevel = filter(swf::SwfFilter::bevel);
  // 0x80 alone means an inner bevel; with 0x10 as well the type is "full", and with neither bit it
  // is "outer". The three bevel records cover these three cases.
  bevel.flags = 0x90;
  // The first colour of the record is the shadow and the second the highlight, while the filter
  // object has the highlight first. The distinct bytes make a swap show up in the row.
  bevel.color = 0x01020304;
  bevel.second_color = 0x05060708;
  swf::SwfFilter inner_bevel = filter(swf::SwfFilter::bevel);
  inner_bevel.flags = 0x80;
  swf::SwfFilter matrix = filter(swf::SwfFilter::color_matrix);
  // Quarters are exact in a float, so the text of the twenty entries has no rounding tails.
  for (int i = 0; i < 20; ++i) matrix.matrix[i] = static_cast<float>(i) / 4;
  swf::SwfFilter odd_matrix = filter(swf::SwfFilter::color_matrix);
  odd_matrix.matrix[0] = std::bit_cast<float>(0xFFFFFFFFu);  // a NaN with every payload bit set
  const std::vector<swf::SwfFilter> records = {shadow, inner_shadow, blur, bevel, inner_bevel,
                                               filter(swf::SwfFilter::bevel), matrix, odd_matrix};
  const std::vector<Value> made = filters_from_records(records);
  ASSERT_EQ(made.size(), records.size());
  // Goes through the same boxing and text conversion as the actual slot, so the comparison does
  // not depend on how many digits are printed.
  const std::string angle = text(abi::box_number(102943 / 65536.0 * 57.29577951308232));
  struct Row {
    std::size_t index;
    const char* cls;
    std::vector<std::string> slots;
  };
  const Row rows[] = {
      // distance, angle, color, alpha, blurX, blurY, strength, quality, inner, knockout, hideObject
      {0, "flash.filters::DropShadowFilter",
       {"2.5", angle, std::to_string(0x112233), text(abi::box_number(128 / 255.0)), "0", "0", "1.5", "1", "false",
        "false", "false"}},
      {1, "flash.filters::DropShadowFilter", {"0", "0", "0", "0", "0", "0", "0", "0", "true", "true", "true"}},
      {2, "flash.filters::BlurFilter", {"4", "0", "1"}},
      // distance, angle, highlight colour and alpha, shadow colour and alpha, blurs, strength,
      // quality, type, knockout
      {3, "flash.filters::BevelFilter",
       {"0", "0", std::to_string(0x050607), text(abi::box_number(8 / 255.0)), std::to_string(0x010203),
        text(abi::box_number(4 / 255.0)), "0", "0", "0", "0", "full", "false"}},
      {4, "flash.filters::BevelFilter", {"0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "inner", "false"}},
      {5, "flash.filters::BevelFilter", {"0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "outer", "false"}},
  };
  // A row checks the slots it lists, in slot order. The two matrix records have no row, because
  // their single slot is an array; they are checked after the loop.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.index);
    EXPECT_EQ(object::as_object(made[r.index])->cls->qualified_name, r.cls);
    for (std::size_t i = 0; i < r.slots.size(); ++i) EXPECT_EQ(slot(made[r.index], i), r.slots[i]) << "slot " << i;
  }
  EXPECT_EQ(text(object::as_object(made[0])->slots[2]), "1122867");
  // The text would be the same for an int and a floating-point number, so the representation is
  // checked separately.
  EXPECT_TRUE(abi::is_int(object::as_object(made[0])->slots[2]));
  const Value m = object::as_object(made[6])->slots[0];
  EXPECT_EQ(text(m), "0,0.25,0.5,0.75,1,1.25,1.5,1.75,2,2.25,2.5,2.75,3,3.25,3.5,3.75,4,4.25,4.5,4.75");
  const AsObject* odd = object::as_object(object::as_object(made[7])->slots[0]);
  // Compares the raw value: the array must hold the one canonical NaN, not the widened form of the
  // record's payload.
  EXPECT_EQ(odd->payload.array.data[0], abi::kCanonicalNaN);
}

// Goes from frame 1 to 2 and back, so the filter list is converted twice. The exact match on
// stderr proves that the note appears once for both conversions and that nothing else is written.
TEST_F(TimelineSetupTest, PlacedFiltersAndAGradientGlowNotedOnce) {
  ::testing::internal::CaptureStderr();
  AsObject* clip = bound_clip(kFiltered);
  ASSERT_FALSE(place_timeline_frame(clip, 2, true));
  // The shape has to be gone here, or the return to frame 1 could keep it and never convert its
  // filters again.
  ASSERT_EQ(at_depth(clip, 1), nullptr);
  ASSERT_FALSE(place_timeline_frame(clip, 1, false));  // placed a second time
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[runtime] not implemented: timeline gradient/convolution filters\n");
  AsObject* shape = at_depth(clip, 1);
  ASSERT_NE(shape, nullptr);
  const std::vector<Value>& filters = display_node_of(shape).filters;
  ASSERT_EQ(filters.size(), 1u);  // the glow; the gradient glow made none
  EXPECT_EQ(object::as_object(filters[0])->cls->qualified_name, "flash.filters::GlowFilter");
  // Slot 0 of a glow is its colour, without the alpha byte: 0x112233 = 1122867.
  EXPECT_EQ(slot(filters[0], 0), "1122867");
}

// Table test that calls set_up_text_field directly, without a placement. Each row pairs a
// definition with a check of the resulting field, and the rows together cover defaults, font
// lookup, text kinds, layout and unusable bounds.
TEST_F(TimelineSetupTest, EditTextDefinitionsSetUpTheirFields) {
  namespace bit = swf::edit_text_flag;
  struct Row {
    const char* what;
    swf::EditTextDefinition def;
    // A plain function pointer, so the checks in the table must be lambdas that capture nothing.
    void (*check)(const drawing::TextFieldData& d);
  };
  // Gives each row the same usable bounds and leaves all but the flags at their defaults, so a row
  // shows the effect of what it sets itself.
  auto def = [](std::uint16_t flags) {
    swf::EditTextDefinition d;
    d.flags = flags;
    d.bounds = {40, 2040, 60, 460};  // x 2, width 100, y 3, height 20
    return d;
  };
  swf::EditTextDefinition with_font = def(bit::has_font);
  with_font.font_id = kFont;
  // Font heights are in twips as well: 360 / 20 = 18.
  with_font.font_height = 360;
  swf::EditTextDefinition missing_font = with_font;
  // No font in the library has this id. The name falls back to the default font, but the height
  // belongs to the text and must stay 18.
  missing_font.font_id = 99;
  // With the html flag the markup is parsed, leaving "hi x". The plain definition below has no
  // such flag, and its "a<b>" must survive literally.
  swf::EditTextDefinition html = def(bit::has_text | bit::html | bit::multiline);
  html.initial_text = "hi <b>x</b>";
  swf::EditTextDefinition plain = def(bit::has_text | bit::read_only | bit::has_max_length | bit::has_text_color);
  plain.initial_text = "a<b>";
  plain.max_length = 6;
  plain.color = swf::TextColor{0x12, 0x34, 0x56, 0xFF};
  swf::EditTextDefinition layout = def(bit::has_layout | bit::word_wrap | bit::password | bit::no_select);
  // Alignment 2 is centre. The rest are twips: margins 40 / 20 = 2 and 60 / 20 = 3, indent 80 / 20
  // = 4 and leading -20 / 20 = -1, which shows that leading keeps its sign.
  layout.layout = swf::EditTextLayout{2, 40, 60, 80, -20};
  swf::EditTextDefinition inverted = def(bit::auto_size | bit::use_outlines);
  // x min lies above x max, which would give a width of -5. The y range alone would give 5, yet
  // both sizes are expected to be 0: one inverted axis empties the whole rectangle.
  inverted.bounds = {100, 0, 0, 100};
  const Row rows[] = {
      {"no font, no layout", def(0),
       [](const drawing::TextFieldData& d) {
         EXPECT_EQ(d.default_format.font, "Times New Roman");
         EXPECT_EQ(d.default_format.size, 12);
         EXPECT_FALSE(d.default_format.bold);
         EXPECT_EQ(d.default_format.align, drawing::kAlignLeft);
         EXPECT_EQ(d.x, 2);
         EXPECT_EQ(d.y, 3);
         EXPECT_EQ(d.width, 100);
         EXPECT_EQ(d.height, 20);
         EXPECT_TRUE(d.input);  // not read-only
         EXPECT_TRUE(d.selectable);
         EXPECT_FALSE(d.border || d.background || d.multiline || d.html);
         // Without a length limit in the definition the field has 0, which stands for no limit.
         EXPECT_EQ(d.max_chars, 0);
         EXPECT_TRUE(d.text.empty());
       }},
      {"library font", with_font,
       [](const drawing::TextFieldData& d) {
         EXPECT_EQ(d.default_format.font, "TestFont");
         EXPECT_TRUE(d.default_format.bold);
         EXPECT_FALSE(d.default_format.italic);
         EXPECT_EQ(d.default_format.size, 18);
       }},
      {"font id of no font", missing_font,
       [](const drawing::TextFieldData& d) {
         EXPECT_EQ(d.default_format.font, "Times New Roman");
         EXPECT_FALSE(d.default_format.bold);
         EXPECT_EQ(d.default_format.size, 18);
       }},
      {"border", def(bit::border),
       [](const drawing::TextFieldData& d) { EXPECT_TRUE(d.border && d.background); }},
      {"html text", html,
       [](const drawing::TextFieldData& d) {
         EXPECT_EQ(d.text, u"hi x");
         EXPECT_TRUE(d.html && d.multiline);
       }},
      {"dynamic, plain text", plain,
       [](const drawing::TextFieldData& d) {
         EXPECT_FALSE(d.input);
         EXPECT_EQ(d.text, u"a<b>");
         EXPECT_EQ(d.max_chars, 6);
         // The four colour bytes are packed as RGB and the alpha is dropped.
         EXPECT_EQ(d.default_format.color, 0x123456u);
       }},
      {"layout", layout,
       [](const drawing::TextFieldData& d) {
         EXPECT_EQ(d.default_format.align, drawing::kAlignCenter);
         EXPECT_EQ(d.default_format.left_margin, 2);
         EXPECT_EQ(d.default_format.right_margin, 3);
         EXPECT_EQ(d.default_format.indent, 4);
         EXPECT_EQ(d.default_format.leading, -1);
         EXPECT_TRUE(d.word_wrap && d.display_as_password);
         EXPECT_FALSE(d.selectable);
       }},
      {"inverted bounds", inverted,
       [](const drawing::TextFieldData& d) {
         EXPECT_EQ(d.width, 0);
         EXPECT_EQ(d.height, 0);
         EXPECT_EQ(d.auto_size, drawing::kAutoSizeLeft);
         EXPECT_TRUE(d.embed_fonts);
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // A new field for each row, so no setting of an earlier definition can pass a later check.
    AsObject* field = new_display_object(flash_classes().text_field);
    set_up_text_field(field, r.def);
    r.check(field_of(field));
  }
  // An edit text placed as something that is no TextField is left alone.
  AsObject* s = sprite();
  set_up_text_field(s, html);
  // Passing a container must neither fail nor turn the node into a text field.
  EXPECT_EQ(display_node_of(s).kind, kKindContainer);
}

// The same setup reached through a real placement: the definition is written to and parsed from
// tag bytes, then applied to the field the timeline creates.
TEST_F(TimelineSetupTest, PlacedEditTextIsAFieldWithItsText) {
  AsObject* clip = bound_clip(kFields);
  AsObject* field = at_depth(clip, 1);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->cls, flash_classes().text_field);
  EXPECT_EQ(text(display_node_of(field).name), "field");
  const drawing::TextFieldData& d = field_of(field);
  // The field's markup is parsed on this path too, so the bold tags are gone from the text.
  EXPECT_EQ(d.text, u"hi x");
  EXPECT_EQ(d.max_chars, 6);
  EXPECT_TRUE(d.border);
  EXPECT_EQ(d.x, 1);
  EXPECT_EQ(d.width, 100);
  EXPECT_EQ(d.height, 20);
}

// Calls the getter natively with the object as receiver and no arguments.
NativeResult bitmap_data_of(AsObject* o) { return bitmap_bitmap_data_get(object::object_value(o), nullptr, 0); }

// Places the three images twice, without and with a decoder entry. The class of the bitmap data
// follows the symbol link if that class extends BitmapData and is BitmapData otherwise, while the
// display object itself stays a plain Bitmap.
TEST_F(TimelineSetupTest, LibraryBitmapsGetTheirBitmapData) {
  // Both classes have to exist before the clip is bound, because placing the images looks up the
  // linked names.
  AsClass* pic = builtins::define_class("fixtures", "Pic", flash_classes().bitmap_data);
  builtins::define_class("test", "NotPic", flash_classes().sprite);
  for (const bool lazy : {false, true}) {
    SCOPED_TRACE(lazy);
    // The unary plus turns the lambda into a function pointer. The entry does nothing: what
    // matters is that one is installed, since this decides whether the store remembers its library
    // id.
    set_library_pixels_entry(lazy ? +[](drawing::BitmapStore&) {} : nullptr);
    // Binding again in each pass makes new bitmaps, created under the decoder setting of that
    // pass.
    AsObject* clip = bound_clip(kImages);
    const struct {
      std::int32_t depth;
      AsClass* cls;
    } rows[] = {{1, pic}, {2, flash_classes().bitmap_data}, {3, flash_classes().bitmap_data}};
    for (const auto& r : rows) {
      AsObject* b = at_depth(clip, r.depth);
      ASSERT_NE(b, nullptr) << r.depth;
      EXPECT_EQ(b->cls, flash_classes().bitmap);
      const Value data = bitmap_data_of(b).value;
      ASSERT_TRUE(abi::is_object(data)) << r.depth;
      EXPECT_EQ(object::as_object(data)->cls, r.cls) << r.depth;
      const drawing::BitmapStore* s = drawing::bitmap_store_of(data);
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->width, 4u);
      EXPECT_EQ(s->height, 4u);
      EXPECT_TRUE(s->transparent);
      // Decoded later from the library when a decoder is installed; transparent pixels until then.
      EXPECT_EQ(s->library_id.has_value(), lazy);
      // With a decoder the pixel plane stays empty until needed; without one it is filled at once
      // with 4 x 4 = 16 entries.
      EXPECT_EQ(s->plane.v.size(), lazy ? 0u : 16u);
    }
  }
}

// An error while resolving a linked class has to end the placement with the exception pending,
// instead of falling back to the default class as an unlinked image does.
TEST_F(TimelineSetupTest, AThrowingClassLookupStopsThePlacement) {
  object::property_hooks().find_script_trait = [](const object::AsString* name, const object::NamespaceSelector&) {
    // Other names get an empty result, meaning not found. The hook receives the local name without
    // its package, hence "Throws" and not "test.Throws".
    if (object::to_utf8(name) != "Throws") return object::Lookup{};
    object::throw_error(object::ErrorKind::kError, "lookup failed");
    // The error is already pending; the state tells the caller to stop instead of reading this as
    // a missing trait.
    return object::Lookup{object::LookupState::kThrew};
  };
  // Not bound_clip, which expects the placement to succeed. Setting the character id is enough
  // here for the placement to find its frame.
  AsObject* clip = new_display_object(flash_classes().movie_clip);
  DisplayNode& n = display_node_of(clip);
  n.character_id = kThrowingImage;
  ASSERT_TRUE(place_timeline_frame(clip, 1, false));
  // take_exception also clears the pending error, so it does not reach the teardown or the next
  // test.
  EXPECT_EQ(object::describe_thrown(object::take_exception()), "Error: lookup failed");
  EXPECT_EQ(n.children.size(), 1u);  // the shape before it
}

NativeResult snapping(Value b) { return bitmap_pixel_snapping_get(b, nullptr, 0); }

// Exercises accessors of Bitmap, of the sprite's soundTransform and of filters through their
// native functions. One sprite serves the second half, so its state carries over from block to
// block and their order matters.
TEST_F(TimelineSetupTest, BitmapSpriteAndFilterMembers) {
  AsClass* bitmap = flash_classes().bitmap;
  // Makes a Bitmap and runs its native constructor on the given arguments, which may be fewer than
  // the constructor knows.
  auto constructed = [&](std::vector<Value> args) {
    AsObject* b = new_display_object(bitmap);
    EXPECT_EQ(bitmap_constructor(value(b), args.data(), args.size()).threw, 0u);
    // Checked apart from the threw flag: the constructor swallows a failing pixelSnapping
    // conversion and must not leave that error pending.
    EXPECT_FALSE(object::exception_pending());
    return value(b);
  };
  const Value data = builtins::testing::construct("flash.display::BitmapData", {abi::box_int(2), abi::box_int(2)}).value;
  const Value plain = constructed({});
  EXPECT_TRUE(abi::is_null(bitmap_bitmap_data_get(plain, nullptr, 0).value));
  EXPECT_TRUE(gives_text(snapping(plain), "auto"));
  EXPECT_TRUE(gives_text(bitmap_smoothing_get(plain, nullptr, 0), "false"));
  // Snapping names match by exact case, so "ALWAYS" is unknown and becomes "auto".
  EXPECT_TRUE(gives_text(snapping(constructed({data, str("ALWAYS")})), "auto"));
  EXPECT_TRUE(gives_text(snapping(constructed({data, str("always")})), "always"));
  // The conversion of this argument throws, and the constructor falls back to "auto". The setter
  // below lets the same error through.
  EXPECT_TRUE(gives_text(snapping(constructed({data, drawing::testing::throwing_object(), abi::kTrue})), "auto"));
  const Value full = constructed({data, str("never"), abi::kTrue});
  // The getter returns the very object that was passed in, not a copy.
  EXPECT_EQ(bitmap_bitmap_data_get(full, nullptr, 0).value, data);
  EXPECT_TRUE(gives_text(snapping(full), "never"));
  EXPECT_TRUE(gives_text(bitmap_smoothing_get(full, nullptr, 0), "true"));
  // Undefined is stored as null, so the getter never shows undefined here.
  const Value undef = abi::kUndefined;
  ASSERT_EQ(bitmap_bitmap_data_set(full, &undef, 1).threw, 0u);
  EXPECT_TRUE(abi::is_null(bitmap_bitmap_data_get(full, nullptr, 0).value));
  // The conversion comes before the receiver: its error wins over the receiver's.
  const Value thrower = drawing::testing::throwing_object();
  EXPECT_TRUE(builtins::testing::throws_error(bitmap_pixel_snapping_set(abi::kNull, &thrower, 1),
                                              object::ErrorKind::kType, "no conversion"));

  // Another kind of display object reads the defaults and ignores writes.
  const Value s = value(sprite());
  // The receiver is valid but no Bitmap, so the three setters must return without an error and the
  // getters below must still give defaults.
  ASSERT_EQ(bitmap_bitmap_data_set(s, &data, 1).threw, 0u);
  const Value yes = abi::kTrue;
  ASSERT_EQ(bitmap_smoothing_set(s, &yes, 1).threw, 0u);
  const Value never = str("never");
  ASSERT_EQ(bitmap_pixel_snapping_set(s, &never, 1).threw, 0u);
  EXPECT_TRUE(abi::is_null(bitmap_bitmap_data_get(s, nullptr, 0).value));
  EXPECT_TRUE(gives_text(bitmap_smoothing_get(s, nullptr, 0), "false"));
  EXPECT_TRUE(gives_text(snapping(s), "auto"));

  // soundTransform: a new copy at each read; null stores the defaults.
  const Value st1 = sprite_sound_transform_get(s, nullptr, 0).value;
  const Value st2 = sprite_sound_transform_get(s, nullptr, 0).value;
  ASSERT_TRUE(abi::is_object(st1) && abi::is_object(st2));
  EXPECT_NE(st1, st2);
  EXPECT_EQ(object::as_object(st1)->cls, flash_classes().sound_transform);
  // Set before the write to 0.25 and changed after it to 0.75: reading 0.25 back shows that the
  // setter copied the object and kept no reference to it.
  object::as_object(st1)->slots[0] = abi::box_number(0.25);
  ASSERT_EQ(sprite_sound_transform_set(s, &st1, 1).threw, 0u);
  object::as_object(st1)->slots[0] = abi::box_number(0.75);  // the stored one is a copy
  EXPECT_EQ(text(object::as_object(sprite_sound_transform_get(s, nullptr, 0).value)->slots[0]), "0.25");
  const Value null = abi::kNull;
  ASSERT_EQ(sprite_sound_transform_set(s, &null, 1).threw, 0u);
  const AsObject* reset = object::as_object(sprite_sound_transform_get(s, nullptr, 0).value);
  // Compares all slots with the class's own defaults, so the check holds if a slot is added.
  for (std::size_t i = 0; i < reset->slot_count; ++i) {
    EXPECT_EQ(reset->slots[i], flash_classes().sound_transform->instance_traits.slot_defaults[i]) << i;
  }

  // filters: copies both ways; a Vector clears them; a throwing clone keeps the old list.
  const Value blur = builtins::testing::construct("flash.filters::BlurFilter", {abi::box_number(8)}).value;
  // The null entry is dropped without an error, so a list of two gives one filter.
  const Value list = builtins::testing::call_class("Array", {blur, abi::kNull}).value;
  ASSERT_EQ(display_object_filters_set(s, &list, 1).threw, 0u);
  const Value f1 = display_object_filters_get(s, nullptr, 0).value;
  const Value f2 = display_object_filters_get(s, nullptr, 0).value;
  ASSERT_TRUE(abi::is_object(f1));
  EXPECT_NE(f1, f2);
  EXPECT_EQ(object::as_object(f1)->payload.array.length, 1u);
  // Not just the array but the filters in it are cloned at each read, so changing one read's
  // filter cannot alter the other or the stored list.
  EXPECT_NE(object::as_object(f1)->payload.array.data[0], object::as_object(f2)->payload.array.data[0]);
  EXPECT_NE(object::as_object(f1)->payload.array.data[0], blur);
  EXPECT_EQ(text(object::as_object(object::as_object(f1)->payload.array.data[0])->slots[0]), "8");
  // Extends plain Object and has nothing but a clone method. That is enough for the setter to call
  // clone on it and meet the error.
  AsClass* failing = builtins::define_class("test", "FailingFilter", object::builtin_classes().object);
  builtins::define_method(failing->instance_traits, "clone", [](Value, const Value*, std::uint64_t) {
    object::throw_error(object::ErrorKind::kError, "no clone");
    return object::native_threw();
  });
  const Value bad = builtins::testing::call_class("Array", {object::construct_class(failing, nullptr, 0).value}).value;
  EXPECT_TRUE(builtins::testing::throws_error(display_object_filters_set(s, &bad, 1), object::ErrorKind::kError,
                                              "no clone"));
  // The new list must be complete before it replaces the old one; after the failed write the blur
  // set earlier is still there.
  EXPECT_EQ(display_node_of(object::as_object(s)).filters.size(), 1u);
  // A Vector is not accepted as a filter list even though it is array-like: the write succeeds and
  // leaves no filters.
  const Value vec = object::object_value(builtins::new_vector(builtins::vector_classes().of_any));
  ASSERT_EQ(display_object_filters_set(s, &vec, 1).threw, 0u);
  EXPECT_TRUE(display_node_of(object::as_object(s)).filters.empty());
}

// Guards against classes that were declared but still have members on the shared placeholder. A
// class added to the runtime's display, event, geometry or system set needs its name added here to
// be covered.
TEST_F(TimelineSetupTest, NoDisplayClassIsLeftOnThePlaceholder) {
  const char* classes[] = {
      "flash.events::Event", "flash.events::MouseEvent", "flash.events::KeyboardEvent", "flash.events::TimerEvent",
      "flash.events::EventDispatcher", "flash.display::DisplayObject", "flash.display::InteractiveObject",
      "flash.display::DisplayObjectContainer", "flash.display::Sprite", "flash.display::MovieClip",
      "flash.display::Shape", "flash.display::MorphShape", "flash.display::Bitmap", "flash.display::Stage",
      "flash.text::StaticText", "flash.geom::Point", "flash.geom::Rectangle", "flash.geom::Matrix",
      "flash.geom::ColorTransform", "flash.geom::Transform", "flash.ui::Keyboard", "flash.ui::Mouse",
      "flash.ui::ContextMenu", "flash.system::System", "flash.system::Capabilities", "flash.net::URLRequest",
  };
  for (const char* name : classes) {
    const AsClass* cls = object::find_class(name);
    ASSERT_NE(cls, nullptr) << name;
    // Comparing with an empty list, instead of testing for emptiness, makes a failure print the
    // names that are left.
    EXPECT_EQ(builtins::still_not_implemented(cls), std::vector<std::string>{}) << name;
  }
  const std::vector<std::string> all = builtins::still_not_implemented();
  // A package-level function belongs to no class, so it is looked for in the overall list.
  EXPECT_EQ(std::count(all.begin(), all.end(), "flash.net::navigateToURL"), 0);
}

}  // namespace
}  // namespace orv::flash
