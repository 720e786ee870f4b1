#pragma once

// The code generator's stock pipeline holds passes for features this builder never emits: garbage
// collection, exception handling, matrix tiles, vector predication, masked and reduction
// intrinsics, instrumentation attributes, debug info, hardening options. Each such pass looks at
// every function and changes nothing here; run for every method, they and the analyses some of
// them ask for cost time and no byte. The worker pipeline is built into a pass manager that
// leaves them out once the whole pipeline is added; the code is the same by construction
// (idle_passes.cpp says why each one cannot act, and when leaving it out cannot change what a
// later pass sees).

#include <memory>

namespace llvm {
class Module;
namespace legacy {
class PassManager;
}
}  // namespace llvm

namespace orv::backend {

// The filter's type has no type information (it derives from LLVM's pass manager), so code built
// with it (and with the sanitizers' type checks) only holds it; these functions, built without,
// run and delete it.
struct PassManagerDelete {
  void operator()(llvm::legacy::PassManager* pm) const;
};
using PassManagerPtr = std::unique_ptr<llvm::legacy::PassManager, PassManagerDelete>;

// `quick`: the pipeline of the quick level (no optimisation), whose IR passes see the IR as the
// builder's passes left it and change none of it.
PassManagerPtr make_idle_pass_filter(bool quick);

// LLVM's own pass manager, under the same deleter.
PassManagerPtr make_pass_manager();

void run_passes(llvm::legacy::PassManager& pm, llvm::Module& module);

// Hands the passes added so far to the pass manager, leaving the idle ones out; once, after the
// whole pipeline is added and before it runs.
void settle_idle_passes(llvm::legacy::PassManager& filter);

// How many passes a pass manager from make_idle_pass_filter left out.
unsigned idle_passes_left_out(const llvm::legacy::PassManager& filter);

}  // namespace orv::backend
