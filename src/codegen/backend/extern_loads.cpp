#include "codegen/backend/extern_loads.h"

#include <llvm/CodeGen/MachineBasicBlock.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineFunctionPass.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/MachineInstrBuilder.h>
#include <llvm/CodeGen/TargetInstrInfo.h>
#include <llvm/CodeGen/TargetRegisterInfo.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>
#include <llvm/CodeGen/MachineModuleInfo.h>
#include <llvm/CodeGen/Passes.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/InlineAsm.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/Target/TargetMachine.h>

#include "codegen/backend/object_printer.h"

namespace orv::backend {
namespace {

// The opcode of `movabsq $imm64, %reg`, found by name: the target's opcode numbers are not part
// of its public headers. 0 when the target has none.
unsigned find_opcode(const llvm::TargetInstrInfo& tii, llvm::StringRef name) {
  for (unsigned op = 0; op < tii.getNumOpcodes(); ++op) {
    if (tii.getName(op) == name) return op;
  }
  return 0;
}

// The register named `name`, 0 when the target has none.
unsigned find_register(const llvm::TargetRegisterInfo& tri, llvm::StringRef name) {
  for (unsigned reg = 1; reg < tri.getNumRegs(); ++reg) {
    if (name.equals_insensitive(tri.getName(reg))) return reg;
  }
  return 0;
}

// INLINEASM <template> <extra> <def flag> <register> <imm flag> <global>: one register defined
// from one global at offset 0, and nothing else.
bool is_extern_load(const llvm::MachineInstr& mi) {
  if (!mi.isInlineAsm() || mi.getNumOperands() != 6) return false;
  const llvm::MachineOperand& text = mi.getOperand(llvm::InlineAsm::MIOp_AsmString);
  if (!text.isSymbol() || llvm::StringRef(text.getSymbolName()) != kExternLoadAsm) return false;
  const llvm::MachineOperand& def_flag = mi.getOperand(2);
  const llvm::MachineOperand& reg = mi.getOperand(3);
  const llvm::MachineOperand& use_flag = mi.getOperand(4);
  const llvm::MachineOperand& global = mi.getOperand(5);
  if (!def_flag.isImm() || !use_flag.isImm() || !reg.isReg() || !reg.isDef() || !reg.getReg().isPhysical()) {
    return false;
  }
  if (llvm::InlineAsm::getKind(static_cast<unsigned>(def_flag.getImm())) != llvm::InlineAsm::Kind_RegDef ||
      llvm::InlineAsm::getKind(static_cast<unsigned>(use_flag.getImm())) != llvm::InlineAsm::Kind_Imm) {
    return false;
  }
  return global.isGlobal() && global.getOffset() == 0 && global.getTargetFlags() == 0;
}

// MOV64rm <register> <RIP> 1 <no index> <global> <no segment>: a volatile load of an external
// name placed by plain_extern_loads, which nothing folded into another instruction.
bool is_plain_extern_load(const llvm::MachineInstr& mi, unsigned load_opcode, unsigned rip) {
  if (load_opcode == 0 || mi.getOpcode() != load_opcode || mi.getNumOperands() != 6) return false;
  const llvm::MachineOperand& reg = mi.getOperand(0);
  const llvm::MachineOperand& base = mi.getOperand(1);
  const llvm::MachineOperand& scale = mi.getOperand(2);
  const llvm::MachineOperand& index = mi.getOperand(3);
  const llvm::MachineOperand& global = mi.getOperand(4);
  const llvm::MachineOperand& segment = mi.getOperand(5);
  if (!reg.isReg() || !reg.isDef() || !reg.getReg().isPhysical()) return false;
  if (!base.isReg() || base.getReg() != rip || !scale.isImm() || scale.getImm() != 1) return false;
  if (!index.isReg() || index.getReg() != 0 || !segment.isReg() || segment.getReg() != 0) return false;
  return global.isGlobal() && global.getOffset() == 0 && global.getTargetFlags() == 0 &&
         global.getGlobal()->getName().startswith(kExternNamePrefix);
}

class ExternLoadPass final : public llvm::MachineFunctionPass {
 public:
  static char ID;
  ExternLoadPass() : llvm::MachineFunctionPass(ID) {}

  llvm::StringRef getPassName() const override { return "Orvantis external name loads"; }

  void getAnalysisUsage(llvm::AnalysisUsage& usage) const override {
    usage.setPreservesAll();
    llvm::MachineFunctionPass::getAnalysisUsage(usage);
  }

  bool runOnMachineFunction(llvm::MachineFunction& mf) override {
    const llvm::TargetInstrInfo& tii = *mf.getSubtarget().getInstrInfo();
    if (movabs_ == kUnknown) {
      movabs_ = find_opcode(tii, "MOV64ri");
      load_ = find_opcode(tii, "MOV64rm");
      rip_ = find_register(*mf.getSubtarget().getRegisterInfo(), "RIP");
    }
    if (movabs_ == 0) return false;
    bool changed = false;
    for (llvm::MachineBasicBlock& mbb : mf) {
      for (llvm::MachineInstr& mi : llvm::make_early_inc_range(mbb)) {
        unsigned reg_at = 0, global_at = 0;
        if (is_extern_load(mi)) {
          reg_at = 3, global_at = 5;
        } else if (rip_ != 0 && is_plain_extern_load(mi, load_, rip_)) {
          reg_at = 0, global_at = 4;
        } else {
          continue;
        }
        const llvm::MachineOperand& reg = mi.getOperand(reg_at);
        llvm::BuildMI(mbb, mi, mi.getDebugLoc(), tii.get(movabs_))
            .addReg(reg.getReg(), llvm::RegState::Define | llvm::getDeadRegState(reg.isDead()))
            .addGlobalAddress(mi.getOperand(global_at).getGlobal(), 0, 0);
        mi.eraseFromParent();
        changed = true;
      }
    }
    return changed;
  }

 private:
  static constexpr unsigned kUnknown = ~0u;
  unsigned movabs_ = kUnknown;
  unsigned load_ = 0;
  unsigned rip_ = 0;
};

char ExternLoadPass::ID = 0;

}  // namespace

llvm::FunctionPass* create_extern_load_pass() { return new ExternLoadPass(); }

void plain_extern_loads(llvm::Function& fn) {
  for (llvm::BasicBlock& bb : fn) {
    for (llvm::Instruction& insn : llvm::make_early_inc_range(bb)) {
      auto* call = llvm::dyn_cast<llvm::CallInst>(&insn);
      if (call == nullptr || !call->isInlineAsm() || call->use_empty() || call->arg_size() != 1) continue;
      const auto* asm_ = llvm::cast<llvm::InlineAsm>(call->getCalledOperand());
      if (asm_->getAsmString() != kExternLoadAsm || asm_->getConstraintString() != "=r,i") continue;
      auto* global = llvm::dyn_cast<llvm::GlobalVariable>(call->getArgOperand(0));
      if (global == nullptr || !global->getName().startswith(kExternNamePrefix)) continue;
      auto* load = new llvm::LoadInst(call->getType(), global, "", /*isVolatile=*/true, llvm::Align(8), call);
      call->replaceAllUsesWith(load);
      call->eraseFromParent();
    }
  }
}

// The steps of LLVMTargetMachine::addPassesToEmitFile, with one pass more before the printer and
// the printer's encoder buffered.
// (This file is built without type information, as LLVM is, so the cast needs none.)
bool add_codegen_passes(llvm::TargetMachine& target, llvm::legacy::PassManager& pm, llvm::raw_pwrite_stream& out) {
  auto& tm = static_cast<llvm::LLVMTargetMachine&>(target);
  auto* module_info = new llvm::MachineModuleInfoWrapperPass(&tm);
  llvm::TargetPassConfig* config = tm.createPassConfig(pm);
  config->setDisableVerify(true);
  pm.add(config);
  pm.add(module_info);
  if (config->addISelPasses()) return false;
  config->addMachinePasses();
  config->setInitialized();
  if (!llvm::TargetPassConfig::willCompleteCodeGenPipeline()) return false;
  pm.add(create_extern_load_pass());
  if (!add_object_printer(tm, pm, out, module_info->getMMI().getContext())) return false;
  pm.add(llvm::createFreeMachineFunctionPass());
  return true;
}

}  // namespace orv::backend
