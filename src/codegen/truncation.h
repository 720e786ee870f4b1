#pragma once

// Which arithmetic results are only ever used truncated to 32 bits: the value an Add, Subtract,
// Multiply, Increment or Decrement pushes is popped, in the same block and untouched by Dup or
// Swap, by an instruction that takes ToInt32 or ToUint32 of it (bitwise operators, shifts, the
// int and uint conversions, the wrapping int operations). With int operands such a result may be
// computed in 32-bit integers: the exact sum or difference is below 2^33, so ToInt32 of its
// double is the wrapped sum; a product needs care beyond 2^53 (see emit_arith.cpp).

#include <cstdint>

#include "codegen/analyze.h"
#include "swf/abc_file.h"

namespace orv::codegen {

bool result_truncated(const MethodAnalysis& analysis, const swf::AbcFile& abc, std::uint32_t index);

}  // namespace orv::codegen
