/*
 * Matches a call against a fixed table by receiver type, public name and exact argument count, and
 * yields the operation to emit, with its runtime entry point where it has one. Result types come
 * from a separate switch over the operation, so a new operation has to be considered in both
 * places. Constants are looked up by name alone; the caller has to know that the receiver is Math.
 */
#include "codegen/intrinsics.h"

#include <array>
#include <numbers>
#include <utility>

#include "codegen/resolve.h"

namespace orv::codegen {
namespace {

using S = abi::ImportSlot;
using I = Intrinsic;

struct Row {
  TypeKind receiver;
  std::string_view name;
  std::uint32_t args;
  Intrinsic kind;
  S slot = S::rt_unsupported;
};

// No pair of receiver and name appears twice, so the order of the rows decides nothing. The count
// must match exactly: max with three arguments finds no row, and neither does int with none.
constexpr std::array kRows{
    Row{TypeKind::MathClass, "abs", 1, I::abs},
    Row{TypeKind::MathClass, "ceil", 1, I::ceil},
    Row{TypeKind::MathClass, "floor", 1, I::floor},
    Row{TypeKind::MathClass, "round", 1, I::round},
    Row{TypeKind::MathClass, "sqrt", 1, I::sqrt},
    Row{TypeKind::MathClass, "max", 2, I::max},
    Row{TypeKind::MathClass, "min", 2, I::min},
    Row{TypeKind::MathClass, "random", 0, I::random, S::rt_random},
    Row{TypeKind::MathClass, "sin", 1, I::unary_call, S::rt_sin},
    Row{TypeKind::MathClass, "cos", 1, I::unary_call, S::rt_cos},
    Row{TypeKind::MathClass, "tan", 1, I::unary_call, S::rt_tan},
    Row{TypeKind::MathClass, "asin", 1, I::unary_call, S::rt_asin},
    Row{TypeKind::MathClass, "acos", 1, I::unary_call, S::rt_acos},
    Row{TypeKind::MathClass, "atan", 1, I::unary_call, S::rt_atan},
    Row{TypeKind::MathClass, "exp", 1, I::unary_call, S::rt_exp},
    Row{TypeKind::MathClass, "log", 1, I::unary_call, S::rt_log},
    Row{TypeKind::MathClass, "atan2", 2, I::binary_call, S::rt_atan2},
    Row{TypeKind::MathClass, "pow", 2, I::binary_call, S::rt_pow},
    Row{TypeKind::Global, "isNaN", 1, I::is_nan},
    Row{TypeKind::Global, "int", 1, I::to_int},
    Row{TypeKind::Global, "uint", 1, I::to_uint},
    Row{TypeKind::Global, "Number", 1, I::to_number},
    Row{TypeKind::Global, "Boolean", 1, I::to_boolean},
};

// The standard library has no constant for the square root of one half, hence the literal.
constexpr std::array<std::pair<std::string_view, double>, 8> kMathConstants{{
    {"E", std::numbers::e},
    {"PI", std::numbers::pi},
    {"LN2", std::numbers::ln2},
    {"LN10", std::numbers::ln10},
    {"LOG2E", std::numbers::log2e},
    {"LOG10E", std::numbers::log10e},
    {"SQRT1_2", 0.70710678118654752440},
    {"SQRT2", std::numbers::sqrt2},
}};

}  // namespace

std::optional<IntrinsicMatch> resolve_intrinsic(const TranslationContext& ctx, TypeKind receiver,
                                                std::uint32_t multiname, std::uint32_t argc) {
  // The table has rows for these two receivers only; others leave before the name is looked up.
  if (receiver != TypeKind::MathClass && receiver != TypeKind::Global) return std::nullopt;
  const std::optional<std::string_view> text = public_name_text(ctx, multiname);
  if (!text) return std::nullopt;
  for (const Row& r : kRows) {
    if (r.receiver == receiver && r.name == *text && r.args == argc) return IntrinsicMatch{r.kind, r.slot, r.args};
  }
  return std::nullopt;
}

// A uint reaches 4294967295, beyond the signed 32-bit maximum of 2147483647, so to_uint is not
// typed Int. Kinds without a case, such as the Math operations and to_number, become Number.
InferredType intrinsic_result_type(Intrinsic kind) {
  switch (kind) {
    case I::is_nan: case I::to_boolean: return {TypeKind::Boolean};
    case I::to_int: return {TypeKind::Int};
    case I::to_uint: return {TypeKind::Numeric};
    default: return {TypeKind::Number};
  }
}

std::optional<double> math_constant(std::string_view name) {
  for (const auto& [text, value] : kMathConstants) {
    if (text == name) return value;
  }
  return std::nullopt;
}

}  // namespace orv::codegen
