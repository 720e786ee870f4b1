#pragma once

// The code quality a method body is compiled at. The optimising code generator's time grows with
// a body's length; a body without a loop runs in time bounded by its length. So bodies that run
// once (script and class initialisers) and long bodies without a loop are compiled quickly, and
// every other body is optimised.

#include <cstdint>

#include "codegen/analyze.h"
#include "codegen/backend/builder.h"

namespace orv::codegen {

// Property sites and name lookups from which a body without a loop counts as long.
inline constexpr std::uint32_t kQuickSiteCount = 16;

// A branch or switch case that leads to its own instruction or an earlier one.
bool has_backward_branch(const MethodAnalysis& analysis);

backend::CodeQuality code_quality_of(const MethodAnalysis& analysis, bool runs_once);

}  // namespace orv::codegen
