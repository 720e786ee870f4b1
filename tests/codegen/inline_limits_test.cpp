// Callees the inliner must leave as calls because of their size, whatever their cost.

#include <gtest/gtest.h>

#include <vector>

#include "codegen/analyze.h"
#include "codegen/classes.h"
#include "codegen/context.h"
#include "codegen/inline.h"
#include "support/abc_builder.h"

namespace orv::codegen {
namespace {

namespace op = orv::test::op;

// Apart from the row at the limit, each case that must stay a call is oversized in one dimension
// only, so a failure points at the check that went wrong.
struct Case {
  const char* what;
  std::uint32_t local_count, max_stack, max_scope;
  std::uint32_t pairs;  // getlocal0; pop pairs before returnvoid
  bool inlined;
};

class InlineLimits : public ::testing::TestWithParam<Case> {};

// Builds a module with one method of the given shape and asks for its cost, its size check and the
// final decision.
TEST_P(InlineLimits, SizeDecidesBeforeCost) {
  const Case& c = GetParam();
  orv::test::AbcBuilder b;
  const std::uint32_t m = b.method({{}, 0, 0, 0, {}, {}});
  orv::test::CodeWriter code;
  // A pair pushes one value and drops it, so the code grows while the stack stays one deep: 5000
  // pairs and the returnvoid make 10001 instructions.
  for (std::uint32_t i = 0; i < c.pairs; ++i) code.op(op::getlocal0).op(op::pop);
  code.op(op::returnvoid);
  orv::test::BodySpec body;
  body.method = m;
  body.local_count = c.local_count;
  body.max_stack = c.max_stack;
  body.max_scope_depth = c.max_scope;
  body.code = code.bytes();
  b.body(std::move(body));
  b.script(m, {});
  auto abc = swf::parse_abc(b.bytes());
  ASSERT_TRUE(abc) << abc.error();
  auto analysis = analyze_module(*abc);
  ASSERT_TRUE(analysis) << analysis.error();
  const TranslationContext ctx = build_translation_context(*abc, *analysis);
  const std::vector<ClassLayout> layouts = build_class_layouts(ctx);
  const InferenceContext in{ctx, layouts, std::nullopt};
  // Entry types as small as a caller that checked the size first would make.
  const std::vector<InferredType> entry(1);
  // The cost is 1 for every row, even the longest, so a refusal below can only come from size.
  EXPECT_EQ(inline_cost(analysis->methods[m]), 1u);
  EXPECT_EQ(inline_size_fits(*abc->method_body(m), analysis->methods[m]), c.inlined);
  EXPECT_EQ(can_inline(in, m, 0, entry), c.inlined);
}

// The row at the limit sets registers, stack and scope depth to kMaxInlineFrame together and is
// still inlined, so the limit is inclusive and is not applied to their sum.
INSTANTIATE_TEST_SUITE_P(Cases, InlineLimits,
                         ::testing::Values(Case{"small", 1, 2, 1, 10, true},
                                           Case{"frame_at_limit", kMaxInlineFrame, kMaxInlineFrame, kMaxInlineFrame, 2, true},
                                           Case{"many_registers", 100000, 2, 1, 1, false},
                                           Case{"deep_stack", 1, 100000, 1, 1, false},
                                           Case{"deep_scope", 1, 2, 100000, 1, false},
                                           Case{"long_free_body", 1, 2, 1, 5000, false}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace orv::codegen
