#pragma once

// The printer that ends the worker pipeline and writes the function's object file. The target's
// instruction encoder writes an instruction a byte at a time, and the stream the object streamer
// hands it has no buffer, so every byte is a call through the stream's slow path. Here the
// encoder writes into a small buffer that is handed on in one piece per instruction: the same
// encoder, the same bytes and fixups, and the fixup offsets are measured from the start of the
// instruction either way.

namespace llvm {
class LLVMTargetMachine;
class MCContext;
class raw_pwrite_stream;
namespace legacy {
class PassManagerBase;
}
}  // namespace llvm

namespace orv::backend {

// What LLVMTargetMachine::addAsmPrinter adds for an object file written to `out`, with the
// buffered encoder. False when the target cannot emit object files.
bool add_object_printer(llvm::LLVMTargetMachine& tm, llvm::legacy::PassManagerBase& pm, llvm::raw_pwrite_stream& out,
                        llvm::MCContext& context);

}  // namespace orv::backend
