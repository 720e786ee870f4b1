#pragma once
// Loops that get a second, speculative copy. The copy runs while every guard in it holds; a
// guard that fails leaves the copy for the general code at the start of its instruction, which
// then runs the rest of the loop. A copy without calls lets the optimiser keep the guards'
// loads, and the values of the slots they protect, out of the loop.

#include <cstdint>
#include <vector>

#include "codegen/analyze.h"

namespace orv::codegen {

// Longer loops keep the general code only: the copy doubles their code.
inline constexpr std::uint32_t kMaxCopiedInstructions = 400;

struct LoopRange {
  std::uint32_t first = 0;  // the target of a backward branch
  std::uint32_t last = 0;   // the last backward branch to it or into the range; inclusive
  friend bool operator==(const LoopRange&, const LoopRange&) = default;
};

// Outermost loops, ascending and disjoint: each backward branch spans a range, and ranges that
// overlap merge. Kept when not longer than kMaxCopiedInstructions, with a property or call site
// (a guard to speculate on) and without an instruction that always calls the runtime.
std::vector<LoopRange> loop_copy_ranges(const MethodAnalysis& analysis);

}  // namespace orv::codegen
