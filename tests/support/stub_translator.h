#pragma once

// A stand-in for the real translator in launch and code cache tests: a deterministic module
// with the real module's shape (one 16-byte slot per method body, one import relocation each,
// a layout hash pair per class), made without any code generation.

#include <expected>
#include <span>
#include <string>

#include "abi/fnv1a.h"
#include "abi/module_format.h"
#include "abi/translate_progress.h"
#include "swf/abc_file.h"

namespace orv::test {

inline std::expected<abi::NativeModule, std::string> stub_translate(std::span<const std::uint8_t> abc_bytes,
                                                                     std::uint64_t,
                                                                     abi::TranslateProgress& progress) {
  auto abc = swf::parse_abc(abc_bytes);
  if (!abc) return std::unexpected("ABC parse error: " + abc.error());
  abi::NativeModule m;
  m.abc_hash = abi::fnv1a_64(abc_bytes);
  progress.total.store(abc->methods.size());
  for (std::uint32_t i = 0; i < abc->methods.size(); ++i) {
    if (abc->method_body(i)) {
      const auto offset = static_cast<std::uint32_t>(m.code.size());
      m.method_offsets.push_back(offset);
      m.relocations.push_back({offset + 2, abi::RelocKind::kImport, i % 72});
      m.code.insert(m.code.end(), {0x48, 0xB8});  // movabs rax, imm64
      m.code.insert(m.code.end(), 8, 0);
      m.code.insert(m.code.end(), {0xFF, 0xE0});  // jmp rax
      m.code.resize(m.code.size() + 4, abi::kCodeFillByte);
    } else {
      m.method_offsets.push_back(abi::kNoMethodCode);
    }
    progress.done.fetch_add(1);
  }
  for (std::uint64_t c = 0; c < abc->classes.size(); ++c) m.class_layout_hashes.emplace_back(c + 1, ~c);
  return m;
}

}  // namespace orv::test
