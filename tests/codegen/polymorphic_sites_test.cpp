// One call site and one read site meeting 1, 2, 4, 5 and 9 receiver classes (slots of the name
// at different indices, an overriding subclass, calls through an interface type): results stay
// right, and once every class has been met no further trait lookup runs, neither while the
// site's own table holds the classes nor once the site has turned megamorphic. A megamorphic
// site's answers do not outlive a reset of the classes. Super calls bind to the superclass's
// method.

#include <gtest/gtest.h>

#include <vector>

#include "codegen/fixture_module.h"

namespace orv::codegen {
namespace {

using fixture::FixtureModule;

// Class c of the fixture: f() and v.
double f_of(int c) { return c == 8 ? 102 : c + 1; }
double v_of(int c) { return c == 8 ? 20 : 10.0 * (c + 1); }

double expected(int n, int k, bool untyped) {
  double s = 0;
  for (int i = 0; i < n; ++i) s += untyped ? f_of(i % k) * 1000 + v_of(i % k) : f_of(i % k);
  return s;
}

double number_of(abi::Value v) { return abi::is_int(v) ? abi::as_int(v) : abi::number_of(v); }

TEST(PolymorphicSites, EveryClassIsAnsweredWithoutALookupAfterWarmUp) {
  const std::vector<std::uint8_t> abc = fixture::fixture_abc("poly_sites");
  for (int round = 0; round < 2; ++round) {
    // The second round runs on a fresh runtime: classes reset after a megamorphic site.
    SCOPED_TRACE(round == 0 ? "first runtime" : "after a reset");
    FixtureModule m(abc, /*inline_calls=*/true);
    ASSERT_EQ(m.error(), "");
    const abi::Value all = m.call("makeAll");
    // C9's super.f() is C8's, whose super.f() is C1's.
    EXPECT_EQ(number_of(m.call("superChain")), (1000 + 102) * 10000 + 102);
    for (const char* function : {"untyped", "typed"}) {
      const bool untyped = function[0] == 'u';
      for (int k : {1, 2, 4, 5, 9}) {
        SCOPED_TRACE(std::string(function) + " over " + std::to_string(k) + " classes");
        const auto args = [&](int n) { return std::vector<abi::Value>{all, abi::box_int(n), abi::box_int(k)}; };
        EXPECT_EQ(number_of(m.call(function, args(2 * k))), expected(2 * k, k, untyped));
        const std::uint64_t lookups = object::site_tables().full_lookups;
        EXPECT_EQ(number_of(m.call(function, args(50 * k))), expected(50 * k, k, untyped));
        EXPECT_EQ(object::site_tables().full_lookups, lookups);
      }
    }
  }
}

}  // namespace
}  // namespace orv::codegen
