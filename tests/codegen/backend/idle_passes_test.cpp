// The worker pipelines leave out the code generator passes that cannot act on this builder's
// code. The reference is the target's stock pipeline (addPassesToEmitFile), which keeps them all:
// a function using the constructs the builder emits (branches, a switch, a double conversion, a
// call, a loop) must come out as the very same object file at both levels.

#include <gtest/gtest.h>

#include <string>

#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/BasicBlock.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Module.h>
#include <llvm/MC/TargetRegistry.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Target/TargetMachine.h>
#include <llvm/Target/TargetOptions.h>

#include "codegen/backend/builder.h"
#include "codegen/backend/extern_loads.h"
#include "codegen/backend/idle_passes.h"

namespace orv::backend {
namespace {

constexpr const char* kTriple = "x86_64-unknown-linux-gnu";

// i64 f(i64 n, i64 x): a counted loop adding a converted double, a switch, a cold call.
std::unique_ptr<llvm::Module> sample_module(llvm::LLVMContext& ctx, const llvm::TargetMachine& tm) {
  auto module = std::make_unique<llvm::Module>("sample", ctx);
  module->setTargetTriple(kTriple);
  module->setDataLayout(tm.createDataLayout());
  llvm::Type* i64 = llvm::Type::getInt64Ty(ctx);
  auto* type = llvm::FunctionType::get(i64, {i64, i64}, false);
  auto* fn = llvm::Function::Create(type, llvm::GlobalValue::ExternalLinkage, "f", module.get());
  fn->addFnAttr(llvm::Attribute::NoUnwind);
  auto* callee = llvm::Function::Create(type, llvm::GlobalValue::ExternalLinkage, "g", module.get());
  auto* entry = llvm::BasicBlock::Create(ctx, "", fn);
  auto* loop = llvm::BasicBlock::Create(ctx, "", fn);
  auto* pick = llvm::BasicBlock::Create(ctx, "", fn);
  auto* one = llvm::BasicBlock::Create(ctx, "", fn);
  auto* two = llvm::BasicBlock::Create(ctx, "", fn);
  auto* cold = llvm::BasicBlock::Create(ctx, "", fn);
  llvm::IRBuilder<> b(entry);
  b.CreateBr(loop);
  b.SetInsertPoint(loop);
  llvm::PHINode* i = b.CreatePHI(i64, 2);
  llvm::PHINode* sum = b.CreatePHI(i64, 2);
  llvm::Value* half = b.CreateFMul(b.CreateSIToFP(i, b.getDoubleTy()), llvm::ConstantFP::get(b.getDoubleTy(), 0.5));
  llvm::Value* next_sum = b.CreateAdd(sum, b.CreateFPToSI(half, i64));
  llvm::Value* next_i = b.CreateAdd(i, b.getInt64(1));
  i->addIncoming(b.getInt64(0), entry);
  i->addIncoming(next_i, loop);
  sum->addIncoming(fn->getArg(1), entry);
  sum->addIncoming(next_sum, loop);
  b.CreateCondBr(b.CreateICmpSLT(next_i, fn->getArg(0)), loop, pick);
  b.SetInsertPoint(pick);
  llvm::SwitchInst* sw = b.CreateSwitch(b.CreateAnd(next_sum, b.getInt64(3)), cold, 2);
  sw->addCase(b.getInt64(0), one);
  sw->addCase(b.getInt64(1), two);
  b.SetInsertPoint(one);
  b.CreateRet(next_sum);
  b.SetInsertPoint(two);
  b.CreateRet(b.CreateMul(next_sum, b.getInt64(7)));
  b.SetInsertPoint(cold);
  b.CreateRet(b.CreateCall(callee, {next_sum, fn->getArg(0)}));
  return module;
}

TEST(IdlePasses, WorkerPipelinesLeavePassesOutAndKeepTheStockObject) {
  ASSERT_TRUE(create_llvm_builder(Settings{}));  // sets up the target
  std::string error;
  const llvm::Target* target = llvm::TargetRegistry::lookupTarget(kTriple, error);
  ASSERT_NE(target, nullptr) << error;
  for (const bool quick : {false, true}) {
    SCOPED_TRACE(quick ? "quick" : "optimised");
    std::string objects[2];
    unsigned left_out = 0;
    for (int worker = 0; worker < 2; ++worker) {
      std::unique_ptr<llvm::TargetMachine> tm(target->createTargetMachine(
          kTriple, "x86-64", "+sse3,+ssse3,+sse4.1,+sse4.2,+popcnt", llvm::TargetOptions(), llvm::Reloc::PIC_,
          llvm::CodeModel::Small, quick ? llvm::CodeGenOpt::None : llvm::CodeGenOpt::Default));
      ASSERT_NE(tm, nullptr);
      llvm::LLVMContext ctx;
      auto module = sample_module(ctx, *tm);
      llvm::SmallVector<char, 0> bytes;
      llvm::raw_svector_ostream os(bytes);
      if (worker == 1) {
        auto pm = make_idle_pass_filter(quick);
        ASSERT_TRUE(add_codegen_passes(*tm, *pm, os));
        settle_idle_passes(*pm);
        left_out = idle_passes_left_out(*pm);
        run_passes(*pm, *module);
      } else {
        llvm::legacy::PassManager pm;
        ASSERT_FALSE(tm->addPassesToEmitFile(pm, os, nullptr, llvm::CGFT_ObjectFile));
        pm.run(*module);
      }
      objects[worker].assign(bytes.begin(), bytes.end());
    }
    ASSERT_FALSE(objects[0].empty());
    EXPECT_EQ(objects[1], objects[0]);
    // The stock pipelines hold a few dozen such passes; the quick level also leaves out the IR
    // passes that the optimising level's own IR changes must keep.
    EXPECT_GE(left_out, quick ? 30u : 15u);
  }
}

}  // namespace
}  // namespace orv::backend
