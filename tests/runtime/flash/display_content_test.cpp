/*
 * Measures display objects and compares the boxes with ones worked out by hand, first for an
 * object's own content, then with children, clip layers, scroll rectangles, filters and blending
 * between ticks. Library characters come from a small SWF built in memory by load_characters(),
 * while bitmaps, drawings, text fields and filters are answered by fake probes that look at boxed
 * ints. The probes, the drawing's bounds and the tick state are shared by the whole process, so
 * the fixture sets them before each test. The last two tests cover the making of Graphics objects
 * and the resizing of text fields.
 */
#include "runtime/flash/display_content.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "player_fixture.h"
#include "runtime/flash/bounds_in_matrix.h"
#include "runtime/flash/display_object_natives.h"
#include "runtime/flash/geometry_node.h"
#include "runtime/flash/tick_interpolation.h"
#include "swf_tags.h"

namespace orv::flash {
namespace {

using testing::PlayerTest;
namespace code = swf::tag_code;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Fake owners: BitmapData values are ints (30 × 40 for 1, disposed for 2), Graphics values ints
// whose bounds the test sets, filters ints 1 (blur) and 2 (shadow).
Bounds g_graphics_bounds;
// Holds the owner given to the latest make_graphics call; a test sets it to undefined first, so
// undefined afterwards means that no call was made.
Value g_made_for = abi::kUndefined;

std::optional<BitmapSize> fake_bitmap_size(Value v) {
  if (v == abi::box_int(1)) return BitmapSize{30, 40};
  return std::nullopt;
}
std::optional<TextFieldBox> fake_text_box(const DisplayNode&) { return TextFieldBox{5, 6, 100, 20}; }
Bounds fake_graphics_bounds(Value) { return g_graphics_bounds; }
Value fake_make_graphics(Value owner) {
  g_made_for = owner;
  // Each call returns a new object, so a second creation would show up as a different value.
  return object::object_value(new_display_object(flash_classes().sprite));
}
// Margins of the blur: its amount 3 scaled as max(a - 1, 0) * s + 1, half on each side; the
// shadow: blur 1 and an offset 4 to the right scaled by s.
std::optional<FilterMargins> fake_margins(Value f, double s) {
  if (f == abi::box_int(1)) {
    // At s = 1 the amount 3 gives (2 * 1 + 1) / 2 = 1.5 on each side, and at s = 2 it gives (2 * 2
    // + 1) / 2 = 2.5.
    const double m = (std::max(3.0 - 1, 0.0) * s + 1) / 2;
    return FilterMargins{m, m, m, m};
  }
  if (f == abi::box_int(2)) return FilterMargins{0, 0, 4 * s, 0};
  // A value that is no known filter has no margins; the filter list with a 5 in it relies on this.
  return std::nullopt;
}

class DisplayContentTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    DisplayContentProbes& p = display_content_probes();
    p.bitmap_size = &fake_bitmap_size;
    p.text_field_box = &fake_text_box;
    p.graphics_bounds = &fake_graphics_bounds;
    p.make_graphics = &fake_make_graphics;
    p.filter_margins = &fake_margins;
    g_graphics_bounds = {};
    reset_tick_state();
  }
  void TearDown() override {
    display_content_probes() = {};
    reset_tick_state();
    PlayerTest::TearDown();
  }
  static AsObject* node_of_kind(std::uint8_t kind, std::optional<std::uint16_t> id = std::nullopt,
                                std::uint16_t ratio = 0) {
    // The node starts as a plain shape and has its kind overwritten, so a kind can be paired with
    // any character id, or with none.
    AsObject* o = shape();
    DisplayNode& n = display_node_of(o);
    n.kind = kind;
    n.character_id = id;
    n.ratio = ratio;
    return o;
  }
  static void add(AsObject* parent, AsObject* child) {
    // Both directions are linked by hand, without the checks and events of the display list. A
    // child with just one of the links would be measured but not know its parent, or the reverse.
    display_node_of(parent).children.push_back(child);
    display_node_of(child).parent = parent;
  }
};

void expect_box(const Bounds& got, const Bounds& want, const std::string& what) {
  // Two empty boxes may hold different corner values, so emptiness alone is compared.
  if (want.empty()) {
    EXPECT_TRUE(got.empty()) << what;
    return;
  }
  EXPECT_NEAR(got.min_x, want.min_x, 1e-9) << what;
  EXPECT_NEAR(got.min_y, want.min_y, 1e-9) << what;
  EXPECT_NEAR(got.max_x, want.max_x, 1e-9) << what;
  EXPECT_NEAR(got.max_y, want.max_y, 1e-9) << what;
}

void load_characters() {
  test::SwfWriter w;
  // Rectangles are given as x min, x max, y min, y max in twips, while Bounds holds x min, y min,
  // x max, y max in pixels: {200, 2200, 400, 1400} becomes {10, 20, 110, 70}.
  w.tag(code::define_shape, test::define_shape_data(test::rect_shape(1, {200, 2200, 400, 1400}, test::solid_fill(1, 2, 3), 1)));
  w.tag(code::define_shape3, test::define_shape_data(test::rect_shape(2, {-400, -100, -600, 200}, test::solid_fill(1, 2, 3), 3)));
  swf::StaticTextDefinition text;
  text.id = 3;
  text.bounds = {20, 220, 40, 440};
  w.tag(code::define_text, test::define_text_data(text));
  swf::EditTextDefinition edit;
  edit.id = 4;
  edit.bounds = {-40, 1960, -40, 400};
  w.tag(code::define_edit_text, test::define_edit_text_data(edit));
  swf::MorphShapeDefinition morph;
  morph.id = 5;
  // The start is a square of 100 pixels and the end one of 200, so a mixed edge lies at 100 plus
  // 100 times the ratio's share.
  morph.start_bounds = {0, 2000, 0, 2000};
  morph.end_bounds = {0, 4000, 0, 4000};
  w.tag(code::define_morph_shape, test::define_morph_shape_data(morph));
  testing::load_library(w);
}

// Own bounds by kind, worked out by hand: twips / 20, morphs mixed by ratio / 65535.
TEST_F(DisplayContentTest, OwnBoundsByKind) {
  load_characters();
  // The share is about 0.4999924, which puts the edge near 149.99924 and not on 150.
  const double just_below_half = 100 + 100 * (32767.0 / 65535.0);
  struct Row {
    const char* what;
    AsObject* object;
    Bounds want;
  };
  AsObject* bitmap = node_of_kind(kKindBitmap);
  display_node_of(bitmap).bitmap.bitmap_data = abi::box_int(1);
  AsObject* disposed = node_of_kind(kKindBitmap);
  display_node_of(disposed).bitmap.bitmap_data = abi::box_int(2);
  AsObject* not_bitmap = node_of_kind(kKindBitmap);
  display_node_of(not_bitmap).bitmap.bitmap_data = abi::box_number(1.5);
  // The edit text row has the shape kind, so its box must come from the character found under id 4
  // and not from the node's kind.
  const Row rows[] = {
      {"library shape", node_of_kind(kKindShape, 1), {10, 20, 110, 70}},
      {"DefineShape3 negative", node_of_kind(kKindShape, 2), {-20, -30, -5, 10}},
      {"static text", node_of_kind(kKindStaticText, 3), {1, 2, 11, 22}},
      {"edit text", node_of_kind(kKindShape, 4), {-2, -2, 98, 20}},
      {"morph at 0", node_of_kind(kKindMorphShape, 5, 0), {0, 0, 100, 100}},
      {"morph at 32767", node_of_kind(kKindMorphShape, 5, 32767), {0, 0, just_below_half, just_below_half}},
      {"morph at 65535", node_of_kind(kKindMorphShape, 5, 65535), {0, 0, 200, 200}},
      {"missing character", node_of_kind(kKindShape, 77), {}},
      {"no character", node_of_kind(kKindShape), {}},
      {"bitmap", bitmap, {0, 0, 30, 40}},
      {"disposed bitmap", disposed, {}},
      {"not a BitmapData", not_bitmap, {}},
      {"text field", node_of_kind(kKindTextField), {5, 6, 105, 26}},
      {"container", sprite(), {}},
  };
  for (const Row& r : rows) expect_box(own_bounds(r.object), r.want, r.what);
  // Index 5 is the morph at 32767, so a row put in above it would shift this check to another
  // object.
  EXPECT_LT(own_bounds(rows[5].object).max_x, 150);

  // The Graphics bounds: none, set, and with a NaN (left out).
  AsObject* s = node_of_kind(kKindShape, 1);
  display_node_of(s).graphics = abi::box_int(9);
  expect_box(own_bounds(s), {10, 20, 110, 70}, "empty drawing");
  // The union takes x -5 and y 90 from the drawing, and y 20 and x 110 from the library shape.
  g_graphics_bounds = {-5, 30, 50, 90};
  expect_box(own_bounds(s), {-5, 20, 110, 90}, "drawing united");
  // One NaN drops the whole drawing, including its valid right edge of 500.
  g_graphics_bounds = {-5, kNaN, 500, 90};
  expect_box(own_bounds(s), {10, 20, 110, 70}, "drawing with a NaN");
}

TEST_F(DisplayContentTest, ClipLayersAndScrollRectangles) {
  load_characters();
  AsObject* holder = sprite();
  AsObject* clip = node_of_kind(kKindShape, 1);
  // A clip depth above zero turns the shape into a mask layer, which adds nothing to the size of
  // its parent.
  display_node_of(clip).clip_depth = 3;
  add(holder, clip);
  expect_box(bounds_with_children(holder), {}, "only a clip layer");

  // The box has the size of the scroll rectangle but starts at 0, 0, so the scroll offset of 7, 8
  // does not appear in it.
  const Bounds scrolled{0, 0, 100, 50};
  for (const std::uint16_t id : {1, 2}) {  // larger and smaller content
    AsObject* box = sprite();
    add(box, node_of_kind(kKindShape, id));
    display_node_of(box).scroll_rect = ScrollRect{7, 8, 100, 50};
    expect_box(bounds_with_children(box), scrolled, "scrolled content");
  }
  AsObject* empty = sprite();
  display_node_of(empty).scroll_rect = ScrollRect{0, 0, 100, 50};
  expect_box(bounds_with_children(empty), scrolled, "scrolled nothing");
}

TEST_F(DisplayContentTest, BoundsInMatrixFiltersDepthAndBlending) {
  load_characters();
  AsObject* root = sprite();
  display_node_of(root).filters.push_back(abi::box_int(1));  // the object's own: not applied
  AsObject* blurred = node_of_kind(kKindShape, 1);
  // The probe has no margins for filter 5, so only the blur widens this child.
  display_node_of(blurred).filters = {abi::box_int(1), abi::box_int(5)};
  AsObject* shadowed = node_of_kind(kKindShape, 1);
  display_node_of(shadowed).filters.push_back(abi::box_int(2));
  // Moving the shape down by 100 puts it at y 120 to 170, clear of the blurred one, so each child
  // sets different edges of the union.
  set_display_matrix(display_node_of(shadowed), {1, 0, 0, 1, 0, 100});
  add(root, blurred);
  add(root, shadowed);
  // The blur of 3 at s = 2 reaches 2.5 on each side; the shadow 8 to the right.
  const DisplayMatrix id;
  expect_box(bounds_in_matrix(blurred, id, 2, false), {10, 20, 110, 70}, "own filters alone");
  // The blurred child covers {7.5, 17.5, 112.5, 72.5} and the shadowed one {10, 120, 118, 170}.
  // The matrix stays the identity, so the 2 scales the filter margins and not the shapes.
  expect_box(bounds_in_matrix(root, id, 2, false), {7.5, 17.5, 118, 170}, "children's filters");

  // Depths 0 to 66, each below the top shadowed: the level at depth 65 is measured whole (its
  // own shadow still widens it in its parent), so the shadow at depth 66 is not applied.
  AsObject* top = sprite();
  AsObject* at = top;
  for (int i = 1; i <= 66; ++i) {
    AsObject* next = i == 66 ? node_of_kind(kKindShape, 1) : sprite();
    DisplayNode& n = display_node_of(next);
    n.filters.push_back(abi::box_int(2));
    add(at, next);
    at = next;
  }
  // The shadows at depths 1 to 65 add 4 each, so the right edge is 110 + 260 = 370; the one at
  // depth 66 would have made it 374.
  expect_box(bounds_in_matrix(top, id, 1, false), {10, 20, 110 + 65 * 4, 70}, "cut at depth 65");

  // A child that blends half way from x 0 to x 40.
  AsObject* mover = sprite();
  AsObject* leaf = node_of_kind(kKindShape, 1);
  add(mover, leaf);
  reset_tick_state(5);
  DisplayNode& ln = display_node_of(leaf);
  // The stamp matches the tick set above and the previous parent is the present one, so the leaf
  // counts as having moved within this parent during the tick.
  ln.tick_stamp = 5;
  ln.prev_parent = mover;
  ln.matrix.tx = 40;
  set_render_fraction(0.5);
  // The flag is cleared so that the checks below see only what the two measurements set.
  clear_frame_interpolated();
  expect_box(bounds_in_matrix(mover, id, 1, false), {50, 20, 150, 70}, "not interpolating");
  EXPECT_FALSE(frame_interpolated());
  // Half of the way to 40 is 20, so the shape's 10 to 110 becomes 30 to 130.
  expect_box(bounds_in_matrix(mover, id, 1, true), {30, 20, 130, 70}, "blended");
  EXPECT_TRUE(frame_interpolated());
}

TEST_F(DisplayContentTest, GraphicsObjectIsMadeOnceForItsOwner) {
  AsObject* bitmap = node_of_kind(kKindBitmap);
  for (AsObject* o : {sprite(), shape(), bitmap}) {
    g_made_for = abi::kUndefined;
    const object::Result<Value> g = graphics_object_of(value(o));
    ASSERT_TRUE(g);
    EXPECT_EQ(g_made_for, value(o));
    // Clearing the record shows whether the getter makes a second object or returns the first.
    g_made_for = abi::kUndefined;
    const abi::NativeResult again = display_object_graphics_get(value(o), nullptr, 0);
    EXPECT_EQ(again.value, *g);
    EXPECT_EQ(g_made_for, abi::kUndefined);
  }
  EXPECT_FALSE(graphics_object_of(abi::box_int(3)));
  EXPECT_TRUE(object::exception_pending());
  // The pending exception is taken so that it does not outlive this check.
  object::take_exception();
}

TEST_F(DisplayContentTest, TextFieldSizeSettersResizeTheField) {
  // The lambda captures nothing and can still use this array because it is static. Slot 0 is the
  // width, slot 1 the height, and -1 means no call yet.
  static double got[2] = {-1, -1};
  display_content_probes().resize_text_field = [](DisplayNode&, TextFieldAxis axis, double v) {
    got[axis == TextFieldAxis::height ? 1 : 0] = v;
  };
  AsObject* field = node_of_kind(kKindTextField);
  const Value w = abi::box_number(120);
  const Value h = abi::box_number(-3);  // negative: ignored
  display_object_width_set(value(field), &w, 1);
  display_object_height_set(value(field), &h, 1);
  EXPECT_EQ(got[0], 120);
  // The slot would hold -3 if the negative height had been passed on.
  EXPECT_EQ(got[1], -1);
  const Value h2 = abi::box_number(33);
  display_object_height_set(value(field), &h2, 1);
  EXPECT_EQ(got[1], 33);
  // The new size goes to the field itself; the matrix must not be scaled as well.
  EXPECT_EQ(display_node_of(field).matrix, DisplayMatrix{});
}

}  // namespace
}  // namespace orv::flash
