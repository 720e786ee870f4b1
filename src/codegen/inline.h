#pragma once

// Which statically bound callees are translated into their callers: small straight-line bodies
// (no loops, no handlers, no arguments object) whose every instruction the caller's function can
// take without a call of its own, so one level of inlining never changes what is observable.

#include <cstdint>
#include <span>
#include <vector>

#include "codegen/types.h"

namespace orv::codegen {

inline constexpr std::uint32_t kMaxInlineCost = 40;
// Whatever the cost, a callee longer than this or with a larger frame is called.
inline constexpr std::uint32_t kMaxInlineInstructions = 100;
inline constexpr std::uint32_t kMaxInlineFrame = 64;  // registers, stack and scope entries each

// The body's instructions other than Debug, DebugFile, DebugLine, Dup, GetLocal, Label, Nop and Pop.
std::uint32_t inline_cost(const MethodAnalysis& analysis);

// The size limits, checked before anything is allocated for the callee's frame.
bool inline_size_fits(const swf::AbcMethodBody& body, const MethodAnalysis& analysis);

// Whether a slot of the coercion kind takes a value of the type without a conversion that can fail.
bool store_fits_slot(std::uint8_t kind, TypeKind value);

// The callee's registers on entry: the receiver (an instance, never null, once the guard passed),
// then the parameters as their declared types make them; the rest Any.
std::vector<InferredType> callee_entry_types(const TranslationContext& ctx, std::uint32_t method,
                                             std::uint32_t register_count, InferredType receiver,
                                             std::span<const InferredType> args);

// `callee` is the inference context of the method (its owner set).
bool can_inline(const InferenceContext& callee, std::uint32_t method, std::uint32_t argc,
                std::span<const InferredType> entry_types);

}  // namespace orv::codegen
