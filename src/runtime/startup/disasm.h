#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "swf/abc_file.h"
#include "swf/instruction.h"

// The --disasm listing: the bytecode of every method whose qualified name contains a pattern.
namespace orv::startup {

// String INDEX of the pool read as UTF-8 (invalid sequences replaced); empty for 0 and for an
// index beyond the pool.
std::string pool_string(const swf::AbcFile& abc, std::uint32_t index);

// The name of multiname INDEX without its namespace; "*" for 0 and beyond the pool; the
// generic text form for the late-bound kinds and type names.
std::string multiname_text(const swf::AbcFile& abc, std::uint32_t index);

// The shortest decimal that reads back as D, never with an exponent; "NaN", "Infinity",
// "-Infinity".
std::string double_text(double d);

// TEXT between double quotes, with \" \\ \n \r \t and \u{hex} for the other control characters.
std::string quoted_text(std::string_view text);

// One instruction as the listing writes it: names and constants resolved from ABC.
std::string listing_text(const swf::AbcFile& abc, const swf::Instruction& insn);

struct DisasmContext {
  const swf::AbcFile& abc;
  std::string_view pattern;
  std::function<void(std::string_view)> write;
};

// Lists TRAIT as PREFIX::name when it is a method, getter, setter or function trait whose
// qualified name contains the pattern and whose method has a body.
void disasm_trait(const DisasmContext& context, std::string_view prefix, const swf::AbcTrait& trait);

// Every class of the ABC block: instance traits under the class name, static traits under the
// name and "$", then the instance initializer under the class's own name. The error is the
// parser's ("ABC parse error: ...").
std::expected<void, std::string> disasm_block(std::span<const std::uint8_t> abc, std::string_view pattern,
                                              const std::function<void(std::string_view)>& write);

}  // namespace orv::startup
