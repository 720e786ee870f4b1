// The function builder over LLVM 16. Variables are entry-block allocas promoted by mem2reg;
// external names are materialised by one-instruction inline asm (movabsq $__orv_<kind>_<index>),
// so each becomes exactly one 8-byte absolute relocation with addend 0 while everything LLVM
// makes for itself stays PC-relative (small code model, PIC) and is linked into the method.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_set>
#include <vector>

#include <llvm/ADT/SmallVector.h>
#include <llvm/Analysis/CGSCCPassManager.h>
#include <llvm/Analysis/LoopAnalysisManager.h>
#include <llvm/Analysis/LoopInfo.h>
#include <llvm/IR/BasicBlock.h>
#include <llvm/IR/CFG.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/InlineAsm.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicsX86.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/MDBuilder.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/PassManager.h>
#include <llvm/IR/Verifier.h>
#include <llvm/MC/TargetRegistry.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Support/ErrorHandling.h>
#include <llvm/Support/TargetSelect.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Target/TargetMachine.h>
#include <llvm/Target/TargetOptions.h>
#include <llvm/Transforms/InstCombine/InstCombine.h>
#include <llvm/Transforms/Scalar/EarlyCSE.h>
#include <llvm/Transforms/Scalar/GVN.h>
#include <llvm/Transforms/Scalar/JumpThreading.h>
#include <llvm/Transforms/Scalar/LICM.h>
#include <llvm/Transforms/Scalar/LoopPassManager.h>
#include <llvm/Transforms/Scalar/LoopRotation.h>
#include <llvm/Transforms/Scalar/SimpleLoopUnswitch.h>
#include <llvm/Transforms/Scalar/SimplifyCFG.h>
#include <llvm/Transforms/Utils/Local.h>
#include <llvm/Transforms/Utils/Mem2Reg.h>

#include "codegen/backend/builder.h"
#include "codegen/backend/extern_loads.h"
#include "codegen/backend/float_phis.h"
#include "codegen/backend/idle_passes.h"
#include "codegen/backend/int_phis.h"
#include "codegen/backend/object_image.h"

namespace orv::backend {
namespace {

constexpr const char* kTriple = "x86_64-unknown-linux-gnu";
constexpr const char* kCpu = "x86-64";
// The worker pipelines leave out passes for features this list lacks (AVX, AVX-512, AMX,
// retpolines and the other hardening features: idle_passes.cpp); adding one means going
// through that list again.
constexpr const char* kFeatures = "+sse3,+ssse3,+sse4.1,+sse4.2,+popcnt";
constexpr std::uint32_t kMaxSlotBytes = 1u << 24;  // all frame slots of one function
constexpr std::size_t kMaxCallArgs = 64;
constexpr std::uint32_t kColdWeight = 1;
constexpr std::uint32_t kHotWeight = 2000;

// The method being compiled on this thread, for the fatal-error line.
thread_local std::int64_t t_current_method = -1;

// LLVM reports errors it cannot recover from here and expects no return. _Exit ends the process
// without running destructors or exit handlers, which is why the line is flushed by hand first.
void on_fatal_error(void*, const char* reason, bool) {
  if (t_current_method >= 0) {
    std::fprintf(stderr, "error: method %lld: codegen error: %s\n", static_cast<long long>(t_current_method), reason);
  } else {
    std::fprintf(stderr, "error: codegen error: %s\n", reason);
  }
  std::fflush(stderr);
  std::_Exit(1);
}

// Target registration and the error handler belong to the whole process, while builders may be
// created on several threads; call_once lets one thread do the work and makes the others wait for
// it.
void initialize_llvm_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    LLVMInitializeX86TargetInfo();
    LLVMInitializeX86Target();
    LLVMInitializeX86TargetMC();
    LLVMInitializeX86AsmPrinter();
    LLVMInitializeX86AsmParser();  // the inline asm of external names needs it
    llvm::install_fatal_error_handler(on_fatal_error, nullptr);
  });
}

// Joins a multi-line verifier text with "; ". Trailing newlines and spaces go first, so that the
// result does not end in a separator.
std::string one_line(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at)) {
    text.replace(at, 1, "; ");
  }
  return text;
}

// Builds one function at a time and compiles it to a MachineCode. The order is begin_function,
// then blocks and instructions through small numeric handles, then finish_function, which runs the
// passes, emits an ELF object in memory and links it. Errors while building are kept in error_ and
// silence later emission, so callers see them when the function is finished. The context, types,
// pass managers and reused code generator pipelines outlive a function; the module and the handles
// belong to one function.
class LlvmBuilder final : public FunctionBuilder {
 public:
  LlvmBuilder(const Settings& settings, std::unique_ptr<llvm::TargetMachine> tm,
              std::unique_ptr<llvm::TargetMachine> quick_tm)
      : settings_(settings), tm_(std::move(tm)), quick_tm_(std::move(quick_tm)), pb_(tm_.get()), b_(ctx_) {
    // Names of values inside a function never reach the code; the passes would otherwise keep
    // each function's symbol table of them up to date.
    ctx_.setDiscardValueNames(true);
    pb_.registerModuleAnalyses(mam_);
    pb_.registerCGSCCAnalyses(cgam_);
    pb_.registerFunctionAnalyses(fam_);
    pb_.registerLoopAnalyses(lam_);
    pb_.crossRegisterProxies(lam_, fam_, cgam_, mam_);
    fpm_.addPass(llvm::PromotePass());
    fpm_.addPass(llvm::InstCombinePass());
    // Memory-aware CSE and GVN drop the loads the alias tags show unchanged; jump threading then
    // merges the repeated object and class tests they leave behind.
    fpm_.addPass(llvm::EarlyCSEPass(/*UseMemorySSA=*/true));
    fpm_.addPass(llvm::GVNPass());
    fpm_.addPass(llvm::JumpThreadingPass());
    // Loops: guards whose loads do not change in the loop move out of it (the loop is copied
    // for the outcome), then the slots they protect live in registers. Promotion needs each
    // slot read and written as one type, which InstCombine settles after the copying.
    {
      llvm::LoopPassManager lpm;
      // Rotation moves the loop test to the bottom, so that the body is known to run once the loop
      // is entered. LICM relies on this to hoist loads that it cannot prove harmless to run
      // otherwise.
      lpm.addPass(llvm::LoopRotatePass());
      lpm.addPass(llvm::LICMPass(llvm::LICMOptions()));
      lpm.addPass(llvm::SimpleLoopUnswitchPass(/*NonTrivial=*/true));
      loop_fpm_.addPass(llvm::createFunctionToLoopPassAdaptor(std::move(lpm), /*UseMemorySSA=*/true));
      loop_fpm_.addPass(llvm::InstCombinePass());
      loop_fpm_.addPass(
          llvm::createFunctionToLoopPassAdaptor(llvm::LICMPass(llvm::LICMOptions()), /*UseMemorySSA=*/true));
    }
    tail_fpm_.addPass(FloatPhiPass());
    tail_fpm_.addPass(IntPhiPass());
    tail_fpm_.addPass(llvm::SimplifyCFGPass());
    // Quick code keeps the passes that shrink what the code generator sees. One sweep of the
    // combiner: a second one, to confirm a fixed point, costs about as much as the first and
    // almost never finds anything in this code.
    quick_fpm_.addPass(llvm::PromotePass());
    if (settings_.reuse_codegen_pipeline) {
      quick_fpm_.addPass(llvm::InstCombinePass(1));
    } else {
      quick_fpm_.addPass(llvm::InstCombinePass());
    }
    quick_fpm_.addPass(llvm::EarlyCSEPass());
    quick_fpm_.addPass(llvm::SimplifyCFGPass());

    i1_ = llvm::Type::getInt1Ty(ctx_);
    i8_ = llvm::Type::getInt8Ty(ctx_);
    i16_ = llvm::Type::getInt16Ty(ctx_);
    i32_ = llvm::Type::getInt32Ty(ctx_);
    i64_ = llvm::Type::getInt64Ty(ctx_);
    f64_ = llvm::Type::getDoubleTy(ctx_);
    ptr_ = llvm::PointerType::get(ctx_, 0);
    movabs_ = llvm::InlineAsm::get(llvm::FunctionType::get(i64_, {ptr_}, false), kExternLoadAsm, "=r,i",
                                   /*hasSideEffects=*/false);
    // The same load with a pointer result: the dereferenceable attribute that table_address adds
    // is allowed on pointers only.
    movabs_ptr_ = llvm::InlineAsm::get(llvm::FunctionType::get(ptr_, {ptr_}, false), kExternLoadAsm, "=r,i",
                                       /*hasSideEffects=*/false);
    llvm::MDBuilder md(ctx_);
    cold_if_true_ = md.createBranchWeights(kColdWeight, kHotWeight);
    cold_if_false_ = md.createBranchWeights(kHotWeight, kColdWeight);
    llvm::MDNode* root = md.createTBAARoot("orv memory");
    const char* const names[] = {"runtime tables", "object header", "slot storage"};
    // The tags are siblings under one root, which is what makes LLVM treat them as not
    // overlapping. They fill entries 1 to 3; entry 0 stays null for accesses without a tag.
    for (std::size_t i = 0; i < std::size(names); ++i) {
      llvm::MDNode* type = md.createTBAAScalarTypeNode(names[i], root);
      memory_tags_[i + 1] = md.createTBAAStructTagNode(type, type, 0);
    }
  }

  ~LlvmBuilder() override { drop_function(); }

  // Read in compile(), so it may be set at any time before finish_function, and it stays in force
  // for later functions until changed.
  void set_code_quality(CodeQuality quality) override { quality_ = quality; }

  // Starts a new function, dropping one left unfinished. The handle tables are reset, so handles
  // from the previous function must not be used again: they would be out of range or name
  // something else.
  void begin_function(std::uint32_t method_index) override {
    drop_function();
    method_ = method_index;
    t_current_method = method_index;
    name_ = "method_" + std::to_string(method_index);
    module_ = std::make_unique<llvm::Module>(name_, ctx_);
    module_->setTargetTriple(kTriple);
    module_->setDataLayout(tm_->createDataLayout());
    fn_ = llvm::Function::Create(fn_type(4), llvm::GlobalValue::ExternalLinkage, name_, module_.get());
    fn_->setCallingConv(llvm::CallingConv::C);
    fn_->addFnAttr("frame-pointer", "all");
    // Large frames touch their pages one by one as they are allocated, so running out of stack
    // hits the guard page instead of skipping over it.
    fn_->addFnAttr("probe-stack", "inline-asm");
    fn_->addFnAttr(llvm::Attribute::NoUnwind);
    // The first block is the function's entry for LLVM, and mem2reg looks for its allocas there.
    // This one has no handle and is joined to entry_ in compile().
    alloca_block_ = llvm::BasicBlock::Create(ctx_, "", fn_);
    // Index 0 holds a dummy in both tables, so that id 0 can stand for no value or no block.
    vals_.assign(1, nullptr);
    blocks_.assign(1, BlockInfo{});
    vars_.clear();
    slots_.clear();
    slot_bytes_ = 0;
    error_.clear();
    current_ = nullptr;
    cold_exit_ = {};
    entry_ = create_block();
    select_block(entry_);
  }

  // The function is dropped on failure too, which leaves the builder ready for the next
  // begin_function. It happens after compile() so that a fatal error during the passes can still
  // name the method.
  std::expected<MachineCode, std::string> finish_function() override {
    auto result = compile();
    drop_function();
    return result;
  }

  Block entry_block() override { return entry_; }

  Val param(unsigned index) override {
    if (fn_ == nullptr || index >= 4) return fail("parameter " + std::to_string(index));
    return make(fn_->getArg(index));
  }

  Block create_block() override { return add_block(false); }
  Block create_param_block() override { return add_block(true); }

  Val block_param(Block block) override {
    BlockInfo* info = block_info(block);
    if (info == nullptr) return {};
    if (info->param == nullptr) return fail("block without a parameter");
    return make(info->param);
  }

  // For an exit that set_cold has already closed, emission goes to its discard block, so callers
  // can write the exit's code as usual while none of it is kept.
  void select_block(Block block) override {
    BlockInfo* info = block_info(block);
    if (info == nullptr) return;
    current_ = info->discard != nullptr ? info->discard : info->bb;
    b_.SetInsertPoint(current_);
  }

  // Marks a block as unlikely and, when a shared cold exit is set and the block is still empty and
  // without a parameter, ends it at once with a jump to that exit. The code later emitted for it
  // goes to a separate block that nothing jumps to. Call this before select_block on the same
  // block: a block already selected would now be terminated, and ready() refuses to add to it.
  void set_cold(Block block) override {
    BlockInfo* info = block_info(block);
    if (info == nullptr) return;
    info->cold = true;
    if (cold_exit_.id == 0 || info->param != nullptr || info->discard != nullptr || !info->bb->empty()) return;
    BlockInfo* exit = plain_target(cold_exit_);
    if (exit == nullptr) return;
    llvm::BranchInst::Create(exit->bb, info->bb);
    info->discard = llvm::BasicBlock::Create(ctx_, "", fn_);
    exit->exit_target = true;
  }

  // Applies to blocks marked cold from now on; those marked earlier keep their own code. A block
  // with id 0 turns the sharing off.
  void set_cold_exit(Block exit) override { cold_exit_ = exit; }
  bool is_exit_target(Block block) override {
    const BlockInfo* info = block_info(block);
    return info != nullptr && info->exit_target;
  }

  // Follows the control flow emitted so far from the entries and tells whether it meets a real
  // call. The walk covers blocks whose ids are at least that of first, that is, those created
  // since; it stops at older ones. Code in discard blocks does not count, because an exit's own
  // block holds just the jump.
  bool reaches_call(std::span<const Block> entries, Block first) override {
    if (fn_ == nullptr || first.id == 0 || first.id >= blocks_.size()) return false;
    std::unordered_set<const llvm::BasicBlock*> region;
    for (std::size_t id = first.id; id < blocks_.size(); ++id) region.insert(blocks_[id].bb);
    std::vector<const llvm::BasicBlock*> work;
    std::unordered_set<const llvm::BasicBlock*> seen;
    for (const Block e : entries) {
      if (e.id >= first.id && e.id < blocks_.size()) work.push_back(blocks_[e.id].bb);
    }
    while (!work.empty()) {
      const llvm::BasicBlock* bb = work.back();
      work.pop_back();
      if (!region.contains(bb) || !seen.insert(bb).second) continue;
      for (const llvm::Instruction& insn : *bb) {
        // The address loads are inline assembly and the conversions intrinsics; neither calls.
        const auto* call = llvm::dyn_cast<llvm::CallInst>(&insn);
        if (call == nullptr || call->isInlineAsm()) continue;
        // Calls made by emit_call go through a pointer and have no known callee, so they count.
        const llvm::Function* callee = call->getCalledFunction();
        if (callee == nullptr || !callee->isIntrinsic()) return true;
      }
      for (const llvm::BasicBlock* next : llvm::successors(bb)) work.push_back(next);
    }
    return false;
  }
  // Phis for variables come from mem2reg once the whole function is known, so sealing has nothing
  // to do here beyond checking the handle.
  void seal_block(Block block) override { block_info(block); }
  void seal_all_blocks() override {}

  Var declare_var() override {
    if (fn_ == nullptr) {
      fail("variable outside a function");
      return {};
    }
    vars_.push_back(new llvm::AllocaInst(i64_, 0, "", alloca_block_));
    return Var{static_cast<std::uint32_t>(vars_.size())};
  }

  void def_var(Var var, Val value) override {
    if (!ready()) return;
    llvm::AllocaInst* slot = var_slot(var);
    llvm::Value* v = get(value, Type::i64);
    if (slot != nullptr && v != nullptr) b_.CreateStore(v, slot);
  }

  // Each read is a fresh load that mem2reg later replaces with the value that reaches it. A read
  // with no definition before it becomes undef.
  Val use_var(Var var) override {
    if (!ready()) return {};
    llvm::AllocaInst* slot = var_slot(var);
    if (slot == nullptr) return {};
    return make(b_.CreateLoad(i64_, slot));
  }

  // Needs no selected block, as constants are not instructions. Bits above the type's width are
  // cut off: 0x1FF as i8 becomes 0xFF.
  Val iconst(Type type, std::uint64_t bits) override {
    if (type == Type::f64) return fail("integer constant of type f64");
    return make(llvm::ConstantInt::get(llvm_type(type), bits & width_mask(type)));
  }

  Val fconst(double value) override { return make(llvm::ConstantFP::get(f64_, value)); }

  Val int_op(IntOp op, Val a, Val b) override {
    if (!ready()) return {};
    auto [x, y] = int_pair(a, b);
    if (x == nullptr) return {};
    auto* type = llvm::cast<llvm::IntegerType>(x->getType());
    const auto zero = llvm::ConstantInt::get(type, 0);
    const auto one = llvm::ConstantInt::get(type, 1);
    // LLVM gives poison for a shift by the width or more, so the count wraps instead: for i32, 33
    // & 31 shifts by 1.
    const auto shift_count = [&] { return b_.CreateAnd(y, llvm::ConstantInt::get(type, type->getBitWidth() - 1)); };
    // Division by zero gives 0; the signed overflow case divides by 1 instead.
    const auto safe_division = [&](bool is_signed, auto emit) -> llvm::Value* {
      llvm::Value* by_zero = b_.CreateICmpEQ(y, zero);
      llvm::Value* bad = by_zero;
      if (is_signed) {
        llvm::Value* overflow = b_.CreateAnd(b_.CreateICmpEQ(x, llvm::ConstantInt::get(ctx_, llvm::APInt::getSignedMinValue(type->getBitWidth()))),
                                             b_.CreateICmpEQ(y, llvm::ConstantInt::getAllOnesValue(type)));
        bad = b_.CreateOr(by_zero, overflow);
      }
      // The division itself always runs, and a zero divisor or the overflow would be undefined
      // behaviour and a trap on x86 even if the result were then ignored. So the divisor is
      // replaced, not just the result: 10 / 0 computes 10 / 1 and then selects 0, while
      // -2147483648 / -1 in i32 computes the dividend over 1 and gives -2147483648, with remainder
      // 0.
      llvm::Value* divisor = b_.CreateSelect(bad, one, y);
      return b_.CreateSelect(by_zero, zero, emit(divisor));
    };
    llvm::Value* r = nullptr;
    switch (op) {
      case IntOp::add: r = b_.CreateAdd(x, y); break;
      case IntOp::sub: r = b_.CreateSub(x, y); break;
      case IntOp::mul: r = b_.CreateMul(x, y); break;
      case IntOp::and_: r = b_.CreateAnd(x, y); break;
      case IntOp::or_: r = b_.CreateOr(x, y); break;
      case IntOp::xor_: r = b_.CreateXor(x, y); break;
      case IntOp::shl: r = b_.CreateShl(x, shift_count()); break;
      case IntOp::lshr: r = b_.CreateLShr(x, shift_count()); break;
      case IntOp::ashr: r = b_.CreateAShr(x, shift_count()); break;
      case IntOp::udiv: r = safe_division(false, [&](llvm::Value* d) { return b_.CreateUDiv(x, d); }); break;
      case IntOp::urem: r = safe_division(false, [&](llvm::Value* d) { return b_.CreateURem(x, d); }); break;
      case IntOp::sdiv: r = safe_division(true, [&](llvm::Value* d) { return b_.CreateSDiv(x, d); }); break;
      case IntOp::srem: r = safe_division(true, [&](llvm::Value* d) { return b_.CreateSRem(x, d); }); break;
    }
    if (r == nullptr) return fail("integer operation");
    return make(r);
  }

  Val icmp(IntCmp cmp, Val a, Val b) override {
    if (!ready()) return {};
    auto [x, y] = int_pair(a, b);
    if (x == nullptr) return {};
    // Indexed by the numeric value of cmp, so the order must match IntCmp.
    static constexpr llvm::CmpInst::Predicate kPredicates[] = {
        llvm::CmpInst::ICMP_EQ,  llvm::CmpInst::ICMP_NE,  llvm::CmpInst::ICMP_ULT, llvm::CmpInst::ICMP_ULE,
        llvm::CmpInst::ICMP_UGT, llvm::CmpInst::ICMP_UGE, llvm::CmpInst::ICMP_SLT, llvm::CmpInst::ICMP_SLE,
        llvm::CmpInst::ICMP_SGT, llvm::CmpInst::ICMP_SGE};
    const auto at = static_cast<std::size_t>(cmp);
    if (at >= std::size(kPredicates)) return fail("integer comparison");
    return make(b_.CreateICmp(kPredicates[at], x, y));
  }

  Val float_op(FloatOp op, Val a, Val b) override {
    if (!ready()) return {};
    llvm::Value* x = get(a, Type::f64);
    llvm::Value* y = get(b, Type::f64);
    if (x == nullptr || y == nullptr) return {};
    switch (op) {
      case FloatOp::add: return make(b_.CreateFAdd(x, y));
      case FloatOp::sub: return make(b_.CreateFSub(x, y));
      case FloatOp::mul: return make(b_.CreateFMul(x, y));
      case FloatOp::div: return make(b_.CreateFDiv(x, y));
      case FloatOp::min: return make(ieee_min_max(x, y, false));
      case FloatOp::max: return make(ieee_min_max(x, y, true));
    }
    return fail("float operation");
  }

  Val float_unary(FloatUnary op, Val a) override {
    if (!ready()) return {};
    llvm::Value* x = get(a, Type::f64);
    if (x == nullptr) return {};
    switch (op) {
      case FloatUnary::neg: return make(b_.CreateFNeg(x));
      case FloatUnary::abs: return make(b_.CreateUnaryIntrinsic(llvm::Intrinsic::fabs, x));
      // With SSE4.1 in kFeatures, floor and ceil become a rounding instruction. Without it LLVM
      // would call a library function, whose name link_object refuses as an unsupported
      // relocation, and reaches_call would not have counted it.
      case FloatUnary::floor: return make(b_.CreateUnaryIntrinsic(llvm::Intrinsic::floor, x));
      case FloatUnary::ceil: return make(b_.CreateUnaryIntrinsic(llvm::Intrinsic::ceil, x));
      case FloatUnary::sqrt: return make(b_.CreateUnaryIntrinsic(llvm::Intrinsic::sqrt, x));
    }
    return fail("float operation");
  }

  Val fcmp(FloatCmp cmp, Val a, Val b) override {
    if (!ready()) return {};
    llvm::Value* x = get(a, Type::f64);
    llvm::Value* y = get(b, Type::f64);
    if (x == nullptr || y == nullptr) return {};
    // Indexed by the value of cmp, in FloatCmp order. Predicates whose name starts with O are
    // false when an operand is NaN, those starting with U are true.
    static constexpr llvm::CmpInst::Predicate kPredicates[] = {
        llvm::CmpInst::FCMP_OEQ, llvm::CmpInst::FCMP_ONE, llvm::CmpInst::FCMP_OLT, llvm::CmpInst::FCMP_OLE,
        llvm::CmpInst::FCMP_OGT, llvm::CmpInst::FCMP_OGE, llvm::CmpInst::FCMP_UEQ, llvm::CmpInst::FCMP_UNE,
        llvm::CmpInst::FCMP_ULT, llvm::CmpInst::FCMP_ULE, llvm::CmpInst::FCMP_UGT, llvm::CmpInst::FCMP_UGE,
        llvm::CmpInst::FCMP_ORD, llvm::CmpInst::FCMP_UNO};
    const auto at = static_cast<std::size_t>(cmp);
    if (at >= std::size(kPredicates)) return fail("float comparison");
    return make(b_.CreateFCmp(kPredicates[at], x, y));
  }

  Val select(Val cond, Val if_true, Val if_false) override {
    if (!ready()) return {};
    llvm::Value* c = condition(cond);
    llvm::Value* x = get(if_true);
    llvm::Value* y = get(if_false);
    if (c == nullptr || x == nullptr || y == nullptr) return {};
    if (x->getType() != y->getType()) return fail("select between different types");
    return make(b_.CreateSelect(c, x, y));
  }

  Val resize(Resize op, Val value, Type to) override {
    if (!ready()) return {};
    llvm::Value* x = get(value);
    if (x == nullptr) return {};
    if (!x->getType()->isIntegerTy() || to == Type::f64) return fail("resize of a non-integer");
    const unsigned from_bits = x->getType()->getIntegerBitWidth();
    const unsigned to_bits = llvm_type(to)->getIntegerBitWidth();
    if (from_bits == to_bits) return value;
    const bool widen = to_bits > from_bits;
    // Catches both mistakes at once: i32 to i64 with trunc (true == true) and i64 to i32 with zext
    // or sext (false == false).
    if (widen == (op == Resize::trunc)) return fail("resize in the wrong direction");
    switch (op) {
      case Resize::zext: return make(b_.CreateZExt(x, llvm_type(to)));
      case Resize::sext: return make(b_.CreateSExt(x, llvm_type(to)));
      case Resize::trunc: return make(b_.CreateTrunc(x, llvm_type(to)));
    }
    return fail("resize");
  }

  Val convert(Convert op, Val value) override {
    if (!ready()) return {};
    switch (op) {
      case Convert::bits_to_f64: {
        llvm::Value* x = get(value, Type::i64);
        return x == nullptr ? Val{} : make(b_.CreateBitCast(x, f64_));
      }
      case Convert::f64_to_bits: {
        llvm::Value* x = get(value, Type::f64);
        return x == nullptr ? Val{} : make(b_.CreateBitCast(x, i64_));
      }
      case Convert::signed_to_f64:
      case Convert::unsigned_to_f64: {
        llvm::Value* x = get(value);
        if (x == nullptr) return {};
        if (x->getType() != i32_ && x->getType() != i64_) return fail("conversion of a non-integer to f64");
        return make(op == Convert::signed_to_f64 ? b_.CreateSIToFP(x, f64_) : b_.CreateUIToFP(x, f64_));
      }
      case Convert::f64_to_i32:
      case Convert::f64_to_i64: {
        llvm::Value* x = get(value, Type::f64);
        if (x == nullptr) return {};
        // cvttsd2si: defined (the smallest integer) for NaN and out-of-range input, unlike fptosi.
        llvm::Value* vec = b_.CreateInsertElement(llvm::PoisonValue::get(llvm::FixedVectorType::get(f64_, 2)), x,
                                                  std::uint64_t{0});
        return make(b_.CreateIntrinsic(
            op == Convert::f64_to_i32 ? llvm::Intrinsic::x86_sse2_cvttsd2si : llvm::Intrinsic::x86_sse2_cvttsd2si64,
            {}, {vec}));
      }
    }
    return fail("conversion");
  }

  Val load(Type type, Val address, std::int32_t offset, MemClass memory) override {
    if (!ready()) return {};
    llvm::Value* p = address_at(address, offset);
    if (p == nullptr) return {};
    if (type == Type::i1) return fail("load of i1");
    // Alignment 1 promises nothing about the address. A larger value would let LLVM choose
    // instructions that fault when the promise is broken.
    llvm::LoadInst* load = b_.CreateAlignedLoad(llvm_type(type), p, llvm::Align(1));
    tag_access(load, memory);
    return make(load);
  }

  void store(Val value, Val address, std::int32_t offset, MemClass memory) override {
    if (!ready()) return;
    llvm::Value* v = get(value);
    llvm::Value* p = address_at(address, offset);
    if (v == nullptr || p == nullptr) return;
    if (v->getType() == i1_) {
      fail("store of i1");
      return;
    }
    tag_access(b_.CreateAlignedStore(v, p, llvm::Align(1)), memory);
  }

  // Type-based alias tags: accesses of two different tagged classes never overlap.
  void tag_access(llvm::Instruction* access, MemClass memory) {
    const auto index = static_cast<std::size_t>(memory);
    // Class 0 stays untagged, and LLVM must then assume that the access may overlap any other.
    if (index == 0 || index >= memory_tags_.size()) return;
    access->setMetadata(llvm::LLVMContext::MD_tbaa, memory_tags_[index]);
  }

  Slot create_slot(std::uint32_t size) override {
    if (fn_ == nullptr) {
      fail("frame slot outside a function");
      return {};
    }
    // Done in 64 bits, so that a size close to 2^32 cannot wrap to a small one. A size of 13
    // counts as 16 towards the limit.
    const std::uint64_t rounded = (std::uint64_t{size} + 7) & ~std::uint64_t{7};
    if (rounded > kMaxSlotBytes - slot_bytes_) {
      fail("frame slots of more than " + std::to_string(kMaxSlotBytes) + " bytes");
      return {};
    }
    slot_bytes_ += static_cast<std::uint32_t>(rounded);
    // A slot of size 0 still gets a byte of storage, but SlotInfo keeps the requested size, so
    // loads and stores into it are refused.
    auto* type = llvm::ArrayType::get(i8_, std::max<std::uint32_t>(size, 1));
    auto* alloca = new llvm::AllocaInst(type, 0, nullptr, llvm::Align(8), "", alloca_block_);
    slots_.push_back(SlotInfo{alloca, size});
    return Slot{static_cast<std::uint32_t>(slots_.size())};
  }

  Val slot_load(Type type, Slot slot, std::uint32_t offset) override {
    if (!ready()) return {};
    if (type == Type::i1) return fail("load of i1");
    llvm::Value* p = slot_at(slot, offset, byte_size(type));
    if (p == nullptr) return {};
    // The slot starts at a multiple of 8, so the access has the alignment the offset leaves: 8 at
    // offset 16, 4 at offset 12, 1 at offset 3.
    return make(b_.CreateAlignedLoad(llvm_type(type), p, llvm::commonAlignment(llvm::Align(8), offset)));
  }

  void slot_store(Slot slot, std::uint32_t offset, Val value) override {
    if (!ready()) return;
    llvm::Value* v = get(value);
    if (v == nullptr) return;
    const std::optional<Type> type = type_of(v);
    if (!type || *type == Type::i1) {
      fail("store of i1");
      return;
    }
    llvm::Value* p = slot_at(slot, offset, byte_size(*type));
    if (p != nullptr) b_.CreateAlignedStore(v, p, llvm::commonAlignment(llvm::Align(8), offset));
  }

  // Width 0 lets the offset equal the slot's size, which gives the address just past its end. Once
  // the address is an integer that can be passed on, LLVM has to assume that calls may read or
  // change the slot.
  Val slot_address(Slot slot, std::uint32_t offset) override {
    if (!ready()) return {};
    llvm::Value* p = slot_at(slot, offset, 0);
    if (p == nullptr) return {};
    return make(b_.CreatePtrToInt(p, i64_));
  }

  Val extern_address(RelocKind kind, std::uint32_t index) override {
    if (!ready()) return {};
    llvm::Value* v = extern_value(kind, index);
    return v == nullptr ? Val{} : make(v);
  }

  Val table_address(RelocKind kind, std::uint64_t bytes) override {
    if (!ready()) return {};
    // The pointer form of the load lets the call carry the dereferenceable attribute: a promise
    // that this many bytes at the address can be read. LLVM may then move loads from the table
    // ahead of the tests that guard them, so bytes must not exceed the table's real size. With 0
    // no promise is made.
    auto* call = llvm::dyn_cast_or_null<llvm::CallInst>(extern_value(kind, 0, ptr_));
    if (call == nullptr) return {};
    if (bytes != 0) call->addRetAttr(llvm::Attribute::getWithDereferenceableBytes(ctx_, bytes));
    return make(b_.CreatePtrToInt(call, i64_));
  }

  Val call_extern(RelocKind kind, std::uint32_t index, std::span<const Val> args) override {
    if (!ready()) return {};
    // The address is loaded first and then called indirectly, since an absolute 8-byte relocation
    // is the one form link_object accepts for an external name.
    llvm::Value* target = extern_value(kind, index);
    return target == nullptr ? Val{} : emit_call(target, args);
  }

  Val call_address(Val address, std::span<const Val> args) override {
    if (!ready()) return {};
    llvm::Value* target = get(address, Type::i64);
    return target == nullptr ? Val{} : emit_call(target, args);
  }

  void jump(Block target) override {
    if (!ready()) return;
    BlockInfo* info = block_info(target);
    if (info == nullptr) return;
    if (info->param != nullptr) {
      fail("jump without the block's argument");
      return;
    }
    b_.CreateBr(info->bb);
  }

  void jump(Block target, Val argument) override {
    if (!ready()) return;
    BlockInfo* info = block_info(target);
    llvm::Value* v = get(argument, Type::i64);
    if (info == nullptr || v == nullptr) return;
    if (info->param == nullptr) {
      fail("jump with an argument to a block without a parameter");
      return;
    }
    // The incoming block is current_, where the branch is put, and not the bb of the selected
    // handle: for an exit closed by set_cold they differ.
    info->param->addIncoming(v, current_);
    b_.CreateBr(info->bb);
  }

  void branch(Val cond, Block if_true, Block if_false) override {
    if (!ready()) return;
    llvm::Value* c = condition(cond);
    BlockInfo* t = plain_target(if_true);
    BlockInfo* f = plain_target(if_false);
    if (c == nullptr || t == nullptr || f == nullptr) return;
    llvm::MDNode* weights = nullptr;
    // Weights are given just when one side is cold and the other is not. The flags are read here,
    // so set_cold must come before the branch that is to profit from it.
    if (t->cold != f->cold) weights = t->cold ? cold_if_true_ : cold_if_false_;
    b_.CreateCondBr(c, t->bb, f->bb, weights);
  }

  // Value k goes to cases[k] and everything else, negative values included, to otherwise. An empty
  // list always goes to otherwise.
  void switch_on(Val index, std::span<const Block> cases, Block otherwise) override {
    if (!ready()) return;
    llvm::Value* x = get(index);
    if (x == nullptr) return;
    if (x->getType() != i32_ && x->getType() != i64_) {
      fail("switch on a value that is not i32 or i64");
      return;
    }
    if (x->getType() == i32_ && cases.size() > std::uint64_t{0xFFFFFFFF}) {
      fail("switch with too many cases");
      return;
    }
    BlockInfo* other = plain_target(otherwise);
    if (other == nullptr) return;
    std::vector<llvm::BasicBlock*> targets;
    targets.reserve(cases.size());
    for (const Block c : cases) {
      BlockInfo* info = plain_target(c);
      if (info == nullptr) return;
      targets.push_back(info->bb);
    }
    auto* type = llvm::cast<llvm::IntegerType>(x->getType());
    llvm::SwitchInst* sw = b_.CreateSwitch(x, other->bb, static_cast<unsigned>(targets.size()));
    for (std::size_t k = 0; k < targets.size(); ++k) sw->addCase(llvm::ConstantInt::get(type, k), targets[k]);
  }

  void ret(Val value) override {
    if (!ready()) return;
    llvm::Value* v = get(value, Type::i64);
    if (v != nullptr) b_.CreateRet(v);
  }

 private:
  // What a Block handle stands for. Jumps lead to bb; instructions go there too unless discard is
  // set, in which case bb already ends in its jump to the shared exit. param is the phi of a block
  // created with a parameter and null otherwise.
  struct BlockInfo {
    llvm::BasicBlock* bb = nullptr;
    llvm::PHINode* param = nullptr;
    bool cold = false;
    llvm::BasicBlock* discard = nullptr;  // an exit's: takes what is emitted into it, unreachable
    bool exit_target = false;             // some exit jumps here
  };
  struct SlotInfo {
    llvm::AllocaInst* alloca = nullptr;
    std::uint32_t size = 0;
  };

  // Takes the built function through checking, optimising, code generation and linking, and
  // returns the first error it meets. Errors from building come first, since the IR may be
  // incomplete after one.
  std::expected<MachineCode, std::string> compile() {
    const std::string prefix = "method " + std::to_string(method_) + ": codegen error: ";
    if (fn_ == nullptr) return std::unexpected(prefix + "no function was begun");
    if (!error_.empty()) return std::unexpected(prefix + error_);
    // Added last because variables and slots are appended to the end of this block while the
    // function is being built.
    llvm::IRBuilder<> tail(alloca_block_);
    tail.CreateBr(blocks_[entry_.id].bb);
    for (std::size_t id = 1; id < blocks_.size(); ++id) {
      llvm::BasicBlock* discard = blocks_[id].discard;
      if (discard != nullptr && discard->getTerminator() == nullptr) new llvm::UnreachableInst(ctx_, discard);
    }

    if (settings_.verify) {
      std::string text;
      llvm::raw_string_ostream os(text);
      if (llvm::verifyFunction(*fn_, &os)) return std::unexpected(prefix + one_line(os.str()));
    } else {
      // The passes below assume terminated blocks; without the verifier this is the one check.
      for (std::size_t id = 1; id < blocks_.size(); ++id) {
        if (blocks_[id].bb->getTerminator() == nullptr) {
          return std::unexpected(prefix + "block " + std::to_string(id) + " has no terminator");
        }
      }
    }

    // Unused loop copies and the discarded code of exits cost the passes nothing.
    llvm::removeUnreachableBlocks(*fn_);
    if (quality_ == CodeQuality::quick) {
      quick_fpm_.run(*fn_, fam_);
      if (settings_.reuse_codegen_pipeline) plain_extern_loads(*fn_);
    } else {
      fpm_.run(*fn_, fam_);
      // The loop passes only where there is a loop: a function without one skips their cost.
      if (!fam_.getResult<llvm::LoopAnalysis>(*fn_).empty()) loop_fpm_.run(*fn_, fam_);
      tail_fpm_.run(*fn_, fam_);
    }
    // Cached results are keyed by the address of the function and module. Both are about to be
    // freed, and the next module could land at the same address and be given stale results.
    fam_.clear();
    mam_.clear();
    if (settings_.verify) {
      std::string text;
      llvm::raw_string_ostream os(text);
      if (llvm::verifyFunction(*fn_, &os)) return std::unexpected(prefix + "after optimisation: " + one_line(os.str()));
    }

    // Each level has its own target machine: building the code generator's passes changes the
    // machine's options (fast instruction selection), which must not carry over to the other.
    llvm::TargetMachine& tm = quality_ == CodeQuality::quick ? *quick_tm_ : *tm_;
    CodegenPipeline& pipeline = pipelines_[quality_ == CodeQuality::quick ? 1 : 0];
    if (pipeline.pm == nullptr || !settings_.reuse_codegen_pipeline) {
      // Building the pipeline looks every pass up under the pass registry's lock; a worker does
      // it once per level and then only runs it.
      pipeline.object.clear();
      pipeline.os = std::make_unique<llvm::raw_svector_ostream>(pipeline.object);
      pipeline.pm = settings_.reuse_codegen_pipeline ? make_idle_pass_filter(quality_ == CodeQuality::quick)
                                                     : make_pass_manager();
      // addPassesToEmitFile returns true when it fails, hence the negation in one arm.
      const bool built = settings_.reuse_codegen_pipeline
                             ? add_codegen_passes(tm, *pipeline.pm, *pipeline.os)
                             : !tm.addPassesToEmitFile(*pipeline.pm, *pipeline.os, nullptr, llvm::CGFT_ObjectFile);
      if (!built) {
        // Without this the next function could find a half-built manager and run it.
        pipeline.pm.reset();
        return std::unexpected(prefix + "the target cannot emit object files");
      }
      if (settings_.reuse_codegen_pipeline) settle_idle_passes(*pipeline.pm);
    }
    // A reused stream keeps appending to the same vector, so the previous object has to go first.
    // The stream has no buffer of its own, so the bytes can be read right after the run.
    pipeline.object.clear();
    run_passes(*pipeline.pm, *module_);
    auto image = read_elf_object(
        std::span(reinterpret_cast<const std::uint8_t*>(pipeline.object.data()), pipeline.object.size()), name_);
    if (!image) return std::unexpected("method " + std::to_string(method_) + ": " + image.error());
    return link_object(method_, *image);
  }

  // The insertion point is cleared before the module is freed, as it points into one of its
  // blocks. The handle tables keep stale pointers until the next begin_function; methods that
  // start with ready() are held back, because it wants a non-null fn_.
  void drop_function() {
    fn_ = nullptr;
    alloca_block_ = nullptr;
    current_ = nullptr;
    b_.ClearInsertionPoint();
    module_.reset();
    t_current_method = -1;
  }

  llvm::FunctionType* fn_type(std::size_t arity) {
    return llvm::FunctionType::get(i64_, llvm::SmallVector<llvm::Type*, 8>(arity, i64_), false);
  }

  // The code generator's passes for one target machine, writing into `object`.
  struct CodegenPipeline {
    llvm::SmallVector<char, 0> object;
    std::unique_ptr<llvm::raw_svector_ostream> os;
    // Last in the struct, so destroyed first: its passes refer to os, and os refers to object.
    PassManagerPtr pm;  // none until first used
  };


  llvm::Type* llvm_type(Type t) const {
    switch (t) {
      case Type::i1: return i1_;
      case Type::i8: return i8_;
      case Type::i16: return i16_;
      case Type::i32: return i32_;
      case Type::i64: return i64_;
      case Type::f64: return f64_;
    }
    return i64_;
  }

  static std::uint64_t width_mask(Type t) {
    switch (t) {
      case Type::i1: return 1;
      case Type::i8: return 0xFF;
      case Type::i16: return 0xFFFF;
      case Type::i32: return 0xFFFFFFFF;
      default: return ~std::uint64_t{0};
    }
  }

  static std::uint32_t byte_size(Type t) {
    switch (t) {
      case Type::i1:
      case Type::i8: return 1;
      case Type::i16: return 2;
      case Type::i32: return 4;
      default: return 8;
    }
  }

  // A context holds a single object for each of these types, so comparing pointers is enough.
  std::optional<Type> type_of(const llvm::Value* v) const {
    const llvm::Type* t = v->getType();
    if (t == i64_) return Type::i64;
    if (t == f64_) return Type::f64;
    if (t == i32_) return Type::i32;
    if (t == i8_) return Type::i8;
    if (t == i16_) return Type::i16;
    if (t == i1_) return Type::i1;
    return std::nullopt;
  }

  // Keeps the first error, as later ones tend to be its consequences. The caller gets an empty
  // handle.
  Val fail(std::string what) {
    if (error_.empty()) error_ = std::move(what);
    return {};
  }

  // Gate for the methods that emit code. After an error it returns false, which turns further
  // emission into no-ops until begin_function clears error_. It also demands an open block: once a
  // jump, branch, switch or return is in, another block has to be selected first.
  bool ready() {
    if (!error_.empty()) return false;
    if (fn_ == nullptr) return fail("no function was begun"), false;
    if (current_ == nullptr) return fail("no block is selected"), false;
    if (current_->getTerminator() != nullptr) return fail("code after the end of a block"), false;
    return true;
  }

  Val make(llvm::Value* v) {
    vals_.push_back(v);
    return Val{static_cast<std::uint32_t>(vals_.size() - 1)};
  }

  // Turns a handle back into its value. A null result means that the error is already recorded, so
  // callers just return.
  llvm::Value* get(Val v, std::optional<Type> expected = std::nullopt) {
    if (v.id == 0 || v.id >= vals_.size()) return fail("use of an undefined value"), nullptr;
    llvm::Value* x = vals_[v.id];
    if (expected && x->getType() != llvm_type(*expected)) return fail("operand of the wrong type"), nullptr;
    return x;
  }

  std::pair<llvm::Value*, llvm::Value*> int_pair(Val a, Val b) {
    llvm::Value* x = get(a);
    llvm::Value* y = get(b);
    if (x == nullptr || y == nullptr) return {nullptr, nullptr};
    if (!x->getType()->isIntegerTy() || x->getType() != y->getType()) {
      fail("integer operands of different or non-integer types");
      return {nullptr, nullptr};
    }
    return {x, y};
  }

  // Accepts any integer: i1 is used as it is, a wider one counts as true when it is not zero.
  llvm::Value* condition(Val cond) {
    llvm::Value* c = get(cond);
    if (c == nullptr) return nullptr;
    if (c->getType() == i1_) return c;
    if (!c->getType()->isIntegerTy()) return fail("condition of a non-integer"), nullptr;
    return b_.CreateICmpNE(c, llvm::ConstantInt::get(c->getType(), 0));
  }

  // The pointer leads into blocks_ and is valid until add_block next grows the vector.
  BlockInfo* block_info(Block block) {
    if (block.id == 0 || block.id >= blocks_.size()) return fail("unknown block"), nullptr;
    return &blocks_[block.id];
  }

  // For edges that cannot carry an argument for a phi: the sides of a branch, switch targets and
  // the shared cold exit.
  BlockInfo* plain_target(Block block) {
    BlockInfo* info = block_info(block);
    if (info != nullptr && info->param != nullptr) return fail("branch to a block with a parameter"), nullptr;
    return info;
  }

  Block add_block(bool with_param) {
    if (fn_ == nullptr) {
      fail("block outside a function");
      return {};
    }
    BlockInfo info;
    info.bb = llvm::BasicBlock::Create(ctx_, "", fn_);
    // Phis must come before other instructions in a block, so it is made while the block is empty.
    // The 2 reserves room and is not a limit.
    if (with_param) info.param = llvm::PHINode::Create(i64_, 2, "", info.bb);
    blocks_.push_back(info);
    return Block{static_cast<std::uint32_t>(blocks_.size() - 1)};
  }

  llvm::AllocaInst* var_slot(Var var) {
    if (var.id == 0 || var.id > vars_.size()) return fail("unknown variable"), nullptr;
    return vars_[var.id - 1];
  }

  llvm::Value* address_at(Val address, std::int32_t offset) {
    llvm::Value* a = get(address, Type::i64);
    if (a == nullptr) return nullptr;
    llvm::Value* p = b_.CreateIntToPtr(a, ptr_);
    // Not an inbounds GEP: the offset may be negative and the builder knows nothing about the
    // object behind the address, so no such promise can be made.
    return offset == 0 ? p : b_.CreateConstGEP1_64(i8_, p, offset);
  }

  llvm::Value* slot_at(Slot slot, std::uint32_t offset, std::uint32_t width) {
    if (slot.id == 0 || slot.id > slots_.size()) return fail("unknown frame slot"), nullptr;
    const SlotInfo& info = slots_[slot.id - 1];
    // For 13 bytes, an access of 4 at offset 12 fails because 13 - 12 = 1 is less than 4. Testing
    // the offset first keeps the subtraction from wrapping.
    if (offset > info.size || info.size - offset < width) {
      return fail("frame slot access at " + std::to_string(offset) + " outside its " + std::to_string(info.size) +
                  " bytes"),
             nullptr;
    }
    return offset == 0 ? static_cast<llvm::Value*>(info.alloca) : b_.CreateConstInBoundsGEP1_64(i8_, info.alloca, offset);
  }

  // `type`: i64, or ptr for an address the attributes of the call describe.
  llvm::Value* extern_value(RelocKind kind, std::uint32_t index, llvm::Type* type = nullptr) {
    const auto k = static_cast<unsigned>(kind);
    if (k >= kRelocKindCount) return fail("external name of kind " + std::to_string(k)), nullptr;
    // parse_extern_name in link_object.cpp reads this back, so the two formats must change
    // together. Kind 2 with index 7 gives "__orv_2_7".
    const std::string name = "__orv_" + std::to_string(k) + "_" + std::to_string(index);
    // A declaration without an initialiser, so it ends up as an undefined symbol, as link_object
    // requires of absolute relocations. A name already used in this module gives the same global
    // again.
    auto* global = llvm::cast<llvm::GlobalVariable>(module_->getOrInsertGlobal(name, i8_));
    // Keeps LLVM from going through the global offset table under PIC, where the symbol could not
    // serve as an immediate operand.
    global->setDSOLocal(true);
    llvm::InlineAsm* movabs = type == ptr_ ? movabs_ptr_ : movabs_;
    llvm::CallInst* call = b_.CreateCall(movabs->getFunctionType(), movabs, {global});
    // Lets equal address loads be merged and moved out of loops.
    call->setDoesNotAccessMemory();
    call->setDoesNotThrow();
    return call;
  }

  // Arguments and result are i64 words, so a double has to go through convert first, and one
  // coming back has to be converted from its bits.
  Val emit_call(llvm::Value* target, std::span<const Val> args) {
    if (args.size() > kMaxCallArgs) return fail("call with " + std::to_string(args.size()) + " arguments");
    llvm::SmallVector<llvm::Value*, 8> values;
    for (const Val a : args) {
      llvm::Value* v = get(a, Type::i64);
      if (v == nullptr) return {};
      values.push_back(v);
    }
    llvm::CallInst* call = b_.CreateCall(fn_type(values.size()), b_.CreateIntToPtr(target, ptr_), values);
    call->setCallingConv(llvm::CallingConv::C);
    call->setDoesNotThrow();
    return make(call);
  }

  // IEEE maximum and minimum from compare and select: NaN wins, and equal operands (the two
  // zeros) combine their bits so that +0 is the maximum and -0 the minimum.
  llvm::Value* ieee_min_max(llvm::Value* x, llvm::Value* y, bool is_max) {
    llvm::Value* pick_x = b_.CreateFCmp(is_max ? llvm::CmpInst::FCMP_OGT : llvm::CmpInst::FCMP_OLT, x, y);
    llvm::Value* ordered = b_.CreateSelect(pick_x, x, y);
    llvm::Value* xb = b_.CreateBitCast(x, i64_);
    llvm::Value* yb = b_.CreateBitCast(y, i64_);
    // +0 has no bits set and -0 just the sign bit, so AND yields +0 for the maximum and OR yields
    // -0 for the minimum. Other equal operands have the same bits, which both operations leave
    // unchanged.
    llvm::Value* same = b_.CreateBitCast(is_max ? b_.CreateAnd(xb, yb) : b_.CreateOr(xb, yb), f64_);
    llvm::Value* equal = b_.CreateSelect(b_.CreateFCmpOEQ(x, y), same, ordered);
    return b_.CreateSelect(b_.CreateFCmpUNO(x, y), b_.CreateFAdd(x, y), equal);
  }

  Settings settings_;
  CodeQuality quality_ = CodeQuality::optimised;
  llvm::LLVMContext ctx_;
  std::unique_ptr<llvm::TargetMachine> tm_;
  std::unique_ptr<llvm::TargetMachine> quick_tm_;
  std::array<CodegenPipeline, 2> pipelines_;  // optimised, quick; destroyed before the machines
  llvm::PassBuilder pb_;
  // LLVM wants this order of declaration: the managers refer to one another, and destruction runs
  // from the module level down to the loops.
  llvm::LoopAnalysisManager lam_;
  llvm::FunctionAnalysisManager fam_;
  llvm::CGSCCAnalysisManager cgam_;
  llvm::ModuleAnalysisManager mam_;
  llvm::FunctionPassManager fpm_;
  llvm::FunctionPassManager loop_fpm_;
  llvm::FunctionPassManager tail_fpm_;
  llvm::FunctionPassManager quick_fpm_;
  std::array<llvm::MDNode*, 4> memory_tags_{};
  llvm::IRBuilder<> b_;

  llvm::Type* i1_ = nullptr;
  llvm::Type* i8_ = nullptr;
  llvm::Type* i16_ = nullptr;
  llvm::Type* i32_ = nullptr;
  llvm::Type* i64_ = nullptr;
  llvm::Type* f64_ = nullptr;
  llvm::PointerType* ptr_ = nullptr;
  llvm::InlineAsm* movabs_ = nullptr;
  llvm::InlineAsm* movabs_ptr_ = nullptr;
  llvm::MDNode* cold_if_true_ = nullptr;
  llvm::MDNode* cold_if_false_ = nullptr;

  std::unique_ptr<llvm::Module> module_;
  llvm::Function* fn_ = nullptr;
  llvm::BasicBlock* alloca_block_ = nullptr;
  llvm::BasicBlock* current_ = nullptr;
  std::uint32_t method_ = 0;
  std::string name_;
  Block entry_;
  Block cold_exit_;
  std::vector<llvm::Value*> vals_;
  std::vector<BlockInfo> blocks_;
  std::vector<llvm::AllocaInst*> vars_;
  std::vector<SlotInfo> slots_;
  std::uint32_t slot_bytes_ = 0;
  std::string error_;
};

}  // namespace

// Registration has to come first, or the registry lookup finds no target. The two machines differ
// in optimisation level alone, and the builder owns both.
std::expected<std::unique_ptr<FunctionBuilder>, std::string> create_llvm_builder(const Settings& settings) {
  initialize_llvm_once();
  std::string error;
  const llvm::Target* target = llvm::TargetRegistry::lookupTarget(kTriple, error);
  if (target == nullptr) return std::unexpected(error);
  const auto make = [&](llvm::CodeGenOpt::Level level) {
    return std::unique_ptr<llvm::TargetMachine>(target->createTargetMachine(
        kTriple, kCpu, kFeatures, llvm::TargetOptions(), llvm::Reloc::PIC_, llvm::CodeModel::Small, level));
  };
  std::unique_ptr<llvm::TargetMachine> tm = make(llvm::CodeGenOpt::Default);
  std::unique_ptr<llvm::TargetMachine> quick_tm = make(llvm::CodeGenOpt::None);
  if (tm == nullptr || quick_tm == nullptr) {
    return std::unexpected(std::string("cannot create the target machine for ") + kTriple);
  }
  return std::make_unique<LlvmBuilder>(settings, std::move(tm), std::move(quick_tm));
}

}  // namespace orv::backend
