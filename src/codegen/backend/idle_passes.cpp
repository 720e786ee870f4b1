#include "codegen/backend/idle_passes.h"

#include <array>
#include <memory>
#include <vector>

#include <llvm/ADT/StringRef.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/Pass.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>

namespace orv::backend {
namespace {

// Holds the passes as they are added and hands them on once the whole pipeline is known.
class IdlePassFilter final : public llvm::legacy::PassManager {
 public:
  explicit IdlePassFilter(bool quick) : quick_(quick) {}
  ~IdlePassFilter() override {
    for (llvm::Pass* pass : pending_) delete pass;
  }

  void add(llvm::Pass* pass) override { pending_.push_back(pass); }
  void settle();

  unsigned left_out() const { return left_out_; }

 private:
  bool quick_;
  std::vector<llvm::Pass*> pending_;
  unsigned left_out_ = 0;
};

// Where leaving a pass out is sound:
//  - ahead: it runs before every pass of either level that can change the IR, so any analysis
//    it would throw away is computed again from the same IR;
//  - quick_ir: only among the quick level's IR passes (those ahead of instruction selection),
//    none of which changes the builder's IR (none of the constructs they lower is ever emitted),
//    so the same holds there; at the optimising level the pass stays;
//  - checked: among the quick level's IR passes as for quick_ir; anywhere else only when
//    leaving it out changes no analysis a later pass sees: the pass keeps every analysis and
//    needs only whole-module ones, or no pass after it needs any analysis of the function
//    beyond the remark emitter (which gives no remarks here). Both are read from the passes'
//    own declarations when the pipeline is settled.
enum class Where : unsigned char { ahead, quick_ir, checked };

struct IdlePass {
  const char* name;
  Where where;
};

// Why each cannot act on this builder's code:
constexpr std::array kIdlePasses = {
    // Integers are at most 64 bits wide and no pass widens them; these act beyond 128 bits.
    IdlePass{"Expand large div/rem", Where::ahead},
    IdlePass{"Expand large fp convert", Where::ahead},
    // No atomic instruction is ever emitted or made.
    IdlePass{"Expand Atomic instructions", Where::ahead},
    // Matrix tile types and registers exist only with the AMX features, which the target lacks.
    IdlePass{"Lower AMX intrinsics", Where::ahead},
    IdlePass{"Lower AMX type for load/store", Where::ahead},
    IdlePass{"Fast Tile Register Preconfigure", Where::checked},
    IdlePass{"Fast Tile Register Configure", Where::checked},
    IdlePass{"Tile Register Pre-configure", Where::checked},
    IdlePass{"Tile Register Configure", Where::checked},
    IdlePass{"X86 Lower Tile Copy", Where::checked},
    // No function names a garbage collector.
    IdlePass{"Lower Garbage Collection Instructions", Where::checked},
    IdlePass{"Shadow Stack GC Lowering", Where::checked},
    IdlePass{"Analyze Machine Code For Garbage Collection", Where::checked},
    // is.constant and objectsize are never emitted, and no pass here makes them.
    IdlePass{"Lower constant intrinsics", Where::checked},
    // Vector predication, masked memory and reduction intrinsics come from vectorisers, which
    // are not run; indirectbr is never emitted.
    IdlePass{"Expand vector predication intrinsics", Where::checked},
    IdlePass{"Scalarize Masked Memory Intrinsics", Where::checked},
    IdlePass{"Expand reduction intrinsics", Where::checked},
    // The quick level's last IR pass simplifies the control flow graph, which ends only once no
    // block is left unreachable.
    IdlePass{"Remove unreachable blocks from the CFG", Where::quick_ir},
    IdlePass{"Expand indirectbr instructions", Where::checked},
    // Every function is nounwind, has no personality and no invoke; no funclets, no unwind
    // tables, no debug info (so no call frame information or debug values either).
    IdlePass{"Exception handling preparation", Where::checked},
    IdlePass{"Contiguously Lay Out Funclets", Where::checked},
    IdlePass{"Check CFA info and insert CFI instructions if needed", Where::checked},
    IdlePass{"Remove Redundant DEBUG_VALUE analysis", Where::checked},
    IdlePass{"Live DEBUG_VALUE analysis", Where::checked},
    // Attributes and module flags never set: safestack, speculative load hardening, KCFI,
    // fentry, XRay, patchable entries, branch tracking, return thunks, strictfp, sanitizer
    // metadata, pseudo probes; no statepoints, patchpoints or stack maps; no thread locals.
    IdlePass{"Safe Stack instrumentation pass", Where::checked},
    IdlePass{"X86 speculative load hardening", Where::checked},
    IdlePass{"Insert KCFI indirect call checks", Where::checked},
    IdlePass{"Insert fentry calls", Where::checked},
    IdlePass{"Insert XRay ops", Where::checked},
    IdlePass{"Implement the 'patchable-function' attribute", Where::checked},
    IdlePass{"X86 Indirect Branch Tracking", Where::checked},
    IdlePass{"X86 Return Thunks", Where::checked},
    IdlePass{"X86 insert wait instruction", Where::checked},
    IdlePass{"Machine Sanitizer Binary Metadata", Where::checked},
    IdlePass{"Pseudo Probe Inserter", Where::checked},
    IdlePass{"Fixup Statepoint Caller Saved", Where::checked},
    IdlePass{"StackMap Liveness Analysis", Where::checked},
    IdlePass{"Local Dynamic TLS Access Clean-up", Where::checked},
    IdlePass{"TLS Variable Hoist", Where::checked},
    // Target features never enabled: retpolines, load value injection hardening, AVX and
    // AVX-512, Atom padding; options never given: side effect suppression, memory operand
    // discriminators, cache prefetches, a vector library, stack frame remarks.
    IdlePass{"X86 Indirect Thunks", Where::checked},
    IdlePass{"X86 Load Value Injection (LVI) Ret-Hardening", Where::checked},
    IdlePass{"X86 Load Value Injection (LVI) Load Hardening", Where::checked},
    IdlePass{"X86 vzeroupper inserter", Where::checked},
    IdlePass{"Compressing EVEX instrs to VEX encoding when possible", Where::checked},
    IdlePass{"X86 Domain Reassignment Pass", Where::checked},
    IdlePass{"X86 Atom pad short functions", Where::checked},
    IdlePass{"X86 Speculative Execution Side Effect Suppression", Where::checked},
    IdlePass{"X86 Discriminate Memory Operands", Where::checked},
    IdlePass{"X86 Insert Cache Prefetches", Where::checked},
    IdlePass{"Replace intrinsics with calls to vector library", Where::checked},
    IdlePass{"Stack Frame Layout Analysis", Where::checked},
    // 64-bit position-independent code addresses through RIP, never a global base register.
    IdlePass{"X86 PIC Global Base Reg Initialization", Where::checked},
};

// Passes the pipeline starts with that change nothing of the builder's IR: the pass
// configuration, machine module information, the target's cost model (all analyses) and the
// lowering of intrinsics the builder never emits (relative loads, reference counting ones).
constexpr std::array<llvm::StringLiteral, 4> kQuietStart = {"Target Pass Configuration", "Machine Module Information",
                                                            "Target Transform Information",
                                                            "Pre-ISel Intrinsic Lowering"};

// The instruction selector: the passes ahead of it work on IR, those after it on machine code.
constexpr llvm::StringLiteral kSelectorName = "X86 DAG->DAG Instruction Selection";

// Analyses of the whole module, made once per pipeline run and never from a function's code.
constexpr std::array<llvm::StringLiteral, 8> kModuleAnalyses = {
    "Machine Module Information", "Target Pass Configuration", "Target Library Information",
    "Target Transform Information", "Assumption Cache Tracker", "Create Garbage Collector Module Metadata",
    "Profile summary info", "Machine Branch Probability Analysis"};
// The optimisation remark emitter and the block frequencies it computes only when asked for
// remarks with hotness, which nothing here asks for.
constexpr std::array<llvm::StringLiteral, 2> kRemarkAnalyses = {"Machine Optimization Remark Emitter",
                                                                 "Lazy Machine Block Frequency Analysis"};

template <std::size_t N>
bool named_one_of(llvm::AnalysisID id, const std::array<llvm::StringLiteral, N>& names) {
  const llvm::PassInfo* info = llvm::PassRegistry::getPassRegistry()->getPassInfo(id);
  if (info == nullptr) return false;
  for (const llvm::StringLiteral name : names) {
    if (info->getPassName() == name) return true;
  }
  return false;
}

bool module_analysis(const llvm::AnalysisUsage::VectorType& ids) {
  for (const llvm::AnalysisID id : ids) {
    if (!named_one_of(id, kModuleAnalyses)) return false;
  }
  return true;
}

bool module_or_remark_analysis(const llvm::AnalysisUsage::VectorType& ids) {
  for (const llvm::AnalysisID id : ids) {
    if (!named_one_of(id, kModuleAnalyses) && !named_one_of(id, kRemarkAnalyses)) return false;
  }
  return true;
}

bool keeps_every_analysis(const llvm::Pass& pass) {
  llvm::AnalysisUsage usage;
  pass.getAnalysisUsage(usage);
  return usage.getPreservesAll() && module_analysis(usage.getRequiredSet()) &&
         module_analysis(usage.getRequiredTransitiveSet());
}

bool needs_function_analysis(const llvm::Pass& pass) {
  llvm::AnalysisUsage usage;
  pass.getAnalysisUsage(usage);
  return !module_or_remark_analysis(usage.getRequiredSet()) ||
         !module_or_remark_analysis(usage.getRequiredTransitiveSet());
}

void IdlePassFilter::settle() {
  std::vector<llvm::Pass*> passes = std::move(pending_);
  pending_.clear();
  std::size_t selector = passes.size();
  for (std::size_t i = 0; i < passes.size() && selector == passes.size(); ++i) {
    if (passes[i]->getPassName() == kSelectorName) selector = i;
  }
  // needed_after[i]: some pass from i on needs an analysis of the function.
  std::vector<bool> needed_after(passes.size() + 1, false);
  for (std::size_t i = passes.size(); i-- > 0;) needed_after[i] = needed_after[i + 1] || needs_function_analysis(*passes[i]);
  bool quiet_so_far = true;  // no pass so far can change the IR
  for (std::size_t i = 0; i < passes.size(); ++i) {
    llvm::Pass* pass = passes[i];
    const llvm::StringRef name = pass->getPassName();
    const bool ir_stage = i < selector;
    bool drop = false;
    bool quiet = false;
    for (const llvm::StringLiteral start : kQuietStart) quiet = quiet || name == start;
    for (const IdlePass& idle : kIdlePasses) {
      if (name != idle.name) continue;
      switch (idle.where) {
        case Where::ahead:
          drop = ir_stage && quiet_so_far;
          quiet = true;
          break;
        case Where::quick_ir: drop = quick_ && ir_stage; break;
        case Where::checked:
          drop = (quick_ && ir_stage) || keeps_every_analysis(*pass) || !needed_after[i + 1];
          break;
      }
      break;
    }
    quiet_so_far = quiet_so_far && quiet;
    if (drop) {
      ++left_out_;
      delete pass;
    } else {
      llvm::legacy::PassManager::add(pass);
    }
  }
}

}  // namespace

void PassManagerDelete::operator()(llvm::legacy::PassManager* pm) const { delete pm; }

PassManagerPtr make_idle_pass_filter(bool quick) { return PassManagerPtr(new IdlePassFilter(quick)); }

PassManagerPtr make_pass_manager() { return PassManagerPtr(new llvm::legacy::PassManager()); }

void run_passes(llvm::legacy::PassManager& pm, llvm::Module& module) { pm.run(module); }

// (This file is built without type information, as LLVM is, so the casts need none.)
void settle_idle_passes(llvm::legacy::PassManager& filter) { static_cast<IdlePassFilter&>(filter).settle(); }

unsigned idle_passes_left_out(const llvm::legacy::PassManager& filter) {
  return static_cast<const IdlePassFilter&>(filter).left_out();
}

}  // namespace orv::backend
