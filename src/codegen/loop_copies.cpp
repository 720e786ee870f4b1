/*
 * Picks the loops worth copying in three passes: collect a span for each backward branch of a
 * reachable instruction, merge overlapping spans, then filter the merged ranges by size and
 * content. It only reads the analysis and emits nothing. The filter runs after merging, so an
 * outer loop that is too long or always calls also rules out the short loops inside it.
 */
#include "codegen/loop_copies.h"

#include <algorithm>

namespace orv::codegen {
namespace {

using K = swf::InstructionKind;

bool is_guarded_site(K k) {
  switch (k) {
    case K::GetProperty: case K::SetProperty: case K::InitProperty: case K::GetLex: case K::CallProperty:
    case K::CallPropVoid: case K::CallPropLex:
      return true;
    default: return false;
  }
}

// Instructions the translator always emits as runtime calls: a copy holding one would not
// leave out the calls it exists to leave out.
bool always_calls(K k) {
  switch (k) {
    case K::Throw: case K::GetSuper: case K::SetSuper: case K::Dxns: case K::DxnsLate: case K::PushWith:
    case K::NextName: case K::HasNext: case K::NextValue: case K::HasNext2: case K::NewFunction: case K::Call:
    case K::Construct: case K::CallMethod: case K::CallStatic: case K::CallSuper: case K::CallSuperVoid:
    case K::ConstructSuper: case K::ConstructProp: case K::NewObject: case K::NewArray: case K::NewActivation:
    case K::NewClass: case K::GetDescendants: case K::NewCatch: case K::DeleteProperty: case K::PushString:
    case K::EscXElem: case K::EscXAttr: case K::CheckFilter:
      return true;
    default: return false;
  }
}

}  // namespace

std::vector<LoopRange> loop_copy_ranges(const MethodAnalysis& analysis) {
  std::vector<LoopRange> spans;
  for (std::uint32_t i = 0; i < analysis.instructions.size(); ++i) {
    if (!analysis.states[i].visited) continue;
    for (const std::uint32_t target : analysis.targets_of(i)) {
      const std::uint32_t t = analysis.index_of_offset(target);
      // Equality counts as backward: an instruction that branches to itself gives a range of one.
      if (t <= i) spans.push_back({t, i});
    }
  }
  std::sort(spans.begin(), spans.end(), [](const LoopRange& a, const LoopRange& b) { return a.first < b.first; });
  std::vector<LoopRange> merged;
  for (const LoopRange& s : spans) {
    // With spans sorted by start, only the latest merged range can overlap the next one. Spans 2-9
    // and 5-12 become 2-12, and 13-20 then starts a new range; for 5-9 inside 2-20 the max keeps
    // 20.
    if (!merged.empty() && s.first <= merged.back().last) {
      merged.back().last = std::max(merged.back().last, s.last);
    } else {
      merged.push_back(s);
    }
  }
  std::vector<LoopRange> kept;
  for (const LoopRange& r : merged) {
    // Both ends count, and so do unreachable instructions: 10 to 409 is 400 and passes, 10 to 410
    // does not.
    if (r.last - r.first + 1 > kMaxCopiedInstructions) continue;
    bool site = false;
    bool calls = false;
    for (std::uint32_t i = r.first; i <= r.last; ++i) {
      // Unreachable instructions neither supply a site nor disqualify the loop.
      if (!analysis.states[i].visited) continue;
      site = site || is_guarded_site(analysis.instructions[i].insn.kind);
      calls = calls || always_calls(analysis.instructions[i].insn.kind);
    }
    if (site && !calls) kept.push_back(r);
  }
  return kept;
}

}  // namespace orv::codegen
