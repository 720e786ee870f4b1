#include "codegen/backend/int_phis.h"

#include <cstdint>
#include <optional>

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
constexpr std::uint64_t kLowWord = 0xFFFFFFFFull;

// A box: `or (zext i32 x), C` or, as the optimiser may leave it, `or (and X, 0xFFFFFFFF), C`,
// with C's low word zero; the box's low word is x, or X's low 32 bits.
struct Box {
  llvm::BinaryOperator* box = nullptr;
  llvm::Value* wide = nullptr;  // the zext of x, or X's mask
  std::uint64_t high = 0;
};

std::optional<Box> box_of(llvm::Value* v) {
  auto* op = llvm::dyn_cast<llvm::BinaryOperator>(v);
  if (op == nullptr || op->getOpcode() != llvm::Instruction::Or) return std::nullopt;
  auto* high = llvm::dyn_cast<llvm::ConstantInt>(op->getOperand(1));
  if (high == nullptr || (high->getZExtValue() & kLowWord) != 0) return std::nullopt;
  llvm::Value* wide = op->getOperand(0);
  if (auto* zext = llvm::dyn_cast<llvm::ZExtInst>(wide); zext != nullptr && zext->getSrcTy()->isIntegerTy(32)) {
    return Box{op, wide, high->getZExtValue()};
  }
  auto* mask = llvm::dyn_cast<llvm::BinaryOperator>(wide);
  if (mask == nullptr || mask->getOpcode() != llvm::Instruction::And) return std::nullopt;
  auto* m = llvm::dyn_cast<llvm::ConstantInt>(mask->getOperand(1));
  if (m == nullptr || m->getZExtValue() != kLowWord) return std::nullopt;
  return Box{op, wide, high->getZExtValue()};
}

// The box's low word as an i32, made just before the box when it is not there already.
llvm::Value* low_word(const Box& b, llvm::Type* i32) {
  if (auto* zext = llvm::dyn_cast<llvm::ZExtInst>(b.wide)) return zext->getOperand(0);
  return new llvm::TruncInst(llvm::cast<llvm::BinaryOperator>(b.wide)->getOperand(0), i32, "", b.box);
}

bool is_low_read(const llvm::User* u) {
  const auto* trunc = llvm::dyn_cast<llvm::TruncInst>(u);
  return trunc != nullptr && trunc->getDestTy()->isIntegerTy(32);
}

// The phis reachable from `start` through incoming values, when every other incoming value is a
// box or a constant of one high word and at least one is a box; else empty. Boxing again at the
// phi costs no more than the box in the predecessor did, so no reader is asked for.
llvm::SmallVector<llvm::PHINode*, 8> boxed_web(llvm::PHINode* start, std::uint64_t& high) {
  llvm::SmallVector<llvm::PHINode*, 8> web{start};
  llvm::SmallPtrSet<llvm::PHINode*, 8> seen{start};
  std::optional<std::uint64_t> word;
  auto same_word = [&word](std::uint64_t h) {
    if (!word) word = h;
    return *word == h;
  };
  bool from_box = false;
  for (std::size_t next = 0; next < web.size(); ++next) {
    for (llvm::Value* in : web[next]->incoming_values()) {
      if (auto* phi = llvm::dyn_cast<llvm::PHINode>(in)) {
        if (seen.insert(phi).second) {
          if (web.size() == kMaxWebPhis) return {};
          web.push_back(phi);
        }
      } else if (const std::optional<Box> box = box_of(in)) {
        if (!same_word(box->high)) return {};
        from_box = true;
      } else if (auto* c = llvm::dyn_cast<llvm::ConstantInt>(in)) {
        if (!same_word(c->getZExtValue() & ~kLowWord)) return {};
      } else if (!llvm::isa<llvm::UndefValue>(in)) {
        return {};
      }
    }
  }
  if (!from_box) return {};
  high = *word;
  return web;
}

void rewrite_web(llvm::ArrayRef<llvm::PHINode*> web, std::uint64_t high, llvm::SmallPtrSetImpl<llvm::PHINode*>& erased) {
  llvm::LLVMContext& ctx = web.front()->getContext();
  llvm::Type* i32 = llvm::Type::getInt32Ty(ctx);
  llvm::Type* i64 = llvm::Type::getInt64Ty(ctx);

  llvm::DenseMap<llvm::PHINode*, llvm::PHINode*> to_low;
  for (llvm::PHINode* phi : web) to_low[phi] = llvm::PHINode::Create(i32, phi->getNumIncomingValues(), "", phi);
  llvm::SmallPtrSet<llvm::Instruction*, 8> inputs;
  for (llvm::PHINode* phi : web) {
    llvm::PHINode* low = to_low[phi];
    for (unsigned i = 0; i < phi->getNumIncomingValues(); ++i) {
      llvm::Value* in = phi->getIncomingValue(i);
      llvm::Value* value = nullptr;
      if (auto* p = llvm::dyn_cast<llvm::PHINode>(in)) {
        value = to_low[p];
      } else if (const std::optional<Box> box = box_of(in)) {
        value = low_word(*box, i32);
        inputs.insert(box->box);
      } else if (auto* c = llvm::dyn_cast<llvm::ConstantInt>(in)) {
        value = llvm::ConstantInt::get(i32, c->getZExtValue() & kLowWord);
      } else {
        value = llvm::UndefValue::get(i32);
      }
      low->addIncoming(value, phi->getIncomingBlock(i));
    }
  }

  for (llvm::PHINode* phi : web) {
    llvm::PHINode* low = to_low[phi];
    llvm::Instruction* box = nullptr;
    for (llvm::Use& use : llvm::make_early_inc_range(phi->uses())) {
      auto* user = llvm::cast<llvm::Instruction>(use.getUser());
      if (auto* p = llvm::dyn_cast<llvm::PHINode>(user); p != nullptr && to_low.count(p) != 0) continue;
      if (is_low_read(user)) {
        user->replaceAllUsesWith(low);
        user->eraseFromParent();
        continue;
      }
      if (box == nullptr) {
        llvm::Instruction* at = &*phi->getParent()->getFirstInsertionPt();
        auto* wide = new llvm::ZExtInst(low, i64, "", at);
        box = llvm::BinaryOperator::CreateOr(wide, llvm::ConstantInt::get(i64, high), "", at);
      }
      use.set(box);
    }
  }
  for (llvm::PHINode* phi : web) phi->replaceAllUsesWith(llvm::PoisonValue::get(i64));
  for (llvm::PHINode* phi : web) {
    erased.insert(phi);
    phi->eraseFromParent();
  }
  for (llvm::Instruction* in : inputs) {
    if (!in->use_empty()) continue;
    llvm::Instruction* zext = llvm::dyn_cast<llvm::Instruction>(in->getOperand(0));
    in->eraseFromParent();
    if (zext != nullptr && zext->use_empty()) zext->eraseFromParent();
  }
}

}  // namespace

bool rewrite_int_phis(llvm::Function& fn) {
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
    std::uint64_t high = 0;
    const llvm::SmallVector<llvm::PHINode*, 8> web = boxed_web(phi, high);
    if (web.empty()) continue;
    rewrite_web(web, high, erased);
    changed = true;
  }
  return changed;
}

}  // namespace orv::backend
