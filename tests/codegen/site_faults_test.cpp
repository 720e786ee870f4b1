// Receivers the key checks and inline `length` must not misjudge: a double whose bits equal an
// empty record's key, and an Array subclass with its own `length`.

#include <gtest/gtest.h>

#include "codegen/fixture_module.h"

namespace orv::codegen {
namespace {

using fixture::FixtureModule;

class SiteFaults : public ::testing::TestWithParam<bool> {};

TEST_P(SiteFaults, TinyDoubleThroughAnUntypedNameIsNotAnObject) {
  FixtureModule m(fixture::fixture_abc("site_faults"), GetParam());
  ASSERT_EQ(m.error(), "");
  EXPECT_EQ(m.text("tinyDouble"), "undefined;0.0;set");
}

TEST_P(SiteFaults, OverriddenLengthOfAnArraySubclassIsCalled) {
  FixtureModule m(fixture::fixture_abc("site_faults"), GetParam());
  ASSERT_EQ(m.error(), "");
  EXPECT_EQ(m.text("overriddenLength"), "42;42;42;3");
}

INSTANTIATE_TEST_SUITE_P(InlineOnAndOff, SiteFaults, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "inlined" : "called"; });

}  // namespace
}  // namespace orv::codegen
