#pragma once

#include <array>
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

// The opcode table and operand cursor behind the inline decoder.
namespace detail {

struct OpcodeInfo {
  InstructionKind kind = InstructionKind::Nop;
  OperandFormat format = OperandFormat::none;
  bool known = false;
  std::int8_t implicit_register = -1;  // GetLocal0..3, SetLocal0..3
};

constexpr std::array<OpcodeInfo, 256> make_opcode_table() {
  std::array<OpcodeInfo, 256> t{};
#define ORV_X(name, opcode, format) t[opcode] = {InstructionKind::name, OperandFormat::format, true, -1};
  ORV_AVM2_INSTRUCTIONS(ORV_X)
#undef ORV_X
  for (int r = 0; r < 4; ++r) {
    t[0xD0 + r] = {InstructionKind::GetLocal, OperandFormat::none, true, static_cast<std::int8_t>(r)};
    t[0xD4 + r] = {InstructionKind::SetLocal, OperandFormat::none, true, static_cast<std::int8_t>(r)};
  }
  return t;
}

inline constexpr std::array<OpcodeInfo, 256> opcode_table = make_opcode_table();

// Cursor over the operand bytes; `ok` drops to false at the first fault.
struct Operands {
  const std::uint8_t* p;
  const std::uint8_t* end;
  DecodeErrorKind fault = DecodeErrorKind::truncated_operand;
  bool ok = true;

  std::uint32_t u8() {
    if (p >= end) return ok = false, 0;
    return *p++;
  }
  // A variable-length 32-bit integer: up to five bytes, bits past 32 dropped.
  std::uint32_t u32() {
    if (p < end && *p < 0x80) return *p++;
    std::uint32_t v = 0;
    for (int shift = 0; shift < 35; shift += 7) {
      if (p >= end) return ok = false, 0;
      std::uint8_t b = *p++;
      v |= std::uint32_t{b & 0x7Fu} << shift;
      if (!(b & 0x80)) break;
    }
    return v;
  }
  std::uint32_t u30() {
    std::uint32_t v = u32();
    if (ok && v >= (1u << 30)) {
      fault = DecodeErrorKind::bad_u30;
      ok = false;
    }
    return v;
  }
  std::int32_t s24() {
    if (end - p < 3) return ok = false, 0;
    std::uint32_t v = p[0] | p[1] << 8 | std::uint32_t{p[2]} << 16;
    p += 3;
    return static_cast<std::int32_t>(v << 8) >> 8;
  }
};

}  // namespace detail

// Decodes the instruction at `offset` of `code`. Branch targets are not judged. Inline,
// since method analysis and the listing call it once per instruction.
inline std::expected<Instruction, DecodeError> decode_instruction(std::span<const std::uint8_t> code, std::uint32_t offset) {
  if (offset >= code.size()) return std::unexpected(DecodeError{DecodeErrorKind::truncated_operand, 0, offset});
  std::uint8_t opcode = code[offset];
  const detail::OpcodeInfo& info = detail::opcode_table[opcode];
  if (!info.known) return std::unexpected(DecodeError{DecodeErrorKind::unknown_opcode, opcode, offset});

  Instruction insn;
  insn.offset = offset;
  insn.kind = info.kind;
  insn.opcode = opcode;
  detail::Operands in{code.data() + offset + 1, code.data() + code.size()};
  switch (info.format) {
    case OperandFormat::none:
      if (info.implicit_register >= 0) {
        insn.operands[0] = info.implicit_register;
        insn.operand_count = 1;
      }
      break;
    case OperandFormat::u8:
      insn.operands[0] = static_cast<std::int32_t>(in.u8());
      insn.operand_count = 1;
      break;
    case OperandFormat::u30:
      insn.operands[0] = static_cast<std::int32_t>(in.u30());
      insn.operand_count = 1;
      break;
    case OperandFormat::u32:
      insn.operands[0] = static_cast<std::int32_t>(in.u32());
      insn.operand_count = 1;
      break;
    case OperandFormat::u30_u30:
      insn.operands[0] = static_cast<std::int32_t>(in.u30());
      insn.operands[1] = static_cast<std::int32_t>(in.u30());
      insn.operand_count = 2;
      break;
    case OperandFormat::s24:
      insn.operands[0] = in.s24();
      insn.operand_count = 1;
      break;
    case OperandFormat::lookup_switch: {
      insn.operands[0] = in.s24();
      std::uint32_t n = in.u30();
      insn.operands[1] = static_cast<std::int32_t>(n);
      insn.operand_count = 2;
      if (!in.ok) break;
      // n + 1 three-byte case offsets must lie inside the code.
      std::size_t left = static_cast<std::size_t>(in.end - in.p);
      if ((std::size_t{n} + 1) > left / 3) {
        in.ok = false;
        break;
      }
      insn.cases = in.p;
      in.p += 3 * (std::size_t{n} + 1);
      break;
    }
    case OperandFormat::debug:
      insn.operands[0] = static_cast<std::int32_t>(in.u8());
      insn.operands[1] = static_cast<std::int32_t>(in.u30());
      insn.operands[2] = static_cast<std::int32_t>(in.u8());
      insn.operands[3] = static_cast<std::int32_t>(in.u30());
      insn.operand_count = 4;
      break;
  }
  if (!in.ok) return std::unexpected(DecodeError{in.fault, opcode, offset});
  insn.length = static_cast<std::uint32_t>(in.p - (code.data() + offset));
  return insn;
}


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
