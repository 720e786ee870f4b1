/*
 * Checks the parts of the options panel that can be tested without a running game: which namespace
 * a member name is looked up in, what the frame step does while the game's classes are absent, and
 * the fixed labels and help texts. There is no fixture, so each test that touches objects installs
 * the core classes itself. The panel's record is shared by the process and has to be reset before
 * a test relies on it.
 */
#include "runtime/files/options_panel.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/object/classes.h"
#include "runtime/object/core_classes_fixture.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/object.h"
#include "runtime/object/strings.h"
#include "runtime/object/traits.h"

namespace orv::files {
namespace {

using object::AsClass;
using object::NamespaceId;
using object::NS_PUBLIC;

// The panel reads a game object's members under the namespace its class declares them in: the
// class's first instance trait of the name, else the public namespace.
TEST(OptionsPanelNames, TheClassDeclaresTheNamespace) {
  object::testing::install_core_classes();
  object::AsString* package = object::intern_str("com.velq.games.swdm.steam");
  const NamespaceId internal = object::intern_namespace(object::NamespaceKind::kPackageInternal, package);
  const NamespaceId other = object::intern_namespace(object::NamespaceKind::kPublic, object::intern_str("elsewhere"));
  AsClass* c = object::new_class(object::intern_str("Screen"), "com.velq.games.swdm.steam::Screen",
                                 object::builtin_classes().object);
  object::TraitTable& t = c->instance_traits;
  // Slot 0 is for "cnt" and slot 1 for both entries of "both", so the defaults and the kinds need
  // two elements each.
  t.slot_defaults = {abi::kNull, abi::kNull};
  t.slot_kinds = {0, 0};
  object::trait_table_set(t, object::intern_str("cnt"), internal, object::Trait::slot(0, abi::CoercionKind::kAny, false));
  // The order of these two entries is what the test is about: "elsewhere" goes in before the
  // public namespace, so it must be the answer for "both".
  object::trait_table_set(t, object::intern_str("both"), other, object::Trait::slot(1, abi::CoercionKind::kAny, false));
  object::trait_table_set(t, object::intern_str("both"), NS_PUBLIC, object::Trait::slot(1, abi::CoercionKind::kAny, false));
  const Value screen =
      object::object_value(object::new_object(c, t.slot_defaults, object::ObjectKind::kPlain));
  const Value plain = object::object_value(object::new_object(nullptr, {}, object::ObjectKind::kPlain));

  // Only the first two rows find a trait. The rest fall back to the public namespace, including an
  // int and null, which have no class to search.
  const struct {
    const char* what;
    Value receiver;
    const char* name;
    NamespaceId want;
  } cases[] = {
      {"a package-internal trait", screen, "cnt", internal},
      {"the first of two namespaces", screen, "both", other},
      {"a name the class does not declare", screen, "yReal", NS_PUBLIC},
      {"an object without a class", plain, "cnt", NS_PUBLIC},
      {"not an object", abi::box_int(3), "cnt", NS_PUBLIC},
      {"null", abi::kNull, "cnt", NS_PUBLIC},
  };
  for (const auto& c : cases) EXPECT_EQ(public_name_of(c.receiver, object::intern_str(c.name)), c.want) << c.what;
}

// Before the game's GV class exists the step only waits: nothing is built, nothing fails, and no
// error is left pending.
TEST(OptionsPanelStep, WaitsForTheGameObjects) {
  object::testing::install_core_classes();
  // The record outlives a single test, so built or failed could otherwise still be set from an
  // earlier one.
  reset_options_panel();
  // Several frames show that waiting can be repeated and does not turn into a failure after the
  // first try.
  for (int frame = 0; frame < 3; ++frame) options_panel_step();
  EXPECT_FALSE(options_panel().built);
  EXPECT_FALSE(options_panel().failed);
  EXPECT_FALSE(object::exception_pending());
  EXPECT_FALSE(options_panel_view().built);
}

TEST(OptionsPanelTexts, ChoiceLabels) {
  // Compared index by index with kFpsChoices, so the order counts as well as the values; 0 means
  // no limit and comes last.
  const struct {
    std::uint32_t max_fps;
    const char* label;
  } cases[] = {{30, "30"}, {45, "45"}, {60, "60"}, {90, "90"}, {120, "120"}, {144, "144"}, {165, "165"}, {240, "240"},
               {0, "Unlimited"}};
  // Has to stop the test on a mismatch, because the loop below indexes this table by the other
  // one's size.
  ASSERT_EQ(std::size(cases), kFpsChoices.size());
  for (std::size_t i = 0; i < kFpsChoices.size(); ++i) {
    EXPECT_EQ(kFpsChoices[i], cases[i].max_fps) << i;
    EXPECT_EQ(fps_label(cases[i].max_fps), cases[i].label) << i;
  }
  // The help texts end without a full stop, their pieces joined by line feeds.
  for (std::size_t row = 0; row < 4; ++row) {
    EXPECT_NE(help_text(row).back(), '.') << row;
    EXPECT_NE(help_text(row).find('\n'), std::string_view::npos) << row;
  }
  // One past the last row gives an empty text instead of reading out of range.
  EXPECT_EQ(help_text(4), "");
}

}  // namespace
}  // namespace orv::files
