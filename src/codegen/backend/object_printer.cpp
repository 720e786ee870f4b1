#include "codegen/backend/object_printer.h"

#include <cstddef>
#include <memory>

#include <llvm/ADT/SmallString.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/CodeGen/AsmPrinter.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/MC/MCAsmBackend.h>
#include <llvm/MC/MCCodeEmitter.h>
#include <llvm/MC/MCContext.h>
#include <llvm/MC/MCFixup.h>
#include <llvm/MC/MCInst.h>
#include <llvm/MC/MCObjectWriter.h>
#include <llvm/MC/MCStreamer.h>
#include <llvm/MC/MCSubtargetInfo.h>
#include <llvm/MC/TargetRegistry.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Target/TargetMachine.h>

namespace orv::backend {
namespace {

class BufferedEncoder final : public llvm::MCCodeEmitter {
 public:
  explicit BufferedEncoder(llvm::MCCodeEmitter* encoder) : encoder_(encoder) { stream_.SetBufferSize(kBufferBytes); }

  void reset() override { encoder_->reset(); }

  void emitPrefix(const llvm::MCInst& inst, llvm::raw_ostream& out, const llvm::MCSubtargetInfo& sti) const override {
    encoder_->emitPrefix(inst, out, sti);
  }

  void encodeInstruction(const llvm::MCInst& inst, llvm::raw_ostream& out, llvm::SmallVectorImpl<llvm::MCFixup>& fixups,
                         const llvm::MCSubtargetInfo& sti) const override {
    // Every fixup offset the encoder records is the stream position less the position where
    // the instruction began, which is the same on this stream as on `out`.
    bytes_.clear();
    encoder_->encodeInstruction(inst, stream_, fixups, sti);
    static_cast<llvm::raw_ostream&>(stream_).flush();  // the vector stream hides flush: it has no buffer of its own
    out.write(bytes_.data(), bytes_.size());
  }

 private:
  static constexpr std::size_t kBufferBytes = 64;  // an instruction has at most 15

  std::unique_ptr<llvm::MCCodeEmitter> encoder_;
  // LLVM's vector stream, given a buffer: the encoder's bytes go into the buffer on the stream's
  // fast path, and into the vector in one piece when flushed.
  mutable llvm::SmallString<kBufferBytes> bytes_;
  mutable llvm::raw_svector_ostream stream_{bytes_};
};

}  // namespace

// The steps of LLVMTargetMachine::createMCStreamer for an object file, then addAsmPrinter's.
bool add_object_printer(llvm::LLVMTargetMachine& tm, llvm::legacy::PassManagerBase& pm, llvm::raw_pwrite_stream& out,
                        llvm::MCContext& context) {
  if (tm.Options.MCOptions.MCSaveTempLabels) context.setAllowTemporaryLabels(false);
  const llvm::Target& target = tm.getTarget();
  const llvm::MCSubtargetInfo& sti = *tm.getMCSubtargetInfo();
  llvm::MCCodeEmitter* encoder = target.createMCCodeEmitter(*tm.getMCInstrInfo(), context);
  if (encoder == nullptr) return false;
  auto buffered = std::make_unique<BufferedEncoder>(encoder);
  std::unique_ptr<llvm::MCAsmBackend> backend(target.createMCAsmBackend(sti, *tm.getMCRegisterInfo(), tm.Options.MCOptions));
  if (backend == nullptr) return false;
  std::unique_ptr<llvm::MCObjectWriter> writer = backend->createObjectWriter(out);
  std::unique_ptr<llvm::MCStreamer> streamer(target.createMCObjectStreamer(
      tm.getTargetTriple(), context, std::move(backend), std::move(writer), std::move(buffered), sti,
      tm.Options.MCOptions.MCRelaxAll, tm.Options.MCOptions.MCIncrementalLinkerCompatible,
      /*DWARFMustBeAtTheEnd=*/true));
  if (streamer == nullptr) return false;
  llvm::FunctionPass* printer = target.createAsmPrinter(tm, std::move(streamer));
  if (printer == nullptr) return false;
  pm.add(printer);
  return true;
}

}  // namespace orv::backend
