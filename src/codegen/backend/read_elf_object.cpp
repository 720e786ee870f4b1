/*
 * Parses an ELF relocatable object from memory with LLVM's object library and copies it into an
 * ObjectImage that owns all its data. It goes over the file three times: sections, then the symbol
 * that marks the entry point, then relocations. Sections must come first, because symbols and
 * relocations name a section by its index in the file, and the table built in that first pass
 * turns the index into a place in the image. A failure at any stage returns a message and no
 * partial image.
 */
#include <llvm/ADT/SmallString.h>
#include <llvm/BinaryFormat/ELF.h>
#include <llvm/Object/ELFObjectFile.h>
#include <llvm/Object/ObjectFile.h>
#include <llvm/Support/Error.h>
#include <llvm/Support/MemoryBuffer.h>

#include "codegen/backend/object_image.h"

namespace orv::backend {
namespace {

// Takes the error by value because `toString` consumes it; an llvm::Error must not be destroyed
// unhandled.
std::string error_text(llvm::Error error) { return "codegen error: " + llvm::toString(std::move(error)); }

}  // namespace

std::expected<ObjectImage, std::string> read_elf_object(std::span<const std::uint8_t> bytes,
                                                        const std::string& function) {
  // A view, not a copy: `bytes` has to stay alive while `file` is in use. "method" is just the
  // buffer's identifier.
  llvm::MemoryBufferRef buffer(
      llvm::StringRef(reinterpret_cast<const char*>(bytes.data()), bytes.size()), "method");
  auto file = llvm::object::ObjectFile::createObjectFile(buffer);
  if (!file) return std::unexpected(error_text(file.takeError()));
  // `createObjectFile` also accepts formats such as COFF and Mach-O, hence the check.
  const auto* elf = llvm::dyn_cast<llvm::object::ELFObjectFileBase>(file->get());
  if (elf == nullptr) return std::unexpected(std::string("codegen error: not an ELF object"));

  ObjectImage image;
  // Section indices of the file map onto positions in image.sections.
  std::vector<std::int64_t> position;
  const auto position_of = [&](std::uint64_t index) -> std::int64_t {
    return index < position.size() ? position[index] : -1;
  };
  for (const llvm::object::SectionRef& section : elf->sections()) {
    const std::uint64_t index = section.getIndex();
    // Indices skipped on the way are filled with -1, which `position_of` also returns past the
    // end. If the first section seen had index 1, the table would become {-1, 0}.
    if (position.size() <= index) position.resize(index + 1, -1);
    position[index] = static_cast<std::int64_t>(image.sections.size());

    const llvm::object::ELFSectionRef elf_section(section);
    ObjectSection out;
    if (auto name = section.getName()) {
      out.name = name->str();
    } else {
      return std::unexpected(error_text(name.takeError()));
    }
    const std::uint64_t flags = elf_section.getFlags();
    out.alloc = (flags & llvm::ELF::SHF_ALLOC) != 0;
    out.write = (flags & llvm::ELF::SHF_WRITE) != 0;
    out.exec = (flags & llvm::ELF::SHF_EXECINSTR) != 0;
    out.nobits = elf_section.getType() == llvm::ELF::SHT_NOBITS;
    out.align = section.getAlignment().value();
    // Other sections, such as symbol and string tables, still get an entry but no bytes, so
    // positions stay in step with image.sections.
    if (!out.nobits && out.alloc) {
      auto contents = section.getContents();
      if (!contents) return std::unexpected(error_text(contents.takeError()));
      out.bytes.assign(contents->bytes_begin(), contents->bytes_end());
    }
    image.sections.push_back(std::move(out));
  }

  const auto read_symbol = [&](const llvm::object::SymbolRef& symbol) -> std::expected<ObjectSymbol, std::string> {
    ObjectSymbol out;
    auto name = symbol.getName();
    if (!name) return std::unexpected(error_text(name.takeError()));
    out.name = name->str();
    auto section = symbol.getSection();
    if (!section) return std::unexpected(error_text(section.takeError()));
    // A symbol with no section, such as an external name, stays undefined with section and value
    // 0, and its name alone identifies it.
    if (*section != elf->section_end()) {
      const std::int64_t at = position_of((*section)->getIndex());
      if (at < 0) return std::unexpected(std::string("codegen error: symbol in an unknown section"));
      out.defined = true;
      out.section = static_cast<std::uint32_t>(at);
      auto value = symbol.getValue();
      if (!value) return std::unexpected(error_text(value.takeError()));
      out.value = *value;
    }
    return out;
  };

  bool found = false;
  for (const llvm::object::SymbolRef& symbol : elf->symbols()) {
    auto name = symbol.getName();
    if (!name) return std::unexpected(error_text(name.takeError()));
    if (*name != function) continue;
    auto parsed = read_symbol(symbol);
    if (!parsed) return std::unexpected(parsed.error());
    if (!parsed->defined) continue;  // e.g. the FILE symbol
    image.entry_section = parsed->section;
    image.entry_offset = parsed->value;
    found = true;
    break;
  }
  // Without this check the default entry, section 0 at offset 0, would pass for a real one.
  if (!found) return std::unexpected("codegen error: no symbol " + function + " in the object");

  for (const llvm::object::SectionRef& section : elf->sections()) {
    auto target = section.getRelocatedSection();
    if (!target) return std::unexpected(error_text(target.takeError()));
    // Only a relocation section has a target: .rela.text yields .text, while .text itself yields
    // the end iterator and is skipped.
    if (*target == elf->section_end()) continue;
    const std::int64_t patched = position_of((*target)->getIndex());
    if (patched < 0) continue;
    for (const llvm::object::RelocationRef& reloc : section.relocations()) {
      ObjectReloc out;
      out.section = static_cast<std::uint32_t>(patched);
      out.offset = reloc.getOffset();
      out.type = static_cast<std::uint32_t>(reloc.getType());
      llvm::SmallString<32> type_name;
      reloc.getTypeName(type_name);
      out.type_name = type_name.str().str();
      // Addends exist only in RELA entries, so a REL section ends in an error here. They are
      // signed: a PC-relative call usually carries -4, since the processor counts from the end of
      // the 4-byte field.
      auto addend = llvm::object::ELFRelocationRef(reloc).getAddend();
      if (!addend) return std::unexpected(error_text(addend.takeError()));
      out.addend = *addend;
      const llvm::object::symbol_iterator symbol = reloc.getSymbol();
      // A relocation may have no symbol; its target then keeps the undefined default.
      if (symbol != elf->symbol_end()) {
        auto parsed = read_symbol(*symbol);
        if (!parsed) return std::unexpected(parsed.error());
        out.target = std::move(*parsed);
      }
      image.relocs.push_back(std::move(out));
    }
  }
  return image;
}

}  // namespace orv::backend
