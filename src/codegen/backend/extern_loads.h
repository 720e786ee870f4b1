#pragma once

// External names are loaded by a one-instruction inline asm (movabsq $__orv_<kind>_<index>), which
// keeps the code generator from folding, moving or rematerialising the load. Once registers are
// allocated and every machine pass has run, nothing can move it any more, and the same
// instruction can reach the object file directly instead of through the assembler parser that the
// printer builds for every inline asm statement. This pass, run just before the printer, turns
// each such statement into that movabs with the external symbol as its operand: the same bytes
// and the same 8-byte absolute relocation.

namespace llvm {
class Function;
class FunctionPass;
class TargetMachine;
class raw_pwrite_stream;
namespace legacy {
class PassManager;
}
}  // namespace llvm

namespace orv::backend {

// The prefix of every external name's symbol (__orv_<kind>_<index>).
inline constexpr const char* kExternNamePrefix = "__orv_";

// The inline asm template of an external name's load (`$$` is a literal `$`).
inline constexpr const char* kExternLoadAsm = "movabsq $$${1:c}, $0";

llvm::FunctionPass* create_extern_load_pass();

// Code of the quick level goes through fast instruction selection, which cannot select inline asm
// with operands: every such statement falls back to the full selector for that one instruction.
// Once the IR passes are done, this turns each external name's inline asm that has a use into a
// volatile load of the name's symbol, which fast selection takes as one RIP-relative MOV64rm and
// never folds into another instruction; the pass above turns that load into the same movabs.
// Only for a pipeline that has that pass: without it the load would read the symbol's memory.
void plain_extern_loads(llvm::Function& fn);

// The target's code generator passes as addPassesToEmitFile adds them for an object file written
// to `out`, with the extern load pass between the last machine pass and the printer. False when
// the target cannot emit object files.
bool add_codegen_passes(llvm::TargetMachine& tm, llvm::legacy::PassManager& pm, llvm::raw_pwrite_stream& out);

}  // namespace orv::backend
