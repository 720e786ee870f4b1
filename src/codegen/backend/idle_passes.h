#pragma once

// The code generator's stock pipeline holds passes for features this builder never emits: garbage
// collection, exception handling, matrix tiles, vector predication, masked and reduction
// intrinsics, instrumentation attributes, debug info, hardening options. Each such pass looks at
// every function and changes nothing here; run for every method, they and the analyses some of
// them ask for cost time and no byte. The worker pipeline is built into a pass manager that
// leaves them out once the whole pipeline is added; the code is the same by construction (idle_passes.cpp says
// why each one cannot act, and when leaving it out cannot change what a later pass sees).

#include <memory>

namespace llvm::legacy {
class PassManager;
}  // namespace llvm::legacy

namespace orv::backend {

// `quick`: the pipeline of the quick level (no optimisation), whose IR passes see the IR as the
// builder's passes left it and change none of it.
std::unique_ptr<llvm::legacy::PassManager> make_idle_pass_filter(bool quick);

// Hands the passes added so far to the pass manager, leaving the idle ones out; once, after the
// whole pipeline is added and before it runs.
void settle_idle_passes(llvm::legacy::PassManager& filter);

// How many passes a pass manager from make_idle_pass_filter left out.
unsigned idle_passes_left_out(const llvm::legacy::PassManager& filter);

}  // namespace orv::backend
