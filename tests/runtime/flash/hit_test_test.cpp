#include "runtime/flash/hit_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "display_tree_fixture.h"
#include "runtime/flash/container_natives.h"
#include "runtime/flash/display_object_natives.h"
#include "runtime/flash/geom.h"
#include "runtime/object/exceptions.h"
#include "runtime/flash/display_content.h"
#include "runtime/flash/geometry_node.h"

namespace orv::flash {
namespace {

using HitTest = testing::DisplayTreeTest;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Each case builds its own small tree on the stage and names the target at one point ("stage"
// for the stage, "miss" when nothing is hit).
struct HitCase {
  const char* what;
  void (*build)();
  double x, y;
  const char* expected;
};

void shape_above_sprite() {
  AsObject* c = HitTest::box(HitTest::stage(), "c");
  HitTest::square(HitTest::box(c, "spr"), "", 0, 0, 20);
  HitTest::disc(c, "d", 20, 20);
}
// A clip layer disc (depth 1, clipping to depth 3) over a sprite holding a 50 × 50 square.
void clipped() {
  AsObject* c = HitTest::box(HitTest::stage(), "c");
  display_node_of(HitTest::disc(c, "layer", 0, 0)).clip_depth = 3;
  HitTest::square(HitTest::box(c, "under"), "", 0, 0, 50);
}
void masked() {
  AsObject* m = HitTest::box(HitTest::stage(), "m");
  HitTest::square(m, "", 0, 0, 50);
  AsObject* mk = HitTest::disc(HitTest::stage(), "mk", 0, 0);
  display_node_of(mk).is_mask = true;
  display_node_of(m).mask = mk;
}
// A sprite in use as a mask lies above m and would take the pointer if it were tested.
void mask_in_use() {
  HitTest::square(HitTest::box(HitTest::stage(), "m"), "", 0, 0, 50);
  AsObject* mk = HitTest::box(HitTest::stage(), "mk");
  HitTest::square(mk, "", 0, 0, 50);
  display_node_of(mk).is_mask = true;
}
// h's hit area is a disc placed on the stage at (100, 100); h's own square is not tested.
void hit_area() {
  AsObject* h = HitTest::box(HitTest::stage(), "h");
  HitTest::square(h, "", 0, 0, 20);
  display_node_of(h).hit_area = HitTest::disc(HitTest::stage(), "ha", 100, 100);
}
template <int kX, int kY>
void scrolled() {
  AsObject* sc = HitTest::box(HitTest::stage(), "sc", 100, 0);
  display_node_of(sc).scroll_rect = ScrollRect{kX, kY, 10, 10};
  HitTest::square(sc, "", 0, 0, 50);
}
void closed() {
  AsObject* cl = HitTest::box(HitTest::stage(), "cl");
  display_node_of(cl).mouse_children = false;
  HitTest::square(HitTest::box(cl, "inner"), "", 0, 0, 20);
}
void not_enabled() {
  AsObject* off = HitTest::box(HitTest::stage(), "off");
  display_node_of(off).mouse_enabled = false;
  HitTest::square(off, "", 0, 0, 20);
}
void hidden() {
  AsObject* h = HitTest::box(HitTest::stage(), "hid");
  display_node_of(h).visible = false;
  HitTest::square(h, "", 0, 0, 20);
}
void plain_square() { HitTest::square(HitTest::box(HitTest::stage(), "p"), "", 0, 0, 50); }
// Edges: the square at (10, 10) of size 10 covers [10, 20) on both axes, shifted and scaled by 2.
void scaled_square() {
  AsObject* p = HitTest::box(HitTest::stage(), "p", 10, 10);
  display_node_of(p).matrix.a = 2;
  display_node_of(p).matrix.d = 2;
  HitTest::square(p, "", 0, 0, 5);
}

const HitCase kHitCases[] = {
    {"a shape above a sprite sibling does not hide it", &shape_above_sprite, 15, 15, "spr"},
    {"the shape alone still makes its container a hit", &shape_above_sprite, 25, 25, "c"},
    {"under a clip layer, inside its content", &clipped, 5, 5, "under"},
    {"under a clip layer, outside its content", &clipped, 30, 30, "miss"},
    {"masked, inside the mask", &masked, 5, 5, "m"},
    {"masked, outside the mask", &masked, 30, 30, "miss"},
    {"an object in use as a mask is passed over", &mask_in_use, 5, 5, "m"},
    {"a hit area replaces the content", &hit_area, 5, 5, "miss"},
    {"a hit area anywhere on the stage", &hit_area, 100, 100, "h"},
    {"scrollRect window, offset 0", &scrolled<0, 0>, 105, 5, "sc"},
    {"scrollRect window, offset left out", &scrolled<5, 5>, 105, 5, "sc"},
    {"outside the scrollRect window", &scrolled<5, 5>, 112, 5, "miss"},
    {"left of the scrollRect window", &scrolled<5, 5>, 99, 5, "miss"},
    {"mouseChildren false makes the container the target", &closed, 5, 5, "cl"},
    {"mouseEnabled false leaves the stage as target", &not_enabled, 5, 5, "stage"},
    {"an invisible container is passed over", &hidden, 5, 5, "miss"},
    {"NaN x", &plain_square, kNaN, 5, "miss"},
    {"infinite y", &plain_square, 5, kInf, "miss"},
    {"left and top edges are inside", &scaled_square, 10, 10, "p"},
    {"right edge is outside", &scaled_square, 20, 12, "miss"},
    {"bottom edge is outside", &scaled_square, 12, 20, "miss"},
    {"just inside the right edge", &scaled_square, 19.999, 19.999, "p"},
};

TEST_F(HitTest, TargetsByCase) {
  for (const HitCase& c : kHitCases) {
    SCOPED_TRACE(c.what);
    display_node_of(stage()).children.clear();
    c.build();
    EXPECT_EQ(target_at(c.x, c.y), c.expected);
  }
}

TEST_F(HitTest, ContentCodesAndUnsetProbes) {
  not_enabled();
  AsObject* off = display_node_of(stage()).children[0];
  EXPECT_EQ(hit_test_point(off, 5, 5, 1).code, kHitContent);
  display_node_of(stage()).children.clear();
  disc(box(stage(), "c"), "d", 20, 20);
  EXPECT_EQ(target_at(20, 20), "c");
  display_content_probes().shape_hit = nullptr;
  EXPECT_EQ(target_at(20, 20), "miss");
  EXPECT_FALSE(hit_test_content(stage(), 20, 20));
}

TEST_F(HitTest, LevelsDeeperThan256Miss) {
  for (const int sprites : {255, 256}) {
    SCOPED_TRACE(sprites);
    display_node_of(stage()).children.clear();
    AsObject* c = stage();
    for (int i = 0; i < sprites; ++i) c = box(c, "c");
    square(c, "", 0, 0, 10);  // at level sprites + 1
    const HitResult r = hit_test_point(stage(), 5, 5, 0);
    EXPECT_EQ(r.code, sprites == 255 ? kHitMouse : kHitMiss);
    if (sprites == 255) {
      EXPECT_EQ(r.object, c);
    }
  }
}

TEST_F(HitTest, ContentOfADeepChainAndClipLayers) {
  AsObject* c = box(stage(), "top");
  for (int i = 0; i < 100'000; ++i) c = box(c, "");
  square(c, "", 0, 0, 10);
  EXPECT_TRUE(hit_test_content(stage(), 5, 5));
  EXPECT_FALSE(hit_test_content(stage(), 15, 5));

  display_node_of(stage()).children.clear();
  AsObject* layer = square(stage(), "layer", 0, 0, 10);
  display_node_of(layer).clip_depth = 5;
  EXPECT_FALSE(hit_test_content(stage(), 5, 5));  // a clip layer draws nothing itself
  display_node_of(layer).clip_depth = 0;
  EXPECT_TRUE(hit_test_content(stage(), 5, 5));
  display_node_of(layer).visible = false;
  EXPECT_FALSE(hit_test_content(stage(), 5, 5));
}

// The local point of the walk equals the one stage_to_local gives for a rotated, scaled chain
// with a scroll rectangle on the way.
TEST_F(HitTest, WalkAgreesWithStageToLocal) {
  AsObject* p = box(stage(), "p", 40, 30);
  display_node_of(p).matrix = {0, 2, -2, 0, 40, 30};  // rotated a quarter turn, scaled by 2
  display_node_of(p).scroll_rect = ScrollRect{3, 4, 100, 100};
  AsObject* leaf = square(p, "", 2, 1, 4);
  // Own point (1, 1) of the leaf is (3, 2) in p and (40 - 4, 30 + 6) on the stage.
  const auto [lx, ly] = stage_to_local(leaf, 36, 36);
  EXPECT_NEAR(lx, 1, 1e-12);
  EXPECT_NEAR(ly, 1, 1e-12);
  EXPECT_EQ(target_at(36, 36), "p");
  EXPECT_EQ(target_at(36 - 2 * 4, 36), "miss");  // own point (1, 5): below the square
}


// The names of the objects getObjectsUnderPoint lists for the receiver at a stage point.
std::vector<std::string> objects_under(AsObject* receiver, Value point) {
  const NativeResult r = container_get_objects_under_point(object::object_value(receiver), &point, 1);
  EXPECT_EQ(r.threw, 0u);
  std::vector<std::string> names;
  if (r.threw != 0) return names;
  const object::ElementsPayload& a = object::as_object(r.value)->payload.array;
  for (std::uint64_t i = 0; i < a.length; ++i) names.push_back(HitTest::name_of(object::as_object(a.data[i])));
  return names;
}

std::string thrown_text(Value receiver, Value point) {
  const NativeResult r = container_get_objects_under_point(receiver, &point, 1);
  EXPECT_NE(r.threw, 0u);
  return object::describe_thrown(object::take_exception());
}

TEST_F(HitTest, ObjectsUnderPoint) {
  // root (10, 0) > hid (invisible) > t1; root > t2; root > a clip layer disc; root > d (disc)
  AsObject* root = box(stage(), "root", 10, 0);
  AsObject* hid = box(root, "hid");
  display_node_of(hid).visible = false;
  AsObject* t1 = square(hid, "t1", 0, 0, 20);
  (void)t1;  // listed: only its own visibility counts
  square(root, "t2", 5, 5, 20);
  display_node_of(disc(root, "layer", 0, 0)).clip_depth = 9;
  disc(root, "d", 0, 0);
  EXPECT_EQ(objects_under(root, new_point(15, 6)), (std::vector<std::string>{"t1", "t2", "layer", "d"}));
  EXPECT_EQ(objects_under(stage(), new_point(11, 1)), (std::vector<std::string>{"t1", "layer", "d"}));
  EXPECT_EQ(objects_under(root, new_point(200, 200)), std::vector<std::string>{});
  EXPECT_EQ(thrown_text(object::object_value(root), abi::kNull),
            "TypeError: Error #2007: Parameter point must be non-null.");
  const std::string coercion = thrown_text(object::object_value(root), new_rectangle(0, 0, 1, 1));
  EXPECT_NE(coercion.find("#1034"), std::string::npos) << coercion;
}

TEST_F(HitTest, HitTestPointWithTheShapeFlag) {
  AsObject* c = box(stage(), "c", 100, 0);
  disc(c, "d", 0, 0);
  const auto hit = [&](double x, double y) {
    const Value args[] = {abi::box_number(x), abi::box_number(y), abi::kTrue};
    const NativeResult r = display_object_hit_test_point(object::object_value(c), args, 3);
    return r.value == abi::kTrue;
  };
  EXPECT_TRUE(hit(105, 5));
  EXPECT_FALSE(hit(109, 9));  // inside the disc's box, outside the disc
  display_node_of(c).visible = false;
  EXPECT_FALSE(hit(105, 5));
}

}  // namespace
}  // namespace orv::flash
