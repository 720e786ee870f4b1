#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "swf/instruction.h"

namespace orv::swf {

enum class DecodeErrorKind : std::uint8_t { unknown_opcode, truncated_operand, bad_u30 };

// Allocation-free until a message is asked for.
struct DecodeError {
  DecodeErrorKind kind = DecodeErrorKind::unknown_opcode;
  std::uint8_t opcode = 0;
  std::uint32_t offset = 0;
  std::string message() const;
};

// Decodes the instruction at `offset` of `code`. Branch targets are not judged.
std::expected<Instruction, DecodeError> decode_instruction(std::span<const std::uint8_t> code, std::uint32_t offset);

// Walks a method body's code one instruction at a time:
//   InstructionDecoder d(body.code);
//   while (!d.done()) { auto insn = d.next(); if (!insn) ...; }
class InstructionDecoder {
 public:
  explicit InstructionDecoder(std::span<const std::uint8_t> code) : code_(code) {}

  bool done() const { return pos_ >= code_.size(); }
  std::uint32_t position() const { return pos_; }

  // The next instruction; on an error the position stays at the failing instruction.
  std::expected<Instruction, DecodeError> next() {
    auto insn = decode_instruction(code_, pos_);
    if (insn) pos_ += insn->length;
    return insn;
  }

 private:
  std::span<const std::uint8_t> code_;
  std::uint32_t pos_ = 0;
};

}  // namespace orv::swf
