#include "codegen/backend/float_phis.h"

#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/STLExtras.h>
#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/BasicBlock.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>

namespace orv::backend {
namespace {

// A web larger than this is left alone; translated methods rarely join more than a few.
constexpr unsigned kMaxWebPhis = 64;

bool is_double_bits(const llvm::Value* v) {
  const auto* cast = llvm::dyn_cast<llvm::BitCastInst>(v);
  return cast != nullptr && cast->getSrcTy()->isDoubleTy();
}

bool is_double_read(const llvm::User* u) {
  const auto* cast = llvm::dyn_cast<llvm::BitCastInst>(u);
  return cast != nullptr && cast->getDestTy()->isDoubleTy();
}

// The phis reachable from `start` through incoming values, when every other incoming value is
// the bits of a double or a constant and at least one is a double's bits; else empty.
llvm::SmallVector<llvm::PHINode*, 8> double_web(llvm::PHINode* start) {
  llvm::SmallVector<llvm::PHINode*, 8> web{start};
  llvm::SmallPtrSet<llvm::PHINode*, 8> seen{start};
  bool from_double = false;
  for (std::size_t next = 0; next < web.size(); ++next) {
    for (llvm::Value* in : web[next]->incoming_values()) {
      if (auto* phi = llvm::dyn_cast<llvm::PHINode>(in)) {
        if (seen.insert(phi).second) {
          if (web.size() == kMaxWebPhis) return {};
          web.push_back(phi);
        }
      } else if (is_double_bits(in)) {
        from_double = true;
      } else if (!llvm::isa<llvm::ConstantInt>(in) && !llvm::isa<llvm::UndefValue>(in)) {
        return {};
      }
    }
  }
  if (!from_double) return {};
  for (llvm::PHINode* phi : web) {
    for (const llvm::User* u : phi->users()) {
      if (is_double_read(u)) return web;
    }
  }
  return {};
}

void rewrite_web(llvm::ArrayRef<llvm::PHINode*> web, llvm::SmallPtrSetImpl<llvm::PHINode*>& erased) {
  llvm::LLVMContext& ctx = web.front()->getContext();
  llvm::Type* f64 = llvm::Type::getDoubleTy(ctx);
  llvm::Type* i64 = llvm::Type::getInt64Ty(ctx);

  llvm::DenseMap<llvm::PHINode*, llvm::PHINode*> to_double;
  for (llvm::PHINode* phi : web) {
    to_double[phi] = llvm::PHINode::Create(f64, phi->getNumIncomingValues(), "", phi);
  }
  llvm::SmallPtrSet<llvm::Instruction*, 8> inputs;
  for (llvm::PHINode* phi : web) {
    llvm::PHINode* d = to_double[phi];
    for (unsigned i = 0; i < phi->getNumIncomingValues(); ++i) {
      llvm::Value* in = phi->getIncomingValue(i);
      llvm::Value* value = nullptr;
      if (auto* p = llvm::dyn_cast<llvm::PHINode>(in)) {
        value = to_double[p];
      } else if (auto* cast = llvm::dyn_cast<llvm::BitCastInst>(in)) {
        value = cast->getOperand(0);
        inputs.insert(cast);
      } else {
        value = llvm::ConstantExpr::getBitCast(llvm::cast<llvm::Constant>(in), f64);
      }
      d->addIncoming(value, phi->getIncomingBlock(i));
    }
  }

  for (llvm::PHINode* phi : web) {
    llvm::PHINode* d = to_double[phi];
    llvm::Instruction* bits = nullptr;
    for (llvm::Use& use : llvm::make_early_inc_range(phi->uses())) {
      auto* user = llvm::cast<llvm::Instruction>(use.getUser());
      if (auto* p = llvm::dyn_cast<llvm::PHINode>(user); p != nullptr && to_double.count(p) != 0) continue;
      if (is_double_read(user)) {
        user->replaceAllUsesWith(d);
        user->eraseFromParent();
        continue;
      }
      if (bits == nullptr) bits = new llvm::BitCastInst(d, i64, "", &*phi->getParent()->getFirstInsertionPt());
      use.set(bits);
    }
  }
  for (llvm::PHINode* phi : web) phi->replaceAllUsesWith(llvm::PoisonValue::get(i64));
  for (llvm::PHINode* phi : web) {
    erased.insert(phi);
    phi->eraseFromParent();
  }
  for (llvm::Instruction* cast : inputs) {
    if (cast->use_empty()) cast->eraseFromParent();
  }
}

}  // namespace

bool rewrite_float_phis(llvm::Function& fn) {
  llvm::Type* i64 = llvm::Type::getInt64Ty(fn.getContext());
  llvm::SmallVector<llvm::PHINode*, 16> candidates;
  for (llvm::BasicBlock& block : fn) {
    for (llvm::PHINode& phi : block.phis()) {
      if (phi.getType() == i64) candidates.push_back(&phi);
    }
  }
  llvm::SmallPtrSet<llvm::PHINode*, 16> erased;
  bool changed = false;
  for (llvm::PHINode* phi : candidates) {
    if (erased.contains(phi)) continue;
    const llvm::SmallVector<llvm::PHINode*, 8> web = double_web(phi);
    if (web.empty()) continue;
    rewrite_web(web, erased);
    changed = true;
  }
  return changed;
}

}  // namespace orv::backend
