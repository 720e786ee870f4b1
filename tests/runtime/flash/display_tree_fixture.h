#pragma once

// Small display trees built by hand on the Player's stage: named sprites, exact square leaves
// (bitmaps of a fake size) and library shapes answering as discs. A test that writes node
// fields itself calls note_display_change() before the next pointer test.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "player_fixture.h"
#include "runtime/flash/display_content.h"
#include "runtime/flash/hit_test.h"

namespace orv::flash::testing {

// Fake owners: a BitmapData int n is n × n pixels; every library shape is a disc of radius 10
// around its origin.
inline std::optional<BitmapSize> fake_bitmap_size(Value v) {
  if (!abi::is_int(v)) return std::nullopt;
  const double n = abi::as_int(v);
  return BitmapSize{n, n};
}
inline bool fake_disc(std::uint16_t, double x, double y) { return x * x + y * y < 100; }

class DisplayTreeTest : public PlayerTest {
 public:
  using PlayerTest::shape;
  using PlayerTest::sprite;
  using PlayerTest::stage;

 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    display_content_probes().bitmap_size = &fake_bitmap_size;
    display_content_probes().shape_hit = &fake_disc;
  }
  void TearDown() override {
    display_content_probes() = {};
    PlayerTest::TearDown();
  }

 public:
  static AsObject* named(AsObject* o, std::string_view name) {
    display_node_of(o).name = object::string_value(object::intern_str(name));
    return o;
  }
  // A container child placed at (x, y) on top of the parent's children.
  static AsObject* box(AsObject* parent, std::string_view name, double x = 0, double y = 0) {
    return place(parent, named(sprite(), name), x, y);
  }
  // An exact leaf: a size × size bitmap at (x, y).
  static AsObject* square(AsObject* parent, std::string_view name, double x, double y, int size) {
    AsObject* o = named(shape(), name);
    DisplayNode& n = display_node_of(o);
    n.kind = kKindBitmap;
    n.bitmap.bitmap_data = abi::box_int(size);
    return place(parent, o, x, y);
  }
  // A library shape (the disc) at (x, y).
  static AsObject* disc(AsObject* parent, std::string_view name, double x, double y) {
    AsObject* o = named(shape(), name);
    display_node_of(o).character_id = 7;
    return place(parent, o, x, y);
  }
  static AsObject* place(AsObject* parent, AsObject* o, double x, double y) {
    DisplayNode& n = display_node_of(o);
    n.matrix.tx = x;
    n.matrix.ty = y;
    if (parent != nullptr) {
      DisplayNode& p = display_node_of(parent);
      n.depth = static_cast<std::int32_t>(p.children.size()) + 1;
      p.children.push_back(o);
      n.parent = parent;
    }
    note_display_change();
    return o;
  }
  // "-" for none, "stage", else the object's name ("?" when unnamed).
  static std::string name_of(const AsObject* o) {
    if (o == nullptr) return "-";
    if (o == stage()) return "stage";
    const Value name = display_node_of(o).name;
    return abi::is_null(name) ? "?" : object::to_utf8(object::as_string(name));
  }
  // Asked twice: the first test of a changed tree walks it, the second builds the flat plan.
  static std::string target_at(double x, double y) {
    const HitResult walked = hit_test_point(stage(), x, y, 0);
    const HitResult r = hit_test_point(stage(), x, y, 0);
    EXPECT_TRUE(walked.code == r.code && walked.object == r.object) << "at " << x << ", " << y;
    if (r.code != kHitMouse) return r.code == kHitMiss ? "miss" : "content";
    return name_of(r.object);
  }
  // Takes the object out of its parent's child list without any event.
  static void detach(AsObject* o) {
    DisplayNode& n = display_node_of(o);
    flash::ChildList& siblings = display_node_of(n.parent).children;
    siblings.erase(std::find(siblings.begin(), siblings.end(), o));
    n.parent = nullptr;
    note_display_change();
  }
};

}  // namespace orv::flash::testing
