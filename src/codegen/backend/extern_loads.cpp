#include "codegen/backend/extern_loads.h"

#include <llvm/CodeGen/MachineBasicBlock.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineFunctionPass.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/MachineInstrBuilder.h>
#include <llvm/CodeGen/TargetInstrInfo.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>
#include <llvm/CodeGen/MachineModuleInfo.h>
#include <llvm/CodeGen/Passes.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/IR/InlineAsm.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/Target/TargetMachine.h>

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
    if (movabs_ == kUnknown) movabs_ = find_opcode(tii, "MOV64ri");
    if (movabs_ == 0) return false;
    bool changed = false;
    for (llvm::MachineBasicBlock& mbb : mf) {
      for (llvm::MachineInstr& mi : llvm::make_early_inc_range(mbb)) {
        if (!is_extern_load(mi)) continue;
        const llvm::MachineOperand& reg = mi.getOperand(3);
        llvm::BuildMI(mbb, mi, mi.getDebugLoc(), tii.get(movabs_))
            .addReg(reg.getReg(), llvm::RegState::Define | llvm::getDeadRegState(reg.isDead()))
            .addGlobalAddress(mi.getOperand(5).getGlobal(), 0, 0);
        mi.eraseFromParent();
        changed = true;
      }
    }
    return changed;
  }

 private:
  static constexpr unsigned kUnknown = ~0u;
  unsigned movabs_ = kUnknown;
};

char ExternLoadPass::ID = 0;

}  // namespace

llvm::FunctionPass* create_extern_load_pass() { return new ExternLoadPass(); }

// The steps of LLVMTargetMachine::addPassesToEmitFile, with one pass more before the printer.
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
  if (tm.addAsmPrinter(pm, out, nullptr, llvm::CGFT_ObjectFile, module_info->getMMI().getContext())) return false;
  pm.add(llvm::createFreeMachineFunctionPass());
  return true;
}

}  // namespace orv::backend
