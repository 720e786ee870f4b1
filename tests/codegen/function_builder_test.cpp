/*
 * Checks the 64-bit default that parameter_default gives an optional parameter, one row per
 * constant kind or bad index, against a small constant pool built in memory.
 */
#include "codegen/function_builder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "support/abc_builder.h"
#include "swf/abc_file.h"

namespace orv::codegen {
namespace {

using swf::ConstantKind;

TEST(ParameterDefault, ValueByConstantKind) {
  test::AbcBuilder b;
  const std::uint32_t minus_one = b.int_const(-1), big = b.uint_const(0x80000000u), five = b.uint_const(5);
  // The upper 16 bits match those the table expects on boxed ints, so passing this NaN through
  // unchanged would make it read as the int 1. Its row expects the plain NaN 0x7FF8000000000000
  // instead.
  const std::uint32_t tagged_nan = b.double_const(std::bit_cast<double>(0xFFF9000000000001ull));
  const std::uint32_t one_half = b.double_const(1.5);
  const std::uint32_t text = b.string("s");
  b.ns(0x16, "");
  auto abc = swf::parse_abc(b.bytes());
  ASSERT_TRUE(abc.has_value()) << abc.error();

  struct Case {
    ConstantKind kind;
    std::uint32_t index;
    // The first member is true only in the string row, where the second holds the string's pool
    // index rather than the bits of a value.
    ParameterDefault expected;
  };
  // An unsigned constant is boxed as an int only while it fits a signed one: 5 does, 0x80000000
  // becomes the double 2147483648.0.
  const std::vector<Case> cases = {
      {ConstantKind::Int, minus_one, {false, 0xFFF90000FFFFFFFFull}},
      {ConstantKind::UInt, five, {false, 0xFFF9000000000005ull}},
      {ConstantKind::UInt, big, {false, std::bit_cast<std::uint64_t>(2147483648.0)}},
      {ConstantKind::Double, one_half, {false, std::bit_cast<std::uint64_t>(1.5)}},
      {ConstantKind::Double, tagged_nan, {false, 0x7FF8000000000000ull}},
      {ConstantKind::Utf8, text, {true, text}},
      {ConstantKind::True, 0x0B, {false, 0xFFFA000000000001ull}},
      {ConstantKind::False, 0x0A, {false, 0xFFFA000000000000ull}},
      {ConstantKind::Null, 0x0C, {false, 0xFFFC000000000000ull}},
      {ConstantKind::Undefined, 0, {false, 0xFFFB000000000000ull}},
      {ConstantKind::PackageNamespace, 1, {false, 0xFFFC000000000000ull}},
      // Indices outside their pool.
      {ConstantKind::Int, 99, {false, 0xFFFB000000000000ull}},
      {ConstantKind::Double, 0, {false, 0xFFFB000000000000ull}},
      {ConstantKind::Utf8, 999, {false, 0xFFFB000000000000ull}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parameter_default(*abc, {c.index, c.kind}), c.expected)
        << "kind " << int(c.kind) << " index " << c.index;
  }
}

}  // namespace
}  // namespace orv::codegen
