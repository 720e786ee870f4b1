/*
 * Chooses a body's code quality from its analysis, with the number of sites and finds standing for
 * its length.
 */
#include "codegen/code_quality.h"

namespace orv::codegen {

bool has_backward_branch(const MethodAnalysis& analysis) {
  for (std::uint32_t i = 0; i < analysis.instructions.size(); ++i) {
    for (const std::uint32_t target : analysis.targets_of(i)) {
      if (target <= analysis.instructions[i].offset()) return true;
    }
  }
  return false;
}

backend::CodeQuality code_quality_of(const MethodAnalysis& analysis, bool runs_once) {
  if (runs_once) return backend::CodeQuality::quick;
  const SiteCounts counts = count_sites(analysis);
  // 10 sites and 6 finds reach the limit of 16. The branch scan comes second, so shorter bodies
  // skip it.
  if (counts.sites + counts.finds >= kQuickSiteCount && !has_backward_branch(analysis)) {
    return backend::CodeQuality::quick;
  }
  return backend::CodeQuality::optimised;
}

}  // namespace orv::codegen
