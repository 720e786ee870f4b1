#pragma once

// Values flow between blocks as i64 bits, so a Number carried around a loop leaves its
// floating-point register and comes back on every iteration. This rewrites each web of i64 phis
// whose every incoming value is the bits of a double (a bitcast from f64 or a constant), and that
// is read as a double somewhere, into f64 phis; integer readers get the bits back at the phi.

#include <llvm/IR/PassManager.h>

namespace llvm {
class Function;
}

namespace orv::backend {

// Whether anything changed.
bool rewrite_float_phis(llvm::Function& fn);

struct FloatPhiPass : llvm::PassInfoMixin<FloatPhiPass> {
  llvm::PreservedAnalyses run(llvm::Function& fn, llvm::FunctionAnalysisManager&) {
    return rewrite_float_phis(fn) ? llvm::PreservedAnalyses::none() : llvm::PreservedAnalyses::all();
  }
};

}  // namespace orv::backend
