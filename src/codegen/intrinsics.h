#pragma once

// Builtins the translator computes inline: Math's functions and constants on a receiver known to
// be the Math class, and the global conversions int, uint, Number, Boolean and isNaN.

#include <cstdint>
#include <optional>
#include <string_view>

#include "abi/import_table.h"
#include "codegen/context.h"
#include "codegen/types.h"

namespace orv::codegen {

enum class Intrinsic : std::uint8_t {
  abs = 0,
  ceil = 1,
  floor = 2,
  round = 3,  // floor(x + 0.5)
  sqrt = 4,
  max = 5,  // IEEE maximum
  min = 6,  // IEEE minimum
  random = 7,
  unary_call = 8,   // one double through its entry point
  binary_call = 9,  // two doubles through their entry point
  is_nan = 10,
  to_int = 11,
  to_uint = 12,
  to_number = 13,
  to_boolean = 14,
};

struct IntrinsicMatch {
  Intrinsic kind = Intrinsic::abs;
  abi::ImportSlot slot = abi::ImportSlot::rt_unsupported;  // random and the two call kinds
  std::uint32_t args = 0;
};

std::optional<IntrinsicMatch> resolve_intrinsic(const TranslationContext& ctx, TypeKind receiver,
                                                std::uint32_t multiname, std::uint32_t argc);

// The result type of an intrinsic call.
InferredType intrinsic_result_type(Intrinsic kind);

// E, PI, LN2, LN10, LOG2E, LOG10E, SQRT1_2 and SQRT2 as the nearest doubles.
std::optional<double> math_constant(std::string_view name);

}  // namespace orv::codegen
