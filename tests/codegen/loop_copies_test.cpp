// Loops that run in a speculative copy: guards that fail part-way (a receiver changing class, a
// slot changing type, a null receiver, an array growing, an int overflowing, a handler inside the
// loop catching) must leave the copy for the general code with every register and slot as it
// was, so results equal those of the general code alone.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codegen/fixture_module.h"
#include "codegen/loop_copies.h"
#include "support/abc_builder.h"
#include "swf/abc_file.h"

namespace orv::codegen {
namespace {

using fixture::FixtureModule;

TEST(LoopCopies, GuardsFailingPartWayGiveTheGeneralCodesResults) {
  const std::vector<std::uint8_t> abc = fixture::fixture_abc("loop_copies");
  struct Row {
    const char* function;
    int n;
    const char* expected;  // empty: whatever the general code gives
  };
  const Row rows[] = {
      {"classSwitch", 10, "58011"},  // 1.5 + ... + 6.5, then Q's 7 + ... + 10; Q's v ends at 11
      {"classSwitch", 3, "7504.5"},
      {"typeChange", 10, ""},
      {"nullMidLoop", 10, "1010"},  // five reads of 2, then the handler
      {"nullMidLoop", 3, "6"},
      {"nested", 60, ""},
      {"arrayGrowth", 9, ""},
      {"arrayGrowth", 2, ""},
      {"withCall", 6, ""},
      {"overflow", 10, ""},
      {"callSwitch", 8, "195"},  // (0 + ... + 4) * 1.5, then (5 + 6 + 7) * 10
      {"callWithStore", 5, "20"},
      {"catchInLoop", 8, "220"},  // 4 * 1.5 + 2 * 7, then two reads of null caught
      {"classSwitch", 0, "1.5"},
  };
  std::vector<std::string> general;
  std::size_t general_code = 0;
  {
    FixtureModule m(abc, /*inline_calls=*/true, /*run_scripts=*/true, /*loop_copies=*/false);
    ASSERT_EQ(m.error(), "");
    for (const Row& r : rows) general.push_back(m.text(r.function, {abi::box_int(r.n)}));
    general_code = m.module().code.size();
  }
  FixtureModule m(abc, /*inline_calls=*/true);
  ASSERT_EQ(m.error(), "");
  // The copies are there: without calls in them they are kept.
  EXPECT_GT(m.module().code.size(), general_code);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    const std::string got = m.text(r.function, {abi::box_int(r.n)});
    EXPECT_EQ(got, general[i]) << r.function << "(" << r.n << ")";
    if (*r.expected != '\0') {
      EXPECT_EQ(got, r.expected) << r.function << "(" << r.n << ")";
    }
  }
}

// The ranges the copies take: outermost loops, merged, only with a guarded site and no call.
TEST(LoopCopies, RangesCoverOutermostLoopsWithSitesAndNoCalls) {
  namespace op = test::op;
  test::AbcBuilder b;
  const std::uint32_t x = b.public_name("x");
  const auto analyse = [&](const test::CodeWriter& c) {
    test::BodySpec body;
    body.method = b.method({});
    body.max_stack = 4;
    body.local_count = 2;
    body.code = c.bytes();
    b.body(std::move(body));
    auto abc = swf::parse_abc(b.bytes());
    EXPECT_TRUE(abc.has_value());
    auto analysis = analyze_module(*abc);
    EXPECT_TRUE(analysis.has_value());
    return loop_copy_ranges(analysis->methods.back());
  };
  // label; getlocal0; getproperty x; pop; jump back (to the label)
  test::CodeWriter loop;
  loop.op(op::label).op(op::getlocal0).op(op::getproperty, {x}).op(op::pop);
  loop.branch(op::jump, -static_cast<std::int32_t>(loop.size() + 4));
  EXPECT_EQ(analyse(loop), (std::vector<LoopRange>{{0, 4}}));

  // The same loop with a string constant (a runtime call) gets no copy.
  test::CodeWriter calls;
  calls.op(op::label).op(op::getlocal0).op(op::getproperty, {x}).op(op::pushstring, {1}).op(op::add).op(op::pop);
  calls.branch(op::jump, -static_cast<std::int32_t>(calls.size() + 4));
  EXPECT_TRUE(analyse(calls).empty());

  // A loop without a property site gets none either.
  test::CodeWriter plain;
  plain.op(op::label).op(op::getlocal0).op(op::pop);
  plain.branch(op::jump, -static_cast<std::int32_t>(plain.size() + 4));
  EXPECT_TRUE(analyse(plain).empty());
}

}  // namespace
}  // namespace orv::codegen
