#pragma once

// Values flow between blocks as i64 words, so a 32-bit integer carried around a loop in its
// boxed form (the value zero-extended, or-ed with a constant high word) is boxed again on every
// iteration and unboxed by every reader. This rewrites each web of i64 phis whose every incoming
// value is such a box of one high word (or a constant with that high word) into i32 phis:
// readers of the low 32 bits take the i32 phi, other readers get the box back at the phi.

#include <llvm/IR/PassManager.h>

namespace llvm {
class Function;
}

namespace orv::backend {

// Whether anything changed.
bool rewrite_int_phis(llvm::Function& fn);

struct IntPhiPass : llvm::PassInfoMixin<IntPhiPass> {
  llvm::PreservedAnalyses run(llvm::Function& fn, llvm::FunctionAnalysisManager&) {
    return rewrite_int_phis(fn) ? llvm::PreservedAnalyses::none() : llvm::PreservedAnalyses::all();
  }
};

}  // namespace orv::backend
