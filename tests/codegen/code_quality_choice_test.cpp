/*
 * Checks how code_quality_of picks between quick and optimised code for a method body. body_code
 * writes bytecode with a chosen number of property reads and a chosen jump shape; the test passes
 * each body through analyze_method, then checks the backward-branch finding and the chosen quality
 * separately. A body that runs once is expected to be quick whatever its shape; otherwise a way
 * back keeps it optimised, and without one the number of sites decides.
 */
#include "codegen/code_quality.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/abc_builder.h"
#include "swf/abc_file.h"

namespace orv::codegen {
namespace {

using backend::CodeQuality;
using test::CodeWriter;
namespace op = test::op;

const std::vector<swf::AbcMultiname> kNames = {
    swf::AbcMultiname{.kind = swf::MultinameKind::QName, .ns = 0, .name = 0, .ns_set = 0, .base = 0, .params = {}}};

enum class Shape { straight, loop, switch_back };

// `sites` property reads of `this`, then a return; a loop jumps back to the first read, a
// switch lists the first read as one of its cases.
std::vector<std::uint8_t> body_code(std::uint32_t sites, Shape shape) {
  CodeWriter c;
  const std::size_t head = c.size();
  c.op(op::label);
  for (std::uint32_t s = 0; s < sites; ++s) c.op(op::getlocal0).op(op::getproperty, {1}).op(op::pop);
  switch (shape) {
    case Shape::straight: break;
    case Shape::loop:
      c.op(op::pushbyte).u8(0);
      // A branch offset counts from the end of the 4-byte iftrue, hence the 4. With 40 sites the
      // size here is 1 + 160 + 2 = 163, so -167 lands on the label at byte 0.
      c.branch(op::iftrue, -static_cast<std::int32_t>(c.size() + 4 - head));
      break;
    case Shape::switch_back: {
      c.op(op::pushbyte).u8(0);
      // A lookupswitch counts its offsets from its own first byte, not from its end, so -at alone
      // leads back to byte 0.
      const auto at = static_cast<std::int32_t>(c.size());
      // Default: the return just after the 8-byte switch; case 0: the first read.
      c.lookup_switch(8, {-at});
      break;
    }
  }
  c.op(op::returnvoid);
  return c.bytes();
}

struct Case {
  const char* what;
  std::uint32_t sites;
  Shape shape;
  bool runs_once;
  CodeQuality expected;
};

TEST(CodeQualityOf, LongBodiesWithoutALoopAndRunOnceBodiesAreQuick) {
  const std::vector<Case> cases = {
      {"short", 3, Shape::straight, false, CodeQuality::optimised},
      {"one site short of long", kQuickSiteCount - 1, Shape::straight, false, CodeQuality::optimised},
      {"long", kQuickSiteCount, Shape::straight, false, CodeQuality::quick},
      {"long loop", 40, Shape::loop, false, CodeQuality::optimised},
      {"long, a switch case back", 40, Shape::switch_back, false, CodeQuality::optimised},
      {"short initialiser", 1, Shape::straight, true, CodeQuality::quick},
      {"initialiser with a loop", 40, Shape::loop, true, CodeQuality::quick},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> code = body_code(c.sites, c.shape);
    swf::AbcMethodBody body;
    body.code = code;
    auto analysis = analyze_method(0, body, kNames);
    ASSERT_TRUE(analysis.has_value()) << c.what << ": " << analysis.error();
    EXPECT_EQ(has_backward_branch(*analysis), c.shape != Shape::straight) << c.what;
    EXPECT_EQ(code_quality_of(*analysis, c.runs_once), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace orv::codegen
