/*
 * Checks that hit_test_point, which answers through a plan, agrees with hit_test_point_walk on
 * random display trees. Each round builds a tree, compares both answers at random points, then
 * alternates single changes made through natives with further comparisons. Building writes node
 * fields directly and so reports the change itself, while the later changes rely on the natives to
 * do it. Fake content probes stand in for drawings, morphs and text fields, so that hits depend on
 * simple arithmetic alone. A smaller test checks that replaced probes and late children show up in
 * the next answer.
 */
#include "runtime/flash/hit_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "display_tree_fixture.h"
#include "runtime/flash/container_natives.h"
#include "runtime/flash/display_object_natives.h"
#include "runtime/flash/geom.h"
#include "runtime/flash/interactive_object.h"
#include "runtime/flash/sprite.h"

namespace orv::flash {
namespace {

// Fake owners beside the fixture's: a Graphics object int n draws the half of the n × n square
// below its diagonal; a morph shape is a disc whose radius grows with the ratio; every text
// field is 30 × 10.
Bounds fake_graphics_bounds(Value g) {
  // A graphics value that is not an int gives empty bounds here and no hit below, so both fakes
  // treat it as nothing drawn.
  if (!abi::is_int(g)) return {};
  const double n = abi::as_int(g);
  return {0, 0, n, n};
}
// The size of the square is not checked here: (-5, 3) passes too, so the limits 0 to n come only
// from fake_graphics_bounds.
bool fake_graphics_hit(Value g, double x, double y) { return abi::is_int(g) && x < y; }
bool fake_morph(std::uint16_t, std::uint16_t ratio, double x, double y) {
  // The radius runs from 5 at ratio 0 to 15 at ratio 65535; the 10.0 keeps the division from being
  // done in integers.
  const double r = 5 + 10.0 * ratio / 65535;
  return x * x + y * y < r * r;
}
std::optional<TextFieldBox> fake_field_box(const DisplayNode&) { return TextFieldBox{0, 0, 30, 10}; }

// Random trees compared through the plan and through the tree walk, also after changes made
// through the natives, which must move the display revision.
class HitPlanTest : public testing::DisplayTreeTest {
 protected:
  // The four probes are written after the base SetUp, so whatever it stored in them is replaced.
  void SetUp() override {
    DisplayTreeTest::SetUp();
    DisplayContentProbes& probes = display_content_probes();
    probes.graphics_bounds = &fake_graphics_bounds;
    probes.graphics_hit = &fake_graphics_hit;
    probes.morph_hit = &fake_morph;
    probes.text_field_box = &fake_field_box;
  }

  double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  bool chance(double p) { return uniform(0, 1) < p; }
  // Gives an index from 0 to n - 1. n must be at least 1, because n - 1 would wrap around for 0.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  // Draws 40% pure translations, 5% singular matrices, and otherwise a rotation with scaling, a
  // fifth of them mirrored by a negative y scale. The translation is rounded so that edges of
  // unrotated content can lie on whole coordinates, where the rounded test points can meet them
  // exactly.
  DisplayMatrix random_matrix() {
    const double tx = std::round(uniform(-20, 120)), ty = std::round(uniform(-20, 120));
    const double kind = uniform(0, 1);
    if (kind < 0.4) return {1, 0, 0, 1, tx, ty};
    if (kind < 0.45) return {0, 0, 0, 0, tx, ty};  // singular
    const double angle = uniform(0, 2 * std::numbers::pi);
    const double sx = uniform(0.3, 2.5), sy = chance(0.2) ? -uniform(0.3, 2.5) : uniform(0.3, 2.5);
    return {sx * std::cos(angle), sx * std::sin(angle), -sy * std::sin(angle), sy * std::cos(angle), tx, ty};
  }

  // Picks one of five kinds of content by cumulative limits: 35% squares, 25% discs, 15% morph
  // shapes, 10% Graphics-only shapes and 15% text fields. The position is left at 0, since grow
  // replaces the whole matrix.
  AsObject* random_leaf(AsObject* parent) {
    const double kind = uniform(0, 1);
    AsObject* o = nullptr;
    if (kind < 0.35) {
      o = square(parent, "", 0, 0, 5 + static_cast<int>(pick(30)));
    } else if (kind < 0.6) {
      o = disc(parent, "", 0, 0);
    } else if (kind < 0.75) {
      o = disc(parent, "", 0, 0);
      // A morph is a disc object whose kind is changed, so fake_morph with the random ratio
      // decides its hits.
      DisplayNode& n = display_node_of(o);
      n.kind = kKindMorphShape;
      n.ratio = static_cast<std::uint16_t>(pick(65536));
    } else if (kind < 0.85) {
      o = named(shape(), "");  // a Shape drawing only through its Graphics object
      display_node_of(o).graphics = abi::box_int(10 + static_cast<int>(pick(30)));
      place(parent, o, 0, 0);
    } else {
      o = named(shape(), "");
      display_node_of(o).kind = kKindTextField;
      place(parent, o, 0, 0);
    }
    return o;
  }

  // Adds random children to parent and recurses into the containers among them. Containers are
  // made only below level 4, which ends the recursion: the deepest objects are leaves at level 4.
  void grow(AsObject* parent, int level) {
    // Now and then a crowd of clip layers, more than the plan keeps inline.
    const bool crowded = level == 1 && chance(0.1);
    const std::size_t count = crowded ? 40 : 1 + pick(level < 2 ? 5 : 3);
    for (std::size_t i = 0; i < count; ++i) {
      AsObject* child = level < 4 && chance(0.45) ? box(parent, "") : random_leaf(parent);
      DisplayNode& n = display_node_of(child);
      // The number is the object's index in objects_, which makes names unique and lets a failure
      // message identify the object.
      n.name = object::string_value(object::intern_str("n" + std::to_string(objects_.size())));
      n.matrix = random_matrix();
      n.visible = chance(0.92);
      n.mouse_enabled = chance(0.85);
      n.mouse_children = chance(0.85);
      // The layer reaches from its own depth up to three further: at depth 4 it clips to a depth
      // from 4 to 7. In a crowd 60% of the children are layers, about 24 of 40.
      if (chance(crowded ? 0.6 : 0.15)) n.clip_depth = static_cast<std::uint16_t>(n.depth + pick(4));
      if (chance(0.1)) n.scroll_rect = ScrollRect{uniform(-5, 5), uniform(-5, 5), uniform(5, 60), uniform(5, 60)};
      if (n.kind == kKindContainer && chance(0.2)) n.graphics = abi::box_int(10 + static_cast<int>(pick(40)));
      objects_.push_back(child);
      if (n.kind == kKindContainer) grow(child, level + 1);
    }
  }

  // Replaces the stage's content with a new tree. Masks and hit areas are set in a second pass,
  // when all objects exist, so they can point anywhere in the tree, even to an ancestor or a
  // descendant.
  void build_random_tree() {
    display_node_of(stage()).children.clear();
    objects_.clear();
    grow(stage(), 0);
    for (AsObject* o : objects_) {
      DisplayNode& n = display_node_of(o);
      if (chance(0.06)) {
        AsObject* m = objects_[pick(objects_.size())];
        // An object never becomes its own mask, but the hit area below has no such check and may
        // be the object itself.
        if (m != o) {
          n.mask = m;
          display_node_of(m).is_mask = true;
        }
      }
      if (n.kind == kKindContainer && chance(0.05)) {
        // Half of the hit areas are discs without a parent, which are not part of the stage's
        // tree.
        n.hit_area = chance(0.5) ? objects_[pick(objects_.size())] : disc(nullptr, "area", uniform(0, 100), 50);
      }
    }
    note_display_change();
  }

  // Both answers at many points, with rounded and unrounded coordinates.
  void expect_same_answers(AsObject* root, std::uint32_t level, const std::string& where) {
    for (int i = 0; i < 300; ++i) {
      double x = uniform(-60, 260), y = uniform(-60, 260);
      // Every third point is rounded to whole coordinates so that it can fall exactly on an edge,
      // where the two ways could differ by a strict or non-strict comparison.
      if (i % 3 == 0) {
        x = std::round(x);
        y = std::round(y);
      }
      const HitResult planned = hit_test_point(root, x, y, level);
      const HitResult walked = hit_test_point_walk(root, x, y, level);
      // The object counts as well as the code, since both ways could report a mouse hit but name
      // different targets. The first difference ends the loop, so one fault does not give 300
      // messages.
      if (planned.code != walked.code || planned.object != walked.object) {
        ADD_FAILURE() << where << " at (" << x << ", " << y << "): plan " << int{planned.code} << " "
                      << name_of(planned.object) << ", walk " << int{walked.code} << " " << name_of(walked.object);
        return;
      }
      if (walked.code == kHitMouse) ++mouse_hits_;
    }
  }

  // One change through a native, chosen at random.
  void random_change() {
    // The object may have been removed by an earlier change, as objects_ keeps it; a later case 6
    // can put it back into the tree.
    AsObject* o = objects_[pick(objects_.size())];
    const Value self = value(o);
    const Value n = abi::box_number(std::round(uniform(-20, 120)));
    const Value flag = abi::box_boolean(chance(0.5));
    NativeResult r{};
    switch (pick(9)) {
      case 0:
        r = display_object_x_set(self, &n, 1);
        break;
      case 1: {
        const Value degrees = abi::box_number(uniform(-180, 180));
        r = display_object_rotation_set(self, &degrees, 1);
        break;
      }
      case 2:
        r = display_object_visible_set(self, &flag, 1);
        break;
      case 3:
        r = interactive_mouse_enabled_set(self, &flag, 1);
        break;
      case 4: {
        const Value mask = chance(0.5) ? abi::kNull : value(objects_[pick(objects_.size())]);
        // When the object drew itself as mask, nothing is called and r keeps its zero value, so
        // this round changes nothing.
        if (mask != self) r = display_object_mask_set(self, &mask, 1);
        break;
      }
      case 5: {
        const Value rect = chance(0.5) ? abi::kNull : new_rectangle(0, 0, uniform(5, 60), uniform(5, 60));
        r = display_object_scroll_rect_set(self, &rect, 1);
        break;
      }
      case 6: {
        // Moved under a container that is not inside it, or back onto the stage.
        AsObject* to = objects_[pick(objects_.size())];
        // A drawn object that is no container is replaced by the stage as the new parent.
        const Value target = display_node_of(to).kind == kKindContainer ? value(to) : value(stage());
        r = container_add_child(target, &self, 1);
        break;
      }
      case 7: {
        const DisplayNode& node = display_node_of(o);
        if (node.parent != nullptr) r = container_remove_child(value(node.parent), &self, 1);
        break;
      }
      // Containers with two or more children swap the first and the last, which changes the
      // stacking order. Smaller containers get a new mouseChildren flag, and other objects stay as
      // they are.
      default: {
        const DisplayNode& node = display_node_of(o);
        if (node.kind == kKindContainer && node.children.size() >= 2) {
          const Value at[] = {abi::box_int(0), abi::box_int(static_cast<std::int32_t>(node.children.size() - 1))};
          r = container_swap_children_at(self, at, 2);
        } else if (node.kind == kKindContainer) {
          r = container_set_mouse_children(self, &flag, 1);
        }
        break;
      }
    }
    // Adding an ancestor below its descendant is refused; the tree is then unchanged.
    if (r.threw != 0) (void)object::take_exception();
  }

  // The fixed seed repeats the same trees on each run with the same library, so a reported tree
  // number can be found again. An added or removed draw shifts everything drawn after it.
  std::mt19937_64 rng_{20261227};
  std::vector<AsObject*> objects_;
  int mouse_hits_ = 0;
};

// Each tree is compared 10 times at 300 points: once fresh, after each of 8 changes, and once from
// an inner object. That makes 450,000 points when nothing fails.
TEST_F(HitPlanTest, AgreesWithTheWalkOnRandomTrees) {
  for (int tree = 0; tree < 150; ++tree) {
    build_random_tree();
    const std::string where = "tree " + std::to_string(tree);
    expect_same_answers(stage(), 0, where);
    for (int change = 0; change < 8; ++change) {
      random_change();
      expect_same_answers(stage(), 0, where + " after change " + std::to_string(change));
    }
    // A plan for another root and level.
    AsObject* inner = objects_[pick(objects_.size())];
    // The inner root may be a leaf, or an object that the changes took off the stage.
    expect_same_answers(inner, 3, where + " inside");
    if (HasFailure()) return;
  }
  // The trees are not all misses.
  EXPECT_GT(mouse_hits_, 5000);
}

// A probe unset and set again and a child added later are seen.
TEST_F(HitPlanTest, FollowsContentAndProbes) {
  // The probe is switched without a call to note_display_change, so the plan must not hold on to
  // the probe it saw at the first question. The late square covers 15 to 25 on both axes and lies
  // above c, so it takes the point (20, 20).
  AsObject* c = box(stage(), "c");
  disc(c, "d", 20, 20);
  EXPECT_EQ(target_at(20, 20), "c");
  display_content_probes().shape_hit = nullptr;
  EXPECT_EQ(target_at(20, 20), "miss");
  display_content_probes().shape_hit = &testing::fake_disc;
  EXPECT_EQ(target_at(20, 20), "c");
  AsObject* late = box(stage(), "late");
  square(late, "", 15, 15, 10);
  EXPECT_EQ(target_at(20, 20), "late");
}

}  // namespace
}  // namespace orv::flash
