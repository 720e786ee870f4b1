/*
 * Gives names, operand formats and error texts for AVM2 instructions. The two lookups index arrays
 * expanded from the same macro list as InstructionKind, so entries and enum values stay in step
 * when the list changes.
 */
#include "swf/decoder.h"

#include "swf/text.h"

namespace orv::swf {

std::string_view instruction_kind_name(InstructionKind kind) {
  static constexpr std::string_view names[] = {
#define ORV_X(name, opcode, format) #name,
      ORV_AVM2_INSTRUCTIONS(ORV_X)
#undef ORV_X
  };
  return names[static_cast<std::size_t>(kind)];
}

OperandFormat operand_format(InstructionKind kind) {
  static constexpr OperandFormat formats[] = {
#define ORV_X(name, opcode, format) OperandFormat::format,
      ORV_AVM2_INSTRUCTIONS(ORV_X)
#undef ORV_X
  };
  return formats[static_cast<std::size_t>(kind)];
}

std::string DecodeError::message() const {
  const detail::OpcodeInfo& info = detail::opcode_table[opcode];
  switch (kind) {
    // An unknown opcode's table entry keeps the default kind Nop, so the byte is printed instead
    // of that name.
    case DecodeErrorKind::unknown_opcode: return concat("unknown opcode 0x", hex_byte(opcode));
    case DecodeErrorKind::truncated_operand:
      return concat(instruction_kind_name(info.kind), " operand runs past the end of the code");
    case DecodeErrorKind::bad_u30:
      return concat(instruction_kind_name(info.kind), " operand out of u30 range");
  }
  return "bad instruction";
}

}  // namespace orv::swf
