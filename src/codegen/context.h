#pragma once

// What every worker reads and nobody writes while methods are translated in parallel.

#include "codegen/analyze.h"
#include "swf/abc_file.h"

namespace orv::codegen {

struct TranslationContext {
  const swf::AbcFile& abc;
  const ModuleAnalysis& analysis;
};

}  // namespace orv::codegen
